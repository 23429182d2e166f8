"""The triggers: stamping, rights, access propagation, history, cascades.

Rules every item trigger follows:
- before insert: IDCREATOR/IDEDITOR (or IDUSER of a per-user row) become the
  signed-in user; a parent that would make a cycle or that the user cannot
  read becomes 0; a missing container raises its exception;
- before update: a change of content (any column but the access masks and
  the change stamp) needs write rights on the old row and makes the user the
  editor; moving under a new parent needs rights on the whole subtree;
- after insert/update: a container gains the access bits of its live
  children, children shrink to their container's bits; rows changed that way
  get a new LASTCHANGED. Updates only touch rows whose masks really change,
  which is what ends the chain of triggers;
- after update (position 1): a change of content or access copies the old
  values into the history table;
- before delete: write rights; attachments and reminders go with the item;
- after delete: dependent rows go.
"""
from tables import tables

UID = "(SELECT IDUSER FROM USERS WHERE NAME = USER)"
_TABLES = {name: cols for name, _, cols in tables()}

# Columns whose change is not a change of content.
NON_CONTENT = {"READACCESS", "WRITEACCESS", "LASTCHANGED", "IDEDITOR", "IDCREATOR", "CREATED"}


def columns(table):
    return [c for c, _ in _TABLES[table]]


def trig(name, table, when, body, position=0, declare=()):
    decl = "".join(f"DECLARE VARIABLE {d};\n" for d in declare)
    return (f"CREATE OR ALTER TRIGGER {name} FOR {table} ACTIVE {when} POSITION {position}\nAS\n{decl}"
            f"BEGIN\n{body.rstrip()}\nEND")


def changed(table, cols=None):
    cols = cols if cols is not None else [c for c in columns(table) if c not in NON_CONTENT]
    return " OR ".join(f"NEW.{c} IS DISTINCT FROM OLD.{c}" for c in cols)


def content_changed(table):
    return changed(table)


def post(*events):
    return "".join(f"  POST_EVENT '{e}';\n" for e in events)


def set_user(column="IDUSER"):
    return f"  NEW.{column} = COALESCE({UID}, NEW.{column});\n"


def per_user_bi(name, table, extra=""):
    return trig(name, table, "BEFORE INSERT", set_user() + extra)


def editcheck(prefix="OLD"):
    return f"  EXECUTE PROCEDURE EDITCHECK({prefix}.WRITEACCESS, {prefix}.IDEDITOR);\n"


def stamp_insert(creator=True):
    s = ""
    if creator:
        s += set_user("IDCREATOR")
    return s + set_user("IDEDITOR")


def bu_content(table, extra=""):
    """Rights and editor stamp on a change of content."""
    return (f"  IF ({content_changed(table)}) THEN\n  BEGIN\n"
            f"    EXECUTE PROCEDURE EDITCHECK(OLD.WRITEACCESS, OLD.IDEDITOR);\n"
            f"    NEW.IDEDITOR = COALESCE({UID}, NEW.IDEDITOR);\n{extra}  END\n")


def gain(view, key, target, with_write=True, live=True):
    """The container `target` gains the access bits of the new row."""
    sets = "READACCESS = BIN_OR(READACCESS, NEW.READACCESS)"
    cond = "BIN_OR(READACCESS, NEW.READACCESS) <> READACCESS"
    if with_write:
        sets += ", WRITEACCESS = BIN_OR(WRITEACCESS, NEW.WRITEACCESS)"
        cond += " OR BIN_OR(WRITEACCESS, NEW.WRITEACCESS) <> WRITEACCESS"
    guard = "NEW.STATUS = 0 AND " if live else ""
    return (f"  IF ({guard}{target} IS NOT NULL AND {target} <> 0) THEN\n"
            f"    UPDATE {view} SET {sets}, LASTCHANGED = CURRENT_TIMESTAMP\n"
            f"      WHERE {key} = {target} AND ({cond});\n")


def shrink(view, fk, own_key, extra_where=""):
    """The rows under this one shrink to its access bits."""
    return ("  IF (NEW.READACCESS IS DISTINCT FROM OLD.READACCESS OR NEW.WRITEACCESS IS DISTINCT FROM "
            "OLD.WRITEACCESS) THEN\n"
            f"    UPDATE {view} SET READACCESS = BIN_AND(READACCESS, NEW.READACCESS), "
            "WRITEACCESS = BIN_AND(WRITEACCESS, NEW.WRITEACCESS), LASTCHANGED = CURRENT_TIMESTAMP\n"
            f"      WHERE {fk} = NEW.{own_key}{extra_where} AND (BIN_AND(READACCESS, NEW.READACCESS) <> READACCESS "
            "OR BIN_AND(WRITEACCESS, NEW.WRITEACCESS) <> WRITEACCESS);\n")


def parent_check(proc, view, key):
    """A parent that would make a cycle or that is not readable becomes 0."""
    return (f"  IF (NEW.IDPARENT <> 0) THEN\n"
            f"    IF ((SELECT HASPARENT FROM {proc}(NEW.{key}, NEW.IDPARENT)) = 1 OR\n"
            f"        NOT EXISTS (SELECT 1 FROM {view} P WHERE P.{key} = NEW.IDPARENT)) THEN\n"
            f"      NEW.IDPARENT = 0;\n")


def subtree_rights(sub_proc, table, key):
    """Moving a subtree needs write rights on every row of it."""
    return (f"  IF (NEW.IDPARENT IS DISTINCT FROM OLD.IDPARENT) THEN\n"
            f"    FOR SELECT T.WRITEACCESS, T.IDEDITOR FROM {sub_proc}(NEW.{key}) S JOIN {table} T ON T.{key} = "
            f"S.IDITEM INTO :WA, :ED DO\n"
            f"      EXECUTE PROCEDURE EDITCHECK(:WA, :ED);\n")


def trash_children(view, fk, own_key, child_key=None):
    """Trashing or restoring a container does the same to what it holds."""
    not_self = f" AND {child_key} <> NEW.{own_key}" if child_key else ""
    return (f"  IF (NEW.STATUS IS DISTINCT FROM OLD.STATUS) THEN\n"
            f"    UPDATE {view} SET STATUS = NEW.STATUS, DELETED = NEW.DELETED\n"
            f"      WHERE {fk} = NEW.{own_key}{not_self} AND STATUS <> NEW.STATUS;\n")


def children_gone(view, where, live_parent_only=True):
    """The rows under a deleted item go with it, except live private rows of
    another user: those go to the trash, so nobody destroys what only someone
    else can see. With `live_parent_only` this holds for the live rows under a
    live item only; the rows under an item deleted from the trash stay, as
    they were trashed on their own or kept out of the trash on purpose."""
    keep = f"READACCESS <> 0 OR IDEDITOR = {UID}"
    cond = f"STATUS = 0 AND ({keep})" if live_parent_only else f"(STATUS <> 0 OR {keep})"
    # What is still live after the delete is exactly the private rows of others.
    body = (f"DELETE FROM {view} WHERE {where} AND {cond};\n"
            f"UPDATE {view} SET STATUS = 1, DELETED = CURRENT_TIMESTAMP WHERE {where} AND STATUS = 0;\n")
    if not live_parent_only:
        return "".join("  " + line + "\n" for line in body.splitlines())
    return ("  IF (OLD.STATUS = 0) THEN\n  BEGIN\n" + "".join("    " + line + "\n" for line in body.splitlines())
            + "  END\n")


def history(name, table, hist, key):
    hcols = [c for c in columns(hist) if c != "IDHISTORY"]
    cmp = [c for c in hcols if c not in ("LASTCHANGED", "IDEDITOR", key)]
    vals = ["CURRENT_TIMESTAMP" if c == "LASTCHANGED" else f"OLD.{c}" for c in hcols]
    body = (f"  IF ({changed(table, cmp)}) THEN\n"
            f"    INSERT INTO {hist} ({', '.join(hcols)})\n    VALUES ({', '.join(vals)});\n")
    return trig(name, table, "AFTER UPDATE", body, position=1)


def delete_where(target, cond):
    return f"  DELETE FROM {target} WHERE {cond};\n"


def owner_rights(id_expr):
    """Write rights on the item that owns a reminder."""
    return (f"  FOR SELECT WRITEACCESS, IDEDITOR FROM TASKS WHERE IDTASK = {id_expr}\n"
            f"      UNION ALL SELECT WRITEACCESS, IDEDITOR FROM TODOS WHERE IDTODO = {id_expr}\n"
            f"      UNION ALL SELECT WRITEACCESS, IDEDITOR FROM CONTACTS WHERE IDCONTACT = {id_expr}\n"
            f"      UNION ALL SELECT WRITEACCESS, IDEDITOR FROM GROUPS WHERE IDCONTACT = {id_expr}\n"
            f"    INTO :WA, :ED DO\n    EXECUTE PROCEDURE EDITCHECK(:WA, :ED);\n")


WA_ED = ("WA BIGINT", "ED SMALLINT")
