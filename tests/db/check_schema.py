#!/usr/bin/env python3
"""Checks the schema and the initial rows of a new database with isql-fb.

    check_schema.py [DATABASE]

Without an argument a database is created in a temporary folder from
src/db/schema/NewDBScript.sql, the way a new archive starts. With one, that
existing database (for example one made by "qelmarch create") is checked and
left as it was. Exit code 0: all checks passed; 1: some failed (each is
listed); 77: isql-fb is not installed (the test is skipped).
"""
import os
import shutil
import subprocess
import sys
import tempfile

# Objects every database of this schema holds.
# table: primary key columns ("" for a table without key)
TABLES = {
    "ACCOUNTS": "IDACCOUNT",
    "ACCOUNTUSERDATA": "IDACCOUNT, IDUSER",
    "ANCHORS": "IDANCHOR",
    "ASSIGNEES": "IDTASK, IDCONTACT",
    "ATTACHMENTS": "IDATTACHMENT",
    "CALENDARS": "IDCALENDAR",
    "CALENDARUSERDATA": "IDCALENDAR, IDUSER",
    "CATEGORIES": "IDCATEGORY",
    "CONNECTIONS": "",
    "CONTACTFIELDS": "IDFIELD",
    "CONTACTFIELDUSERDATA": "IDFIELD, IDUSER",
    "CONTACTS": "IDCONTACT",
    "DBPARAMS": "",
    "FIELDS": "IDUSER, IDFIELD, IDPARENT, IDTABLE",
    "GROUPS": "IDCONTACT",
    "GROUPUSERDATA": "IDCONTACT, IDUSER",
    "HISTCONTACTS": "IDHISTORY",
    "HISTGROUPS": "IDHISTORY",
    "HISTNOTES": "IDHISTORY",
    "HISTNOTETABS": "IDHISTORY",
    "HISTPASSENTRIES": "IDHISTORY",
    "HISTTASKS": "IDHISTORY",
    "HISTTODOS": "IDHISTORY",
    "INDICES": "IDUSER, IDPARENT, IDITEM",
    "LINKS": "IDLINK",
    "MAILACCOUNTS": "IDACCOUNT, IDUSER",
    "MAILFOLDERS": "IDFOLDER",
    "MAILICONS": "IDMAILICON",
    "MAILIDENTITIES": "IDIDENTITY",
    "MAILSMTPSERVERS": "IDSERVER",
    "MESSAGES": "IDMESSAGE",
    "MESSAGESTRANS": "IDMESSAGE",
    "MESSAGEEMAILS": "",
    "MAILRULES": "IDRULE",
    "MAILRULECONDITIONS": "",
    "MAILRULEACTIONS": "",
    "NOTES": "IDNOTE",
    "NOTEUSERDATA": "IDNOTE, IDUSER",
    "NOTETABS": "IDNOTETAB",
    "NOTETABUSERDATA": "IDNOTETAB, IDUSER",
    "NOTETREES": "IDNOTETREE",
    "NOTETREEUSERDATA": "IDNOTETREE, IDUSER",
    "NOTEICONS": "IDNOTEICON",
    "PARAMS": "IDUSER",
    "PARAMS2": "IDUSER, IDPARENT, NAME",
    "PARTICIPANTS": "IDPARTICIPANT",
    "PASSENTRYFIELDS": "IDFIELD",
    "PASSENTRYFIELDUSERDATA": "IDFIELD, IDUSER",
    "PASSENTRIES": "IDPASSENTRY",
    "PASSENTRYUSERDATA": "IDPASSENTRY, IDUSER",
    "PASSGROUPS": "IDPASSGROUP",
    "PASSGROUPUSERDATA": "IDPASSGROUP, IDUSER",
    "PGPKEYS": "IDKEY",
    "REMINDERS": "IDREMINDER",
    "REMINDERUSERDATA": "IDREMINDER, IDUSER",
    "REPEATINFO": "IDTASK",
    "RECEIVEDMESSAGES": "",
    "SYNCINFO": "IDUSER, SYNCTYPE, IDDEVICE, IDDATABASE, IDLOCALRECORD",
    "TAGCOLORS": "TAG",
    "TASKFIELDS": "IDFIELD",
    "TASKFIELDUSERDATA": "IDFIELD, IDUSER",
    "TASKS": "IDTASK",
    "TASKUSERDATA": "IDTASK, IDUSER",
    "TEMPLATES": "IDTEMPLATE",
    "THREADS": "IDTHREAD",
    "TODOS": "IDTODO",
    "TODOUSERDATA": "IDTODO, IDUSER",
    "TODOLISTS": "IDTODOLIST",
    "TODOLISTUSERDATA": "IDTODOLIST, IDUSER",
    "USERS": "IDUSER",
    "VIEWPARAMS": "IDUSER, IDVIEW, IDPARENT",
}
VIEWS = [
    "ACCOUNTFULLVIEW", "ACCOUNTUSERDATAVIEW", "ANCHOREDITVIEW", "ANCHORFULLVIEW",
    "ATTACHMENTEDITVIEW", "ATTACHMENTFULLVIEW", "ATTACHMENTNAMEVIEW", "CALENDAREDITVIEW",
    "CALENDARFULLVIEW", "CALENDARUSERDATAVIEW", "CONTACTEDITVIEW", "CONTACTFIELDFULLVIEW",
    "CONTACTFIELDUSERDATAVIEW", "FIELDEDITVIEW", "FIELDFULLVIEW", "GROUPEDITVIEW",
    "GROUPFULLVIEW", "GROUPUSERDATAVIEW", "HISTCONTACTVIEW", "HISTGROUPVIEW",
    "HISTNOTETABVIEW", "HISTNOTEVIEW", "HISTPASSENTRYVIEW", "HISTTASKVIEW",
    "HISTTODOVIEW", "INDEXVIEW", "MAILACCOUNTVIEW", "MAILFOLDERVIEW",
    "MAILICONVIEW", "MAILIDENTITYVIEW", "MAILRULEACTIONVIEW", "MAILRULECONDITIONVIEW",
    "MAILRULEVIEW", "MAILSMTPSERVERVIEW", "MESSAGEEMAILVIEW", "MESSAGEVIEW",
    "NOTEEDITVIEW", "NOTEFULLVIEW", "NOTETABEDITVIEW", "NOTETABFULLVIEW",
    "NOTETABUSERDATAVIEW", "NOTETREEEDITVIEW", "NOTETREEFULLVIEW", "NOTETREEUSERDATAVIEW",
    "NOTEUSERDATAVIEW", "PARAM2VIEW", "PARAMVIEW", "PARTICIPANTVIEW",
    "PASSENTRYEDITVIEW", "PASSENTRYFIELDFULLVIEW", "PASSENTRYFIELDUSERDATAVIEW", "PASSENTRYFULLVIEW",
    "PASSENTRYUSERDATAVIEW", "PASSGROUPEDITVIEW", "PASSGROUPFULLVIEW", "PASSGROUPUSERDATAVIEW",
    "PGPKEYVIEW", "RECEIVEDMESSAGEVIEW", "REMINDERACTIVEVIEW", "REMINDEREDITVIEW",
    "REMINDERFULLVIEW", "REMINDERUSERDATAVIEW", "SYNCINFOVIEW", "TASKEDITVIEW",
    "TASKFIELDFULLVIEW", "TASKFIELDUSERDATAVIEW", "TASKFULLVIEW", "TASKUSERDATAVIEW",
    "TEMPLATEVIEW", "THREADVIEW", "TODOEDITVIEW", "TODOFULLVIEW",
    "TODOLISTEDITVIEW", "TODOLISTFULLVIEW", "TODOLISTUSERDATAVIEW", "TODOUSERDATAVIEW",
    "TRASHVIEW", "USERVIEW", "VIEWPARAMVIEW",
]
PROCEDURES = [
    "CATEGORYITEMCOUNT", "EDITCHECK", "GROUPHASPARENT", "MAILFOLDERHASPARENT",
    "MESSAGEHASPARENT", "NEXTREMINDER", "NOTEHASPARENT", "PASSGROUPHASPARENT",
    "SELECTSUBGROUPS", "SELECTSUBNOTES", "SELECTSUBPASSGROUPS", "SELECTSUBTODOS",
    "TODOHASPARENT",
]
TRIGGERS = [
    "ACCOUNTS_AD0", "ACCOUNTUSERDATA_BI0", "ANCHORS_AI0", "ANCHORS_BD0",
    "ANCHORS_BU0", "ATTACHMENTS_AI0", "ATTACHMENTS_BD0", "ATTACHMENTS_BU0",
    "CALENDARS_AD0", "CALENDARS_AU0", "CALENDARS_BD0", "CALENDARS_BI0",
    "CALENDARS_BU0", "CALENDARUSERDATA_BI0", "CATEGORIES_AI0", "CATEGORIES_AU0",
    "CATEGORIES_BD0", "CONTACTFIELDS_AD0", "CONTACTFIELDS_AI0", "CONTACTFIELDS_AU0",
    "CONTACTFIELDUSERDATA_BI0", "CONTACTS_AD0", "CONTACTS_AU1", "CONTACTS_BD0",
    "CONTACTS_BI0", "CONTACTS_BU0", "DB_CONNECT0", "DB_DISCONNECT0",
    "FIELDS_BI0", "GROUPS_AD0", "GROUPS_AI0", "GROUPS_AU0",
    "GROUPS_AU1", "GROUPS_BD0", "GROUPS_BI0", "GROUPS_BU0",
    "GROUPUSERDATA_BI0", "HISTCONTACTS_BI", "HISTGROUPS_BI0", "HISTNOTES_AD0",
    "HISTNOTES_BI0", "HISTNOTETABS_BI0", "HISTPASSENTRIES_BI0", "HISTTASKS_BI0",
    "HISTTODOS_BI0", "IDICIES_BI0", "MAILACCOUNTS_AD0", "MAILACCOUNTS_BD0",
    "MAILACCOUNTS_BI0", "MAILFOLDERS_AD0", "MAILFOLDERS_AI0", "MAILFOLDERS_AU0",
    "MAILFOLDERS_BI0", "MAILFOLDERS_BU0", "MAILICONS_BI0", "MAILIDENTITIES_BD0",
    "MAILIDENTITIES_BI0", "MAILRULEACTIONS_BI0", "MAILRULECONDITIONS_BI0", "MAILRULES_BD0",
    "MAILRULES_BI0", "MAILSMTPSERVERS_BI0", "MESSAGEEMAILS_BI0", "MESSAGES_BD0",
    "MESSAGES_BI0", "MESSAGES_BU0", "NOTES_AD0", "NOTES_AI0",
    "NOTES_AU0", "NOTES_AU1", "NOTES_BD0", "NOTES_BI0",
    "NOTES_BU0", "NOTETABS_AD0", "NOTETABS_AU0", "NOTETABS_AU1",
    "NOTETABS_BD0", "NOTETABS_BI0", "NOTETABS_BU0", "NOTETABUSERDATA_BI0",
    "NOTETREES_AD0", "NOTETREES_AU0", "NOTETREES_BD0", "NOTETREES_BI0",
    "NOTETREES_BU0", "NOTETREEUSERDATA_BI0", "NOTEUSERDATA_BI0", "PARAMS2_BI0",
    "PARAMS_BI0", "PARTICIPANTS_BI0", "PASSENTRIES_AD0", "PASSENTRIES_AU1",
    "PASSENTRIES_BD0", "PASSENTRIES_BI0", "PASSENTRIES_BU0", "PASSENTRYFIELDS_AD0",
    "PASSENTRYFIELDS_AI0", "PASSENTRYFIELDS_AU0", "PASSENTRYFIELDUSERDATA_BI0", "PASSENTRYUSERDATA_BI0",
    "PASSGROUPS_AD0", "PASSGROUPS_AI0", "PASSGROUPS_AU0", "PASSGROUPS_BD0",
    "PASSGROUPS_BI0", "PASSGROUPS_BU0", "PASSGROUPUSERDATA_BI0", "PGPKEYS_BI0",
    "RECEIVEDMESSAGES_BI0", "REMINDERS_AD0", "REMINDERS_BD0", "REMINDERS_BI0",
    "REMINDERS_BU0", "REMINDERUSERDATA_AU0", "REMINDERUSERDATA_BI0", "SYNCINFO_BI0",
    "TAGCOLORS_AD0", "TAGCOLORS_AI0", "TAGCOLORS_AU0", "TASKFIELDS_AD0",
    "TASKFIELDS_AI0", "TASKFIELDS_AU0", "TASKFIELDUSERDATA_BI0", "TASKS_AD0",
    "TASKS_AI0", "TASKS_AU0", "TASKS_AU1", "TASKS_BD0",
    "TASKS_BI0", "TASKS_BU0", "TASKUSERDATA_BI0", "TEMPLATES_BI0",
    "THREADS_AD0", "THREADS_BI0", "THREADS_BU0", "TODOLISTS_AD0",
    "TODOLISTS_AU0", "TODOLISTS_BD0", "TODOLISTS_BI0", "TODOLISTS_BU0",
    "TODOLISTUSERDATA_BI0", "TODOS_AD0", "TODOS_AI0", "TODOS_AU0",
    "TODOS_AU1", "TODOS_BD0", "TODOS_BI0", "TODOS_BU0",
    "TODOUSERDATA_BI0", "USERS_BI", "VIEWPARAMS_BI0",
]
INDEXES = [
    "ANCHORS_IDX1", "ASSIGNEES_IDX1", "ATTACHMENTS_IDX1", "CONTACTS_IDX1", "CONTACTS_IDX3",
    "CONTACTS_IDX4", "FIELDS_IDX1", "GROUPS_IDX1", "GROUPS_IDX2", "GROUPS_IDX4",
    "GROUPS_IDX5", "HISTCONTACTS_IDX1", "HISTGROUPS_IDX1", "HISTNOTES_IDX1", "HISTNOTETABS_IDX1",
    "HISTNOTETABS_IDX2", "HISTPASSENTRIES_IDX1", "HISTTASKS_IDX1", "HISTTODOS_IDX1", "INDICES_IDX1",
    "LINKS_IDX1", "LINKS_IDX2", "LINKS_IDX3", "MAILICONS_IDX1", "MESSAGES_IDX1",
    "MESSAGES_IDX2", "MESSAGES_IDX3", "MESSAGES_IDX4", "MESSAGES_IDX5", "MESSAGES_IDX6",
    "MESSAGES_IDX7", "MESSAGES_IDX8", "MESSAGEEMAILS_IDX1", "MESSAGEEMAILS_IDX2", "NOTES_IDX1",
    "NOTES_IDX2", "NOTES_IDX4", "NOTETABS_IDX1", "NOTETABS_IDX2", "NOTETABS_IDX4",
    "PARTICIPANTS_IDX1", "PARTICIPANTS_IDX2", "PASSENTRIES_IDX1", "PASSENTRIES_IDX2", "PASSGROUPS_IDX1",
    "PASSGROUPS_IDX2", "PASSGROUPS_IDX3", "REMINDERS_IDX1", "REMINDERS_IDX2", "REMINDERUSERDATA_IDX1",
    "REMINDERUSERDATA_IDX2", "TASKS_IDX1", "TASKS_IDX2", "TASKS_IDX3", "TASKS_IDX5",
    "TASKS_IDX6", "TASKS_IDX7", "TODOS_IDX1", "TODOS_IDX2", "TODOS_IDX4",
    "TODOS_IDX5", "USERS_IDX1",
]

DOMAINS = ["DIDITEM", "DIDITEMINT", "DIDPARENT", "DSTATUS", "DIDUSER", "DACCESS"]
GENERATORS = ["GEN_HISTORY_ID", "GEN_USERS_ID"]
EXCEPTIONS = {
    "NORIGHTS": "No rights to perform operation", "NOCALENDAR": "Calendar not exists",
    "NONOTE": "Note not exists", "NONOTETREE": "NoteTree not exists", "NOTODOLIST": "ToDoList not exists",
    "NOMAILACCOUNT": "MailAccount not exists", "NOMAILFOLDER": "MailFolder not exists",
}

# (query giving one value, expected value as isql prints it)
ROW_CHECKS = [
    ("select count(*) from USERS", "1"),
    ("select IDUSER||','||USERMASK||','||READACCESSMASK||','||WRITEACCESSMASK||','||FULLACCESS||','||EDITCATEGORY"
     "||','||EDITCONTFIELD||','||EDITNOTEICON||','||USERACTIVE from USERS", "1,1,1,1,1,1,1,1,1"),
    ("select count(*) from ACCOUNTS where IDACCOUNT=1 and NAME is null", "1"),
    ("select count(*) from CATEGORIES", "11"),
    ("select count(*) from CATEGORIES where NAME is null and CATEGORYINDEX=IDCATEGORY-1", "11"),
    ("select COLOR from CATEGORIES where IDCATEGORY=11", "16229830"),
    ("select count(*) from CONTACTFIELDS", "72"),
    ("select count(*) from CONTACTFIELDS where GRINDEX=-1", "10"),
    ("select count(*) from CONTACTFIELDS where FIELDTYPE is not null", "2"),
    ("select FIELDTYPE||','||TASKCATEGORY||','||SHOWATBOTTOM from CONTACTFIELDS where IDFIELD=60", "1,9,1"),
    ("select count(*) from CONTACTFIELDS where IDPARENT=27", "5"),
    ("select count(*) from PASSENTRYFIELDS", "5"),
    ("select count(*) from FIELDS", "157"),
    ("select count(*) from FIELDS where IDUSER=-1 and IDPARENT=0", "157"),
    ("select VISIBLE||','||WIDTH||','||FIELDINDEX from FIELDS where IDTABLE=1 and IDFIELD=92", "1,28,0"),
    ("select VISIBLE||','||WIDTH||','||FIELDINDEX from FIELDS where IDTABLE=17 and IDFIELD=1701", "1,28,0"),
    ("select count(*) from DBPARAMS", "1"),
    ("select DBVERSION||','||DBSUBVERSION from DBPARAMS", "192,0"),
    ("select count(*) from NOTEICONS", None),  # filled by the program, not by the script
    ("select trim(RDB$CHARACTER_SET_NAME) from RDB$DATABASE", "NONE"),
    ("select MON$SQL_DIALECT from MON$DATABASE", "3"),
    ("select MON$PAGE_SIZE from MON$DATABASE", "4096"),
    ("select RDB$UNIQUE_FLAG from RDB$INDICES where RDB$INDEX_NAME='USERS_IDX1'", "1"),
    ("select count(*) from RDB$USER_PRIVILEGES where RDB$USER='PUBLIC' and RDB$PRIVILEGE='S' "
     "and RDB$RELATION_NAME in ('USERS','CONNECTIONS')", "2"),
    ("select count(*) from RDB$USER_PRIVILEGES where RDB$USER='CONTACTS_BD0' and RDB$USER_TYPE=2 "
     "and RDB$RELATION_NAME='ATTACHMENTS' and RDB$PRIVILEGE in ('S','D')", "2"),
    ("select count(*) from RDB$USER_PRIVILEGES where RDB$USER='TASKS_AU1' and RDB$USER_TYPE=2 "
     "and RDB$RELATION_NAME='HISTTASKS' and RDB$PRIVILEGE='I'", "1"),
]


class Checker:
    def __init__(self, isql, database, env):
        self.isql, self.database, self.env = isql, database, env
        self.failures = []

    def run(self, script):
        proc = subprocess.run([self.isql, "-user", "SYSDBA", "-password", "x", "-q", self.database],
                              input=script, capture_output=True, text=True, env=self.env)
        if proc.returncode != 0 or "Statement failed" in proc.stderr:
            raise RuntimeError(proc.stderr.strip() or proc.stdout.strip())
        return proc.stdout

    def values(self, sql):
        out = self.run(f"set heading off;\n{sql};\n")
        return [line.strip() for line in out.splitlines() if line.strip()]

    def names(self, sql):
        return set(self.values(sql))

    def fail(self, text):
        self.failures.append(text)

    def expect_names(self, kind, expected, sql):
        present = self.names(sql)
        for name in expected:
            if name not in present:
                self.fail(f"missing {kind} {name}")

    def check(self):
        self.expect_names("domain", DOMAINS, "select trim(RDB$FIELD_NAME) from RDB$FIELDS")
        self.expect_names("table", TABLES, "select trim(RDB$RELATION_NAME) from RDB$RELATIONS "
                                           "where RDB$VIEW_BLR is null and coalesce(RDB$SYSTEM_FLAG,0)=0")
        self.expect_names("view", VIEWS, "select trim(RDB$RELATION_NAME) from RDB$RELATIONS "
                                         "where RDB$VIEW_BLR is not null")
        self.expect_names("procedure", PROCEDURES, "select trim(RDB$PROCEDURE_NAME) from RDB$PROCEDURES")
        self.expect_names("trigger", TRIGGERS, "select trim(RDB$TRIGGER_NAME) from RDB$TRIGGERS "
                                               "where coalesce(RDB$TRIGGER_INACTIVE,0)=0")
        self.expect_names("generator", GENERATORS, "select trim(RDB$GENERATOR_NAME) from RDB$GENERATORS")
        self.expect_names("index", INDEXES, "select trim(RDB$INDEX_NAME) from RDB$INDICES")
        messages = dict(v.split("|", 1) for v in self.values(
            "select trim(RDB$EXCEPTION_NAME)||'|'||RDB$MESSAGE from RDB$EXCEPTIONS"))
        for name, text in EXCEPTIONS.items():
            if messages.get(name) != text:
                self.fail(f"exception {name}: {messages.get(name)!r}")
        keys = {}
        for v in self.values("select trim(C.RDB$RELATION_NAME)||'|'||trim(S.RDB$FIELD_NAME) from "
                             "RDB$RELATION_CONSTRAINTS C join RDB$INDEX_SEGMENTS S on S.RDB$INDEX_NAME=C.RDB$INDEX_NAME "
                             "where C.RDB$CONSTRAINT_TYPE='PRIMARY KEY' order by C.RDB$RELATION_NAME, "
                             "S.RDB$FIELD_POSITION"):
            table, column = v.split("|")
            keys.setdefault(table, []).append(column)
        for table, key in TABLES.items():
            if ", ".join(keys.get(table, [])) != key:
                self.fail(f"primary key of {table}: {keys.get(table)} instead of {key or 'none'}")
        for sql, expected in ROW_CHECKS:
            try:
                got = self.values(sql)
            except RuntimeError as e:
                self.fail(f"{sql}: {e}")
                continue
            if expected is not None and got != [expected]:
                self.fail(f"{sql}: {got} instead of {expected}")


def create_database(isql, source_dir, folder, env):
    path = os.path.join(folder, "new.qelm")
    script = os.path.join(source_dir, "src", "db", "schema", "NewDBScript.sql")
    with open(script, encoding="latin-1") as f:
        text = f.read()
    proc = subprocess.run([isql, "-user", "SYSDBA", "-password", "x", "-q", "-bail"],
                          input=f"CREATE DATABASE '{path}' PAGE_SIZE 4096;\n{text}",
                          capture_output=True, text=True, env=env)
    if proc.returncode != 0 or proc.stderr.strip():
        raise RuntimeError("NewDBScript failed: " + (proc.stderr.strip() or proc.stdout.strip()))
    return path


def lock_env(folder):
    """The embedded engine needs a lock folder it can write; a private one
    serves when the shared one is not ours."""
    env = dict(os.environ)
    lock = env.get("FIREBIRD_LOCK", "/tmp/firebird")
    if os.path.isdir(lock):
        usable = os.access(lock, os.W_OK | os.X_OK)
    else:
        usable = os.access(os.path.dirname(lock) or ".", os.W_OK | os.X_OK)
    if not usable:
        env["FIREBIRD_LOCK"] = os.path.join(folder, "lock")
        os.makedirs(env["FIREBIRD_LOCK"], exist_ok=True)
    return env


def main():
    isql = shutil.which("isql-fb")
    if not isql:
        print("isql-fb is not installed; skipped")
        return 77
    source_dir = os.environ.get("QELM_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))
    with tempfile.TemporaryDirectory() as folder:
        env = lock_env(folder)
        database = sys.argv[1] if len(sys.argv) > 1 else create_database(isql, source_dir, folder, env)
        checker = Checker(isql, database, env)
        checker.check()
    for f in checker.failures:
        print("FAIL:", f)
    print(f"{len(checker.failures)} failure(s) in {database}")
    return 1 if checker.failures else 0


if __name__ == "__main__":
    sys.exit(main())
