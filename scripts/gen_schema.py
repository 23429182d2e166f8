#!/usr/bin/env python3
"""Writes the SQL scripts of src/db/schema from the definitions in scripts/schema.

Run it after changing a definition and commit its output with it:
    python3 scripts/gen_schema.py

The scripts run both through TDB::ExecSQLStrings and through isql-fb, so they
keep to what both understand: statements end with the terminator, "SET TERM"
lines switch it, "COMMIT" commits, no empty statement before the end, and no
comment in front of a SET TERM line.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "schema"))

from initial_data import initial_rows  # noqa: E402
from procedures import EXCEPTIONS, GENERATORS, all_procedures, procedure_names, stubs  # noqa: E402
from tables import indexes, tables  # noqa: E402
from trigger_list import all_triggers  # noqa: E402
from views import all_views, view_names  # noqa: E402
import short_scripts  # noqa: E402
import upgrades  # noqa: E402

OUT = os.path.join(os.path.dirname(HERE), "src", "db", "schema")

DOMAINS = [
    ("DIDITEM", "BIGINT NOT NULL"),
    ("DIDITEMINT", "INTEGER NOT NULL"),
    ("DIDPARENT", "BIGINT DEFAULT 0 NOT NULL"),
    ("DSTATUS", "SMALLINT DEFAULT 0 NOT NULL"),
    ("DIDUSER", "SMALLINT NOT NULL"),
    ("DACCESS", "BIGINT NOT NULL"),
]


def pk_name(table):
    return f"PK_{table}"


def create_table(name, keys, cols):
    lines = [f"  {c} {t}" for c, t in cols]
    if keys:
        lines.append(f"  CONSTRAINT {pk_name(name)} PRIMARY KEY ({', '.join(keys)})")
    return f"CREATE TABLE {name} (\n" + ",\n".join(lines) + "\n)"


def create_index(table, name, unique, cols):
    return f"CREATE {'UNIQUE ' if unique else ''}INDEX {name} ON {table} ({', '.join(cols)})"


# ---------------------------------------------------------------------------
# Grants: each trigger and procedure gets exactly the rights its body uses.

_PRIV_ORDER = ["SELECT", "INSERT", "UPDATE", "DELETE"]


def _objects():
    tabs = {n for n, _, _ in tables()}
    return tabs | set(view_names()), set(procedure_names())


def used_rights(body):
    """{(kind, object): set of privileges} for one routine body."""
    relations, procs = _objects()
    up = body.upper()
    rights = {}

    def add(kind, obj, *privs):
        rights.setdefault((kind, obj), set()).update(privs)

    for m in re.finditer(r"\bINSERT\s+INTO\s+(\w+)", up):
        if m.group(1) in relations:
            add("REL", m.group(1), "INSERT")
    for m in re.finditer(r"\bUPDATE\s+(\w+)\s+SET\b", up):
        if m.group(1) in relations:
            add("REL", m.group(1), "SELECT", "UPDATE")
    for m in re.finditer(r"\bDELETE\s+FROM\s+(\w+)", up):
        if m.group(1) in relations:
            add("REL", m.group(1), "SELECT", "DELETE")
    for m in re.finditer(r"\b(?:FROM|JOIN)\s+(\w+)", up):
        obj = m.group(1)
        if obj in relations:
            add("REL", obj, "SELECT")
        elif obj in procs:
            add("PROC", obj, "EXECUTE")
    for m in re.finditer(r"\bEXECUTE\s+PROCEDURE\s+(\w+)", up):
        add("PROC", m.group(1), "EXECUTE")
    for m in re.finditer(r"\bGEN_ID\s*\(\s*(\w+)", up):
        add("GEN", m.group(1), "USAGE")
    for m in re.finditer(r"\bEXCEPTION\s+(\w+)\s*;", up):
        add("EXC", m.group(1), "USAGE")
    return rights


def routine_grants(text, kind):
    m = re.match(r"CREATE OR ALTER (?:TRIGGER|PROCEDURE) (\w+)", text)
    name = m.group(1)
    body = text[text.index("\nAS\n"):]
    out = []
    for (k, obj), privs in sorted(used_rights(body).items()):
        if k == "PROC" and obj == name:
            continue
        if k == "REL":
            p = ", ".join(x for x in _PRIV_ORDER if x in privs)
            out.append(f"GRANT {p} ON {obj} TO {kind} {name}")
        elif k == "PROC":
            out.append(f"GRANT EXECUTE ON PROCEDURE {obj} TO {kind} {name}")
        elif k == "GEN":
            out.append(f"GRANT USAGE ON GENERATOR {obj} TO {kind} {name}")
        elif k == "EXC":
            out.append(f"GRANT USAGE ON EXCEPTION {obj} TO {kind} {name}")
    return out


def trigger_grants():
    return [g for t in all_triggers() for g in routine_grants(t, "TRIGGER")]


def procedure_grants():
    return [g for p in all_procedures() for g in routine_grants(p, "PROCEDURE")]


PUBLIC_GRANTS = ["GRANT SELECT ON CONNECTIONS TO PUBLIC", "GRANT SELECT ON USERS TO PUBLIC"]


# ---------------------------------------------------------------------------
# Script assembly

def statements(stmts, term=";"):
    return "".join(f"{s}{term}\n" for s in stmts)


def routines_block(commit_each=False):
    """Procedures and triggers, created or altered, in terminator-^ mode."""
    parts = ["SET TERM ^ ;\n"]
    parts.append(statements(stubs(), "^"))
    parts.append("COMMIT^\n")
    for p in all_procedures():
        parts.append(p + "^\n")
    parts.append("COMMIT^\n")
    for t in all_triggers():
        parts.append(t + "^\n")
    parts.append("COMMIT^\n")
    parts.append("SET TERM ; ^\n")
    return "".join(parts)


def views_block():
    return "".join(f"{v};\n" for v in all_views()) + "COMMIT;\n"


def grants_block():
    return statements(PUBLIC_GRANTS + procedure_grants() + trigger_grants()) + "COMMIT;\n"


def new_db_script():
    parts = [
        "/* A new database at schema version 192: domains, tables, keys, indexes, generators, exceptions,\n"
        "   views, procedures, triggers, grants and the rows every database starts with. */\n",
        statements(f"CREATE DOMAIN {n} AS {t}" for n, t in DOMAINS), "COMMIT;\n",
        statements(create_table(*t) for t in tables()), "COMMIT;\n",
        statements(create_index(*i) for i in indexes()),
        statements(f"CREATE GENERATOR {g}" for g in GENERATORS),
        statements(f"CREATE EXCEPTION {n} '{m}'" for n, m in EXCEPTIONS), "COMMIT;\n",
        views_block(),
        routines_block(),
        grants_block(),
        statements(initial_rows()),
    ]
    return "".join(parts)


def write(name, text):
    path = os.path.join(OUT, name + ".sql")
    with open(path, "w", newline="\n") as f:
        f.write(text)


def main():
    os.makedirs(OUT, exist_ok=True)
    write("NewDBScript", new_db_script())
    for name, text in short_scripts.scripts().items():
        write(name, text)
    for name, text in upgrades.scripts().items():
        write(name, text)


if __name__ == "__main__":
    main()
