"""The short scripts the program runs by name: connection register, trigger
redefinitions, rights of ordinary users, user removal, key rebuild."""
from initial_data import default_columns, fields_row_sql
from procedures import CATEGORYITEMCOUNT, procedure_names
from trigger_list import all_triggers, db_connect0, db_disconnect0, taskuserdata_bi0, todos_ai0, todos_au0
from views import CONTAINERS, HISTORY, OWN_ROWS, TRASH_ITEMS, view_names

# Triggers switched off while a database is re-enciphered: they would stamp
# every row as edited by the user and refuse rows the user may not change.
UPDATE_TRIGGERS = ["ATTACHMENTS_BU0", "CONTACTS_BU0", "GROUPS_BU0", "NOTES_BU0", "NOTETABS_BU0", "NOTETREES_BU0",
                   "PASSENTRIES_BU0", "PASSGROUPS_BU0", "REMINDERS_BU0", "TASKS_BU0", "TODOS_BU0", "TODOLISTS_BU0"]


def term_block(routines):
    return "SET TERM ^ ;\n" + "".join(r + "^\n" for r in routines) + "COMMIT^\nSET TERM ; ^\n"


def lines(stmts):
    return "".join(s + "\n" for s in stmts)


def grants_for(names):
    from gen_schema import routine_grants
    out = []
    for t in all_triggers():
        if any(t.startswith(f"CREATE OR ALTER TRIGGER {n} ") for n in names):
            out += routine_grants(t, "TRIGGER")
    return out


def connection_register():
    return ("CREATE TABLE CONNECTIONS (IDCONNECTION INTEGER, USERNAME VARCHAR(31), CONNECTTIME TIMESTAMP, "
            "REMOTEADDR VARCHAR(255), REMOTEPID INTEGER, REMOTEPROCESS VARCHAR(255));\nCOMMIT;\n"
            + term_block([db_connect0(), db_disconnect0()])
            + "GRANT SELECT ON CONNECTIONS TO PUBLIC;\n"
            + "".join(g + ";\n" for g in grants_for(["DB_CONNECT0", "DB_DISCONNECT0"]))
            + "DELETE FROM CONNECTIONS WHERE REMOTEPID IS NULL;\n")


def grant_script():
    """Rights of an ordinary user; the program appends the quoted user name."""
    tables = ["ACCOUNTS", "ASSIGNEES", "DBPARAMS", "CONTACTFIELDS", "LINKS", "MESSAGESTRANS", "PASSENTRYFIELDS",
              "REPEATINFO", "TAGCOLORS", "TASKFIELDS"]
    edit = [v for v, _ in TRASH_ITEMS + CONTAINERS] + ["ANCHOREDITVIEW", "ATTACHMENTEDITVIEW", "REMINDEREDITVIEW"]
    own = [v for v, _ in OWN_ROWS]
    full = [v for v in view_names() if v.endswith("FULLVIEW")]
    out = [f"ALL ON {t}" for t in tables]
    out += [f"ALL ON {v}" for v in edit + own + ["REMINDERACTIVEVIEW", "TRASHVIEW"]]
    out += ["SELECT ON CATEGORIES", "SELECT ON NOTEICONS"]
    out += [f"SELECT ON {v}" for v in full + ["ATTACHMENTNAMEVIEW", "USERVIEW"] + [v for v, _ in HISTORY]]
    out += [f"EXECUTE ON PROCEDURE {p}" for p in procedure_names()]
    return lines(out)


EDITOR_TABLES = ["Contacts", "Groups", "Notes", "NoteTabs", "NoteTrees", "PassEntries", "PassGroups", "Tasks",
                 "ToDos", "ToDoLists"]
OWN_TABLES = ["ContactFieldUserData", "Fields", "GroupUserData", "MailAccounts", "MailRules", "NoteUserData",
              "NoteTabUserData", "NoteTreeUserData", "Params", "PassEntryFieldUserData", "PassEntryUserData",
              "PassGroupUserData", "PGPKeys", "ReminderUserData", "SyncInfo", "TaskFieldUserData", "Templates",
              "Threads", "ToDoUserData", "ToDoListUserData", "Users", "ViewParams"]
ACCESS_TABLES = ["Contacts", "Groups", "Notes", "NoteTabs", "NoteTrees", "Tasks", "ToDos", "ToDoLists"]


def del_user_script():
    """The program appends the decimal user id to every line."""
    out = [f"update {t} set idEditor=1 where idEditor=" for t in EDITOR_TABLES]
    out += [f"delete from {t} where idUser=" for t in OWN_TABLES]
    return lines(out)


def clear_access_script():
    # The removed user's bit is cleared; toggling it would hand the bit to
    # every row that never had it, and so to the next user who gets the bit.
    out = []
    for t in ACCESS_TABLES:
        for col in ("ReadAccess", "WriteAccess"):
            out.append(f"update {t} set {col}=BIN_AND({col},BIN_NOT(%d)) where {col}<>-1")
    return lines(out)


def rebuild_keys():
    return ("ALTER TABLE PARAMS2 DROP CONSTRAINT PK_PARAMS2;\nCOMMIT;\n"
            "ALTER TABLE PARAMS2 ADD CONSTRAINT PK_PARAMS2 PRIMARY KEY (IDUSER, IDPARENT, NAME);\nCOMMIT;\n"
            "ALTER TABLE FIELDS DROP CONSTRAINT PK_FIELDS;\nCOMMIT;\n"
            "ALTER TABLE FIELDS ADD CONSTRAINT PK_FIELDS PRIMARY KEY (IDUSER, IDFIELD, IDPARENT, IDTABLE);\n")


def fix30():
    """Restores the default columns of the mail list."""
    out = []
    for row in default_columns():
        if row[1] == 7:
            sql = fields_row_sql(row).replace("INSERT INTO", "UPDATE OR INSERT INTO")
            out.append(sql + " MATCHING (IDUSER, IDFIELD, IDPARENT, IDTABLE)")
    return lines(s + ";" for s in out)


def add_cat_it_count():
    from gen_schema import routine_grants
    return term_block([CATEGORYITEMCOUNT]) + "".join(
        g + ";\n" for g in routine_grants(CATEGORYITEMCOUNT, "PROCEDURE"))


def trigger_grants_script():
    from gen_schema import PUBLIC_GRANTS, procedure_grants, trigger_grants
    return "".join(g + ";\n" for g in PUBLIC_GRANTS + procedure_grants() + trigger_grants())


def scripts():
    return {
        "ConnectionRegister": connection_register(),
        "ConnectTrigger": term_block([db_connect0()]) + "".join(g + ";\n" for g in grants_for(["DB_CONNECT0"])),
        "TodoTriggers": term_block([todos_ai0(), todos_au0()]),
        "TaskUserDataTrigger": term_block([taskuserdata_bi0()]),
        "TriggerGrants": trigger_grants_script(),
        "RebuildKeys": rebuild_keys(),
        "GrantScript": grant_script(),
        "DelUserScript": del_user_script(),
        "ClearAccessScript": clear_access_script(),
        "UpdateTrigers": lines(UPDATE_TRIGGERS),
        "AddCatItCount": add_cat_it_count(),
        "Fix30": fix30(),
    }

