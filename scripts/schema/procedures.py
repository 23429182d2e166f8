"""Exceptions and stored procedures (bodies written for terminator ^)."""

EXCEPTIONS = [
    ("NORIGHTS", "No rights to perform operation"),
    ("NOCALENDAR", "Calendar not exists"),
    ("NONOTE", "Note not exists"),
    ("NONOTETREE", "NoteTree not exists"),
    ("NOTODOLIST", "ToDoList not exists"),
    ("NOMAILACCOUNT", "MailAccount not exists"),
    ("NOMAILFOLDER", "MailFolder not exists"),
]

GENERATORS = ["GEN_HISTORY_ID", "GEN_USERS_ID"]


def _proc(name, params, returns, declare, body):
    ret = f"\nRETURNS ({returns})" if returns else ""
    par = f" ({params})" if params else ""
    decl = "".join(f"DECLARE VARIABLE {d};\n" for d in declare)
    return f"CREATE OR ALTER PROCEDURE {name}{par}{ret}\nAS\n{decl}BEGIN\n{body}\nEND"


EDITCHECK = _proc(
    "EDITCHECK", "WRITEACCESS BIGINT, IDEDITOR SMALLINT", "",
    ["UID SMALLINT", "MASK BIGINT", "FULLACC SMALLINT"],
    """  SELECT IDUSER, WRITEACCESSMASK, FULLACCESS FROM USERS WHERE NAME = USER INTO :UID, :MASK, :FULLACC;
  IF (FULLACC = 1) THEN EXIT;
  IF (MASK IS NOT NULL AND MASK <> 0 AND (UID = :IDEDITOR OR BIN_AND(:WRITEACCESS, MASK) <> 0)) THEN EXIT;
  EXCEPTION NORIGHTS;""")

# name, id type, source, key column, parent column, stop at ids <= 0
HAS_PARENT = [
    ("GROUPHASPARENT", "BIGINT", "GROUPEDITVIEW", "IDCONTACT", "IDPARENT", False),
    ("NOTEHASPARENT", "BIGINT", "NOTEEDITVIEW", "IDNOTE", "IDPARENT", False),
    ("PASSGROUPHASPARENT", "BIGINT", "PASSGROUPEDITVIEW", "IDPASSGROUP", "IDPARENT", False),
    ("TODOHASPARENT", "BIGINT", "TODOEDITVIEW", "IDTODO", "IDPARENT", False),
    ("MAILFOLDERHASPARENT", "INTEGER", "MAILFOLDERVIEW", "IDFOLDER", "IDPARENT", False),
    ("MESSAGEHASPARENT", "BIGINT", "MESSAGEVIEW", "IDMESSAGE", "IDPARENT", True),
]


def has_parent(name, typ, source, key, parent, stop_negative):
    stop = "CUR IS NULL OR CUR <= 0" if stop_negative else "CUR IS NULL OR CUR = 0"
    # The step limit ends the walk on a chain that already loops.
    body = f"""  HASPARENT = 0;
  CUR = :IDPARENT;
  STEPS = 0;
  WHILE (STEPS < 100000) DO
  BEGIN
    IF ({stop}) THEN LEAVE;
    IF (CUR = :ID) THEN
    BEGIN
      HASPARENT = 1;
      LEAVE;
    END
    NXT = NULL;
    SELECT FIRST 1 {parent} FROM {source} WHERE {key} = :CUR INTO :NXT;
    IF (NXT IS NOT DISTINCT FROM CUR) THEN LEAVE;
    CUR = NXT;
    STEPS = STEPS + 1;
  END
  SUSPEND;"""
    return _proc(name, f"ID {typ}, IDPARENT {typ}", "HASPARENT SMALLINT",
                 [f"CUR {typ}", f"NXT {typ}", "STEPS INTEGER"], body)


# name, source, key column
SELECT_SUB = [
    ("SELECTSUBGROUPS", "GROUPEDITVIEW", "IDCONTACT"),
    ("SELECTSUBNOTES", "NOTEEDITVIEW", "IDNOTE"),
    ("SELECTSUBPASSGROUPS", "PASSGROUPEDITVIEW", "IDPASSGROUP"),
    ("SELECTSUBTODOS", "TODOEDITVIEW", "IDTODO"),
]


def select_sub_stub(name):
    """A recursive procedure must exist before its body can call it."""
    return _proc(name, "IDPARENT BIGINT", "IDITEM BIGINT", [], "  SUSPEND;")


def select_sub(name, source, key):
    body = f"""  FOR SELECT {key} FROM {source} WHERE IDPARENT = :IDPARENT AND {key} <> :IDPARENT INTO :CHILD DO
  BEGIN
    IDITEM = CHILD;
    SUSPEND;
    FOR SELECT IDITEM FROM {name}(:CHILD) INTO :IDITEM DO
      SUSPEND;
  END"""
    return _proc(name, "IDPARENT BIGINT", "IDITEM BIGINT", ["CHILD BIGINT"], body)


CATEGORYITEMCOUNT = _proc(
    "CATEGORYITEMCOUNT", "IDCATEGORY INTEGER", "ITEMCOUNT INTEGER", [],
    """  ITEMCOUNT = (SELECT COUNT(*) FROM TASKS WHERE CATEGORY = :IDCATEGORY) +
              (SELECT COUNT(*) FROM TODOS WHERE CATEGORY = :IDCATEGORY);
  SUSPEND;""")

NEXTREMINDER = _proc(
    "NEXTREMINDER", "IT1 SMALLINT, IT2 SMALLINT, IT3 SMALLINT, IT4 SMALLINT", "IDREMINDER BIGINT, SHOWTIME TIMESTAMP",
    ["ID2 BIGINT", "TIME2 TIMESTAMP"],
    """  IDREMINDER = NULL;
  SHOWTIME = NULL;
  SELECT FIRST 1 R.IDREMINDER, R.SHOWTIME FROM REMINDEREDITVIEW R
    WHERE R.ITEMTYPE IN (:IT1, :IT2, :IT3, :IT4) AND R.SHOWTIME IS NOT NULL
      AND NOT EXISTS (SELECT 1 FROM REMINDERUSERDATAVIEW D WHERE D.IDREMINDER = R.IDREMINDER)
    ORDER BY R.SHOWTIME INTO :IDREMINDER, :SHOWTIME;
  SELECT FIRST 1 D.IDREMINDER, D.SHOWTIME FROM REMINDERUSERDATAVIEW D
    JOIN REMINDEREDITVIEW R ON R.IDREMINDER = D.IDREMINDER
    WHERE R.ITEMTYPE IN (:IT1, :IT2, :IT3, :IT4) AND D.STATUS = 0 AND D.SHOWTIME IS NOT NULL
    ORDER BY D.SHOWTIME INTO :ID2, :TIME2;
  IF (ID2 IS NOT NULL AND (SHOWTIME IS NULL OR TIME2 < SHOWTIME)) THEN
  BEGIN
    IDREMINDER = ID2;
    SHOWTIME = TIME2;
  END
  IF (IDREMINDER IS NOT NULL) THEN SUSPEND;""")


def stubs():
    return [select_sub_stub(n) for n, _, _ in SELECT_SUB]


def all_procedures():
    """Every procedure (the recursive ones need their stubs committed first)."""
    p = [EDITCHECK]
    p += [has_parent(*h) for h in HAS_PARENT]
    p += [select_sub(*s) for s in SELECT_SUB]
    p += [CATEGORYITEMCOUNT, NEXTREMINDER]
    return p


def procedure_names():
    import re
    return [re.match(r"CREATE OR ALTER PROCEDURE (\w+)", s).group(1) for s in all_procedures()]
