"""The views: every row a signed-in user reads passes one of these filters.

The user is the USERS row whose NAME is the server's USER. An item is
readable when READACCESS is -1, the user edited it last, READACCESS shares a
bit with the user's READACCESSMASK, or the user has full access. Items in the
trash (STATUS<>0) are seen only by their editor and by full-access users.
Single-table views stay updatable, so the program writes through them.
"""
from tables import tables

UID = "(SELECT IDUSER FROM USERS WHERE NAME = USER)"

# The per-user read test on alias A (U is the user's row).
READABLE = ("A.READACCESS = -1 OR A.IDEDITOR = U.IDUSER OR "
            "BIN_AND(A.READACCESS, U.READACCESSMASK) <> 0 OR U.FULLACCESS = 1")

OWN_ROWS = [
    ("ACCOUNTUSERDATAVIEW", "ACCOUNTUSERDATA"), ("CALENDARUSERDATAVIEW", "CALENDARUSERDATA"),
    ("CONTACTFIELDUSERDATAVIEW", "CONTACTFIELDUSERDATA"), ("FIELDEDITVIEW", "FIELDS"),
    ("GROUPUSERDATAVIEW", "GROUPUSERDATA"), ("INDEXVIEW", "INDICES"),
    ("MAILACCOUNTVIEW", "MAILACCOUNTS"), ("MAILFOLDERVIEW", "MAILFOLDERS"),
    ("MAILICONVIEW", "MAILICONS"), ("MAILIDENTITYVIEW", "MAILIDENTITIES"),
    ("MAILSMTPSERVERVIEW", "MAILSMTPSERVERS"), ("MESSAGEVIEW", "MESSAGES"),
    ("MESSAGEEMAILVIEW", "MESSAGEEMAILS"), ("MAILRULEVIEW", "MAILRULES"),
    ("MAILRULECONDITIONVIEW", "MAILRULECONDITIONS"), ("MAILRULEACTIONVIEW", "MAILRULEACTIONS"),
    ("NOTEUSERDATAVIEW", "NOTEUSERDATA"), ("NOTETABUSERDATAVIEW", "NOTETABUSERDATA"),
    ("NOTETREEUSERDATAVIEW", "NOTETREEUSERDATA"), ("PARAMVIEW", "PARAMS"), ("PARAM2VIEW", "PARAMS2"),
    ("PARTICIPANTVIEW", "PARTICIPANTS"), ("PASSENTRYFIELDUSERDATAVIEW", "PASSENTRYFIELDUSERDATA"),
    ("PASSENTRYUSERDATAVIEW", "PASSENTRYUSERDATA"), ("PASSGROUPUSERDATAVIEW", "PASSGROUPUSERDATA"),
    ("PGPKEYVIEW", "PGPKEYS"), ("REMINDERUSERDATAVIEW", "REMINDERUSERDATA"),
    ("RECEIVEDMESSAGEVIEW", "RECEIVEDMESSAGES"), ("SYNCINFOVIEW", "SYNCINFO"),
    ("TASKFIELDUSERDATAVIEW", "TASKFIELDUSERDATA"), ("TASKUSERDATAVIEW", "TASKUSERDATA"),
    ("TEMPLATEVIEW", "TEMPLATES"), ("THREADVIEW", "THREADS"), ("TODOUSERDATAVIEW", "TODOUSERDATA"),
    ("TODOLISTUSERDATAVIEW", "TODOLISTUSERDATA"), ("VIEWPARAMVIEW", "VIEWPARAMS"),
]

TRASH_ITEMS = [
    ("CONTACTEDITVIEW", "CONTACTS"), ("GROUPEDITVIEW", "GROUPS"), ("NOTEEDITVIEW", "NOTES"),
    ("NOTETABEDITVIEW", "NOTETABS"), ("PASSENTRYEDITVIEW", "PASSENTRIES"),
    ("PASSGROUPEDITVIEW", "PASSGROUPS"), ("TASKEDITVIEW", "TASKS"), ("TODOEDITVIEW", "TODOS"),
]

CONTAINERS = [("CALENDAREDITVIEW", "CALENDARS"), ("NOTETREEEDITVIEW", "NOTETREES"),
              ("TODOLISTEDITVIEW", "TODOLISTS")]

HISTORY = [
    ("HISTCONTACTVIEW", "HISTCONTACTS"), ("HISTGROUPVIEW", "HISTGROUPS"), ("HISTNOTEVIEW", "HISTNOTES"),
    ("HISTNOTETABVIEW", "HISTNOTETABS"), ("HISTPASSENTRYVIEW", "HISTPASSENTRIES"),
    ("HISTTASKVIEW", "HISTTASKS"), ("HISTTODOVIEW", "HISTTODOS"),
]

# view, item source, item key, user-data view, user-data table
FULL = [
    ("ACCOUNTFULLVIEW", "ACCOUNTS", "IDACCOUNT", "ACCOUNTUSERDATAVIEW", "ACCOUNTUSERDATA"),
    ("CALENDARFULLVIEW", "CALENDAREDITVIEW", "IDCALENDAR", "CALENDARUSERDATAVIEW", "CALENDARUSERDATA"),
    ("GROUPFULLVIEW", "GROUPEDITVIEW", "IDCONTACT", "GROUPUSERDATAVIEW", "GROUPUSERDATA"),
    ("NOTEFULLVIEW", "NOTEEDITVIEW", "IDNOTE", "NOTEUSERDATAVIEW", "NOTEUSERDATA"),
    ("NOTETABFULLVIEW", "NOTETABEDITVIEW", "IDNOTETAB", "NOTETABUSERDATAVIEW", "NOTETABUSERDATA"),
    ("NOTETREEFULLVIEW", "NOTETREEEDITVIEW", "IDNOTETREE", "NOTETREEUSERDATAVIEW", "NOTETREEUSERDATA"),
    ("PASSENTRYFULLVIEW", "PASSENTRYEDITVIEW", "IDPASSENTRY", "PASSENTRYUSERDATAVIEW", "PASSENTRYUSERDATA"),
    ("PASSGROUPFULLVIEW", "PASSGROUPEDITVIEW", "IDPASSGROUP", "PASSGROUPUSERDATAVIEW", "PASSGROUPUSERDATA"),
    ("TASKFIELDFULLVIEW", "TASKFIELDS", "IDFIELD", "TASKFIELDUSERDATAVIEW", "TASKFIELDUSERDATA"),
    ("TODOLISTFULLVIEW", "TODOLISTEDITVIEW", "IDTODOLIST", "TODOLISTUSERDATAVIEW", "TODOLISTUSERDATA"),
]

_TABLES = {name: cols for name, _, cols in tables()}


def columns(table):
    return [c for c, _ in _TABLES[table]]


def base_table(source):
    for view, table in OWN_ROWS + TRASH_ITEMS + CONTAINERS:
        if view == source:
            return table
    return source


def _cols(alias, cols):
    return ", ".join(f"{alias}.{c}" for c in cols)


def _view(name, select):
    return f"CREATE OR ALTER VIEW {name} AS\n{select}"


def own_rows_view(view, table):
    return _view(view, f"SELECT {_cols('A', columns(table))} FROM {table} A\nWHERE A.IDUSER = {UID}")


def trash_item_view(view, table):
    return _view(view, f"SELECT {_cols('A', columns(table))} FROM {table} A\n"
                       f"WHERE EXISTS (SELECT 1 FROM USERS U WHERE U.NAME = USER AND (U.FULLACCESS = 1 OR "
                       f"A.IDEDITOR = U.IDUSER OR (A.STATUS = 0 AND ({READABLE}))))")


def readable_view(view, table):
    return _view(view, f"SELECT {_cols('A', columns(table))} FROM {table} A\n"
                       f"WHERE EXISTS (SELECT 1 FROM USERS U WHERE U.NAME = USER AND ({READABLE}))")


def full_view(view, source, key, udview, udtable):
    item_cols = columns(base_table(source))
    ud_cols = [c for c in columns(udtable) if c not in (key, "IDUSER")]
    return _view(view, f"SELECT {_cols('A', item_cols)}, {_cols('D', ud_cols)}\n"
                       f"FROM {source} A LEFT JOIN {udview} D ON D.{key} = A.{key}")


REMINDER_COLS = columns("REMINDERS")
TASK_REMINDER = ("R.IDREMINDER, R.SHOWTIME, R.SOUNDTYPE, R.SOUNDFILE, R.MESSAGETYPE, "
                 "R.MESSAGETEXT, R.RUNPROGRAM")


def item_reminder_view(view, source, key, udview, udtable):
    """An item with the user's row and its earliest active reminder."""
    item_cols = columns(base_table(source))
    ud_cols = [c for c in columns(udtable) if c not in (key, "IDUSER")]
    return _view(view, f"SELECT {_cols('A', item_cols)}, {_cols('D', ud_cols)}, {TASK_REMINDER}\n"
                       f"FROM {source} A LEFT JOIN {udview} D ON D.{key} = A.{key}\n"
                       f"LEFT JOIN REMINDERACTIVEVIEW R ON R.IDREMINDER = (SELECT FIRST 1 X.IDREMINDER "
                       f"FROM REMINDERACTIVEVIEW X WHERE X.IDTASK = A.{key} ORDER BY X.SHOWTIME, X.IDREMINDER)")


def _attachment_part(item_type, source, key, editor, write, status):
    return (f"SELECT CAST({item_type} AS SMALLINT), T.IDATTACHMENT, T.IDPARENT, T.LASTCHANGED, T.FILENAME, "
            f"T.DATA, {editor}, {write}, {status}, T.SIZE\n"
            f"FROM ATTACHMENTS T JOIN {source} A ON A.{key} = T.IDPARENT")


def attachment_full_view():
    parts = [_attachment_part(t, v, k, "A.IDEDITOR", "A.WRITEACCESS", "A.STATUS") for t, v, k in [
        (0, "CONTACTEDITVIEW", "IDCONTACT"), (1, "GROUPEDITVIEW", "IDCONTACT"), (2, "NOTEEDITVIEW", "IDNOTE"),
        (3, "TASKEDITVIEW", "IDTASK"), (4, "TODOEDITVIEW", "IDTODO"), (10, "PASSENTRYEDITVIEW", "IDPASSENTRY")]]
    parts += [_attachment_part(t, v, k, "A.IDUSER", "CAST(0 AS BIGINT)", "CAST(0 AS SMALLINT)") for t, v, k in [
        (7, "MESSAGEVIEW", "IDMESSAGE"), (14, "MAILIDENTITYVIEW", "IDIDENTITY"), (99, "TEMPLATEVIEW", "IDTEMPLATE")]]
    # The user's own files hang under minus the user's id.
    parts.append("SELECT CAST(NULL AS SMALLINT), T.IDATTACHMENT, T.IDPARENT, T.LASTCHANGED, T.FILENAME, T.DATA, "
                 "U.IDUSER, CAST(0 AS BIGINT), CAST(0 AS SMALLINT), T.SIZE\n"
                 "FROM ATTACHMENTS T JOIN USERS U ON T.IDPARENT = -U.IDUSER WHERE U.NAME = USER")
    return ("CREATE OR ALTER VIEW ATTACHMENTFULLVIEW (ITEMTYPE, IDATTACHMENT, IDPARENT, LASTCHANGED, FILENAME, "
            "DATA, IDEDITOR, WRITEACCESS, STATUS, SIZE) AS\n" + "\nUNION ALL\n".join(parts))


def trash_view():
    def part(item_type, table, key, parent, subject, path, extra=""):
        return (f"SELECT CAST({item_type} AS SMALLINT), CAST(A.{key} AS BIGINT), CAST({parent} AS BIGINT), "
                f"A.CREATED, A.LASTCHANGED, A.DELETED, CAST(A.{subject} AS VARCHAR(500)), "
                f"CAST({path} AS VARCHAR(200)), A.IDEDITOR\n"
                f"FROM {table} A WHERE A.STATUS <> 0 AND A.IDEDITOR = {UID}{extra}")
    parts = [
        part(0, "CONTACTS", "IDCONTACT", "0", "SUBJECT", "A.PATH"),
        part(1, "GROUPS", "IDCONTACT", "A.IDPARENT", "SUBJECT", "A.PATH"),
        part(2, "NOTES", "IDNOTE", "A.IDNOTETREE", "TITLE", "A.PATH"),
        part(6, "NOTETABS", "IDNOTETAB", "A.IDNOTE", "NAME", "A.PATH",
             " AND NOT EXISTS (SELECT 1 FROM NOTES N WHERE N.IDNOTE = A.IDNOTE AND N.STATUS <> 0)"),
        part(3, "TASKS", "IDTASK", "A.CALENDAR", "TITLE", "A.PATH",
             " AND (A.IDPARENT = 0 OR A.IDPARENT = A.IDTASK OR NOT EXISTS (SELECT 1 FROM TASKS P "
             f"WHERE P.IDTASK = A.IDPARENT AND P.STATUS <> 0 AND P.IDEDITOR = {UID}))"),
        part(4, "TODOS", "IDTODO", "A.IDLIST", "TITLE", "A.PATH"),
        part(10, "PASSENTRIES", "IDPASSENTRY", "0", "SUBJECT", "A.PATH"),
        part(11, "PASSGROUPS", "IDPASSGROUP", "A.IDPARENT", "SUBJECT", "A.PATH"),
    ]
    return ("CREATE OR ALTER VIEW TRASHVIEW (ITEMTYPE, IDITEM, IDPARENT, CREATED, LASTCHANGED, DELETED, SUBJECT, "
            "PATH, IDEDITOR) AS\n" + "\nUNION ALL\n".join(parts))


def field_full_view():
    return ("CREATE OR ALTER VIEW FIELDFULLVIEW (IDTABLE, IDPARENT, IDFIELD, VISIBLE, WIDTH, FIELDINDEX, "
            "DEFVISIBLE, DEFWIDTH, DEFFIELDINDEX) AS\n"
            "SELECT A.IDTABLE, A.IDPARENT, A.IDFIELD, A.VISIBLE, A.WIDTH, A.FIELDINDEX, D.VISIBLE, D.WIDTH, "
            "D.FIELDINDEX\nFROM FIELDEDITVIEW A LEFT JOIN FIELDS D ON D.IDUSER = -1 AND D.IDTABLE = A.IDTABLE "
            "AND D.IDFIELD = A.IDFIELD AND D.IDPARENT = 0\nUNION ALL\n"
            "SELECT D.IDTABLE, D.IDPARENT, D.IDFIELD, D.VISIBLE, D.WIDTH, D.FIELDINDEX, D.VISIBLE, D.WIDTH, "
            "D.FIELDINDEX\nFROM FIELDS D WHERE D.IDUSER = -1 AND NOT EXISTS (SELECT 1 FROM FIELDEDITVIEW A "
            "WHERE A.IDTABLE = D.IDTABLE AND A.IDFIELD = D.IDFIELD AND A.IDPARENT = 0)")


def field_index_view(view, table, udview):
    cols = [c for c in columns(table)]
    return _view(view, f"SELECT {_cols('A', cols)}, COALESCE(D.FIELDINDEX, A.DEFFIELDINDEX) AS FIELDINDEX\n"
                       f"FROM {table} A LEFT JOIN {udview} D ON D.IDFIELD = A.IDFIELD")


def reminder_views():
    rc = _cols("A", REMINDER_COLS)
    owner = ("(A.ITEMTYPE = 3 AND EXISTS (SELECT 1 FROM TASKEDITVIEW T WHERE T.IDTASK = A.IDTASK AND T.STATUS = 0))"
             " OR (A.ITEMTYPE = 4 AND EXISTS (SELECT 1 FROM TODOEDITVIEW T WHERE T.IDTODO = A.IDTASK AND T.STATUS = 0))"
             " OR (A.ITEMTYPE = 0 AND EXISTS (SELECT 1 FROM CONTACTEDITVIEW T WHERE T.IDCONTACT = A.IDTASK "
             "AND T.STATUS = 0))"
             " OR (A.ITEMTYPE = 1 AND EXISTS (SELECT 1 FROM GROUPEDITVIEW T WHERE T.IDCONTACT = A.IDTASK "
             "AND T.STATUS = 0))")
    edit = _view("REMINDEREDITVIEW", f"SELECT {rc} FROM REMINDERS A\nWHERE {owner}")
    active = _view("REMINDERACTIVEVIEW", f"SELECT {rc} FROM REMINDEREDITVIEW A\n"
                   "WHERE NOT EXISTS (SELECT 1 FROM REMINDERUSERDATAVIEW D WHERE D.IDREMINDER = A.IDREMINDER "
                   "AND D.STATUS = 2)")
    # The reminder's own time is REMSHOWTIME; SHOWTIME is the user's snoozed time.
    full_cols = ["IDREMINDER", "IDTASK", "ITEMTYPE", "IDFIELD", "REMSHOWTIME", "SOUNDTYPE", "SOUNDFILE",
                 "MESSAGETYPE", "MESSAGETEXT", "RUNPROGRAM", "SHOWTIME", "STATUS", "REMINDIN"]
    full = (f"CREATE OR ALTER VIEW REMINDERFULLVIEW ({', '.join(full_cols)}) AS\n"
            f"SELECT {rc}, D.SHOWTIME, D.STATUS, D.REMINDIN\n"
            "FROM REMINDEREDITVIEW A LEFT JOIN REMINDERUSERDATAVIEW D ON D.IDREMINDER = A.IDREMINDER")
    return [edit, active, full]


def all_views():
    """Every view, each after the views it reads."""
    v = [own_rows_view(n, t) for n, t in OWN_ROWS]
    v += [trash_item_view(n, t) for n, t in TRASH_ITEMS]
    v += [readable_view(n, t) for n, t in CONTAINERS + HISTORY]
    v += reminder_views()
    v += [full_view(*f) for f in FULL]
    v.append(item_reminder_view("TASKFULLVIEW", "TASKEDITVIEW", "IDTASK", "TASKUSERDATAVIEW", "TASKUSERDATA"))
    v.append(item_reminder_view("TODOFULLVIEW", "TODOEDITVIEW", "IDTODO", "TODOUSERDATAVIEW", "TODOUSERDATA"))
    v.append(_view("ANCHORFULLVIEW", "SELECT A.IDANCHOR, A.IDPARENT, A.NAME, A.ITEMNO, T.IDEDITOR, T.WRITEACCESS, "
                   "T.STATUS\nFROM ANCHORS A JOIN NOTETABEDITVIEW T ON T.IDNOTETAB = A.IDPARENT"))
    v.append(_view("ANCHOREDITVIEW", f"SELECT {_cols('A', columns('ANCHORS'))} FROM ANCHORS A\n"
                   "WHERE A.IDANCHOR IN (SELECT F.IDANCHOR FROM ANCHORFULLVIEW F)"))
    v.append(_view("ATTACHMENTNAMEVIEW", "SELECT A.IDATTACHMENT, A.IDPARENT, A.LASTCHANGED, A.FILENAME "
                   "FROM ATTACHMENTS A"))
    v.append(attachment_full_view())
    v.append(_view("ATTACHMENTEDITVIEW", f"SELECT {_cols('A', columns('ATTACHMENTS'))} FROM ATTACHMENTS A\n"
                   "WHERE A.IDATTACHMENT IN (SELECT F.IDATTACHMENT FROM ATTACHMENTFULLVIEW F)"))
    v.append(field_index_view("CONTACTFIELDFULLVIEW", "CONTACTFIELDS", "CONTACTFIELDUSERDATAVIEW"))
    v.append(field_index_view("PASSENTRYFIELDFULLVIEW", "PASSENTRYFIELDS", "PASSENTRYFIELDUSERDATAVIEW"))
    v.append(field_full_view())
    v.append(trash_view())
    v.append(_view("USERVIEW", "SELECT A.NAME, A.USERMASK, A.FULLNAME FROM USERS A WHERE A.USERACTIVE > 0"))
    return v


def view_names():
    import re
    return [re.match(r"CREATE OR ALTER VIEW (\w+)", s).group(1) for s in all_views()]
