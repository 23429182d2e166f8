"""The upgrade scripts, one per schema step.

Each script is safe on a database that already has what it brings: columns,
tables and indexes are added only when RDB$ tables show them missing, and
views, procedures and triggers are created or altered. Each ends by writing
the version it produces. To120Script, the last, brings every object to the
current definition, so the chain ends at exactly the schema of a new database.
"""
from procedures import EXCEPTIONS, GENERATORS, all_procedures, stubs
from tables import indexes, tables
from trigger_list import all_triggers
from views import all_views

_TABLES = {name: (keys, cols) for name, keys, cols in tables()}

# script: (DBVersion or None, DBSubVersion or None, tables whose columns the next steps use)
STEPS = [
    ("To22Script", 34, 0, ["REMINDERS", "DBPARAMS"]),
    ("To25_0Script", None, None, []),
    ("To25_1Script", None, None, []),
    ("To25_2Script", 37, 0, []),
    ("To251Script", None, 1, []),
    ("To27Script", 39, 0, []),
    ("To271Script", None, 1, []),
    ("To272Script", None, 2, []),
    ("To30Script", 48, 1, ["TODOLISTS", "TODOS", "CATEGORIES"]),
    ("To301Script", None, 1, ["FIELDS"]),
    ("To302Script", None, 2, []),
    ("To31Script", 49, 1, ["NOTEICONS"]),
    ("To32Script", 50, 5, ["USERS", "NOTES", "NOTETREES"]),
    ("To325Script", None, 5, ["TASKS", "CONTACTS", "GROUPS"]),
    ("To352Script", 53, 2, []),
    ("To37Script", 55, 1, []),
    ("To40Script", 64, 0, ["MESSAGES"]),
    ("To42Script", 66, 0, ["NOTETABS", "PASSENTRIES", "ATTACHMENTS", "MAILFOLDERS", "MAILACCOUNTS"]),
    ("To45Script", 69, 1, ["MAILSMTPSERVERS"]),
    ("To50Script", 80, None, []),
    ("To55Script", 85, None, []),
    ("To58Script", 88, 0, ["MAILIDENTITIES"]),
    ("To65Script", 101, 0, ["MESSAGES", "MESSAGEEMAILS"]),
    ("To72Script", 114, 0, []),
    ("To75Script", 117, None, ["CONTACTFIELDS"]),
    ("To80Script", 128, None, []),
    ("To85Script", 133, None, []),
    ("To90Script", 144, None, []),
    ("To100Script", 160, None, ["CALENDARS", "CALENDARUSERDATA"]),
    ("To110Script", 176, None, ["CONNECTIONS", "REPEATINFO", "PARAMS", "TASKUSERDATA"]),
    ("To112Script", 178, None, []),
    ("To116Script", 182, None, []),
    ("To118Script", 184, None, []),
]


def version_write(version, sub):
    sets = []
    if version is not None:
        sets.append(f"DBVERSION={version}")
    if sub is not None:
        sets.append(f"DBSUBVERSION={sub}")
    return f"UPDATE DBPARAMS SET {', '.join(sets)};\n" if sets else ""


def _q(text):
    return text.replace("'", "''")


def _if_missing(check, ddl):
    return f"  IF (NOT EXISTS ({check})) THEN\n    EXECUTE STATEMENT '{_q(ddl)}';\n"


def ensure_table(name):
    """Creates the table, or adds the columns it lacks, in terminator-^ mode."""
    keys, cols = _TABLES[name]
    defs = [f"{c} {t}" for c, t in cols]
    if keys:
        defs.append(f"CONSTRAINT PK_{name} PRIMARY KEY ({', '.join(keys)})")
    body = _if_missing(f"SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '{name}'",
                       f"CREATE TABLE {name} ({', '.join(defs)})")
    for c, t in cols:
        body += _if_missing(f"SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = '{name}' "
                            f"AND RDB$FIELD_NAME = '{c}'", f"ALTER TABLE {name} ADD {c} {t}")
    return f"EXECUTE BLOCK AS\nBEGIN\n{body}END^\n"


def ensure_basics():
    from gen_schema import DOMAINS
    body = "".join(_if_missing(f"SELECT 1 FROM RDB$FIELDS WHERE RDB$FIELD_NAME = '{n}'", f"CREATE DOMAIN {n} AS {t}")
                   for n, t in DOMAINS)
    body += "".join(_if_missing(f"SELECT 1 FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = '{g}'",
                                f"CREATE GENERATOR {g}") for g in GENERATORS)
    body += "".join(_if_missing(f"SELECT 1 FROM RDB$EXCEPTIONS WHERE RDB$EXCEPTION_NAME = '{n}'",
                                f"CREATE EXCEPTION {n} '{m}'") for n, m in EXCEPTIONS)
    return f"EXECUTE BLOCK AS\nBEGIN\n{body}END^\n"


def ensure_indexes():
    from gen_schema import create_index
    body = "".join(_if_missing(f"SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = '{i[1]}'", create_index(*i))
                   for i in indexes())
    return f"EXECUTE BLOCK AS\nBEGIN\n{body}END^\n"


def ensure_tables(names):
    if not names:
        return ""
    return "SET TERM ^ ;\n" + "".join(ensure_table(n) for n in names) + "COMMIT^\nSET TERM ; ^\n"


def to120():
    from gen_schema import PUBLIC_GRANTS, procedure_grants, trigger_grants
    parts = ["SET TERM ^ ;\n", ensure_basics(), "COMMIT^\n"]
    parts += [ensure_table(n) for n in _TABLES]
    parts += ["COMMIT^\n", ensure_indexes(), "COMMIT^\nSET TERM ; ^\n"]
    parts += [f"{v};\n" for v in all_views()] + ["COMMIT;\n"]
    parts.append("SET TERM ^ ;\n")
    # Stubs only for procedures that do not exist yet: altering a live one
    # to a stub would break the triggers that call it.
    for s in stubs():
        name = s.split()[4]
        parts.append(f"EXECUTE BLOCK AS\nBEGIN\n" + _if_missing(
            f"SELECT 1 FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = '{name}'", s) + "END^\n")
    parts.append("COMMIT^\n")
    parts += [p + "^\n" for p in all_procedures()]
    parts.append("COMMIT^\n")
    parts += [t + "^\n" for t in all_triggers()]
    parts.append("COMMIT^\nSET TERM ; ^\n")
    parts += [g + ";\n" for g in PUBLIC_GRANTS + procedure_grants() + trigger_grants()]
    parts.append("COMMIT;\n")
    parts.append(version_write(192, 0))
    return "".join(parts)


def scripts():
    out = {}
    for name, version, sub, needed in STEPS:
        text = ensure_tables(needed) + version_write(version, sub)
        if name == "To25_0Script":
            text = "DELETE FROM DBPARAMS WHERE DBVERSION IS NULL;\n"
        elif name == "To25_1Script":
            text = "UPDATE DBPARAMS SET DBSUBVERSION=0 WHERE DBSUBVERSION IS NULL;\n"
        out[name] = text
    out["To120Script"] = to120()
    return out
