"""Every table trigger of the schema, by table."""
from triggers import (UID, WA_ED, children_gone, content_changed, delete_where, editcheck, gain, history, owner_rights,
                      parent_check, per_user_bi, post, set_user, shrink, stamp_insert, subtree_rights,
                      trash_children, trig, bu_content)

# Tables whose before-insert trigger only stamps IDUSER.
PER_USER = [
    ("ACCOUNTUSERDATA_BI0", "ACCOUNTUSERDATA"), ("CALENDARUSERDATA_BI0", "CALENDARUSERDATA"),
    ("CONTACTFIELDUSERDATA_BI0", "CONTACTFIELDUSERDATA"), ("GROUPUSERDATA_BI0", "GROUPUSERDATA"),
    ("IDICIES_BI0", "INDICES"), ("MAILACCOUNTS_BI0", "MAILACCOUNTS"), ("MAILICONS_BI0", "MAILICONS"),
    ("MAILIDENTITIES_BI0", "MAILIDENTITIES"), ("MAILSMTPSERVERS_BI0", "MAILSMTPSERVERS"),
    ("MESSAGEEMAILS_BI0", "MESSAGEEMAILS"), ("MAILRULES_BI0", "MAILRULES"),
    ("MAILRULECONDITIONS_BI0", "MAILRULECONDITIONS"), ("MAILRULEACTIONS_BI0", "MAILRULEACTIONS"),
    ("NOTEUSERDATA_BI0", "NOTEUSERDATA"), ("NOTETABUSERDATA_BI0", "NOTETABUSERDATA"),
    ("NOTETREEUSERDATA_BI0", "NOTETREEUSERDATA"), ("PARAMS_BI0", "PARAMS"), ("PARAMS2_BI0", "PARAMS2"),
    ("PARTICIPANTS_BI0", "PARTICIPANTS"), ("PASSENTRYFIELDUSERDATA_BI0", "PASSENTRYFIELDUSERDATA"),
    ("PASSENTRYUSERDATA_BI0", "PASSENTRYUSERDATA"), ("PASSGROUPUSERDATA_BI0", "PASSGROUPUSERDATA"),
    ("PGPKEYS_BI0", "PGPKEYS"), ("RECEIVEDMESSAGES_BI0", "RECEIVEDMESSAGES"), ("SYNCINFO_BI0", "SYNCINFO"),
    ("TASKFIELDUSERDATA_BI0", "TASKFIELDUSERDATA"), ("TASKUSERDATA_BI0", "TASKUSERDATA"),
    ("TEMPLATES_BI0", "TEMPLATES"), ("THREADS_BI0", "THREADS"), ("TODOUSERDATA_BI0", "TODOUSERDATA"),
    ("TODOLISTUSERDATA_BI0", "TODOLISTUSERDATA"), ("VIEWPARAMS_BI0", "VIEWPARAMS"),
]

HIST_KEYS = [("HISTCONTACTS_BI", "HISTCONTACTS"), ("HISTGROUPS_BI0", "HISTGROUPS"),
             ("HISTNOTES_BI0", "HISTNOTES"), ("HISTNOTETABS_BI0", "HISTNOTETABS"),
             ("HISTPASSENTRIES_BI0", "HISTPASSENTRIES"), ("HISTTASKS_BI0", "HISTTASKS"),
             ("HISTTODOS_BI0", "HISTTODOS")]

BI, BU, BD = "BEFORE INSERT", "BEFORE UPDATE", "BEFORE DELETE"
AI, AU, AD = "AFTER INSERT", "AFTER UPDATE", "AFTER DELETE"


def indent(text):
    return "".join("  " + line if line.strip() else line for line in text.splitlines(keepends=True))


def events(name, table, event, when_list=(AI, AU, AD), extra_ad=""):
    sfx = {AI: "AI0", AU: "AU0", AD: "AD0"}
    out = []
    for w in when_list:
        body = (extra_ad if w == AD else "") + post(event)
        out.append(trig(f"{name}_{sfx[w]}", table, w, body))
    return out


def attachments_rights(id_expr):
    return (f"  FOR SELECT WRITEACCESS, IDEDITOR FROM ATTACHMENTFULLVIEW WHERE IDATTACHMENT = {id_expr} "
            "INTO :WA, :ED DO\n    EXECUTE PROCEDURE EDITCHECK(:WA, :ED);\n")


def anchor_rights(parent_expr):
    return (f"  FOR SELECT WRITEACCESS, IDEDITOR FROM NOTETABS WHERE IDNOTETAB = {parent_expr} INTO :WA, :ED DO\n"
            "    EXECUTE PROCEDURE EDITCHECK(:WA, :ED);\n")


def bd_item(name, table, key, reminders=True, attachments=True):
    body = editcheck()
    if attachments:
        body += delete_where("ATTACHMENTS", f"IDPARENT = OLD.{key}")
    if reminders:
        body += delete_where("REMINDERS", f"IDTASK = OLD.{key}")
    return trig(name, table, BD, body)


def container_bd(name, table):
    return trig(name, table, BD, editcheck())


def todos_ai0():
    return trig("TODOS_AI0", "TODOS", AI,
                gain("TODOEDITVIEW", "IDTODO", "NEW.IDPARENT", with_write=False)
                + gain("TODOLISTEDITVIEW", "IDTODOLIST", "NEW.IDLIST", with_write=False)
                + post("TODO", "TASK"))


def todos_au0():
    return trig("TODOS_AU0", "TODOS", AU,
                gain("TODOEDITVIEW", "IDTODO", "NEW.IDPARENT")
                + gain("TODOLISTEDITVIEW", "IDTODOLIST", "NEW.IDLIST")
                + shrink("TODOEDITVIEW", "IDPARENT", "IDTODO", " AND IDTODO <> NEW.IDTODO")
                + "  IF (NEW.IDLIST IS DISTINCT FROM OLD.IDLIST) THEN\n"
                  "    UPDATE TODOEDITVIEW SET IDLIST = NEW.IDLIST WHERE IDPARENT = NEW.IDTODO AND IDTODO <> NEW.IDTODO "
                  "AND IDLIST <> NEW.IDLIST;\n")


def taskuserdata_bi0():
    return per_user_bi("TASKUSERDATA_BI0", "TASKUSERDATA")


def db_connect0():
    return """CREATE OR ALTER TRIGGER DB_CONNECT0 ACTIVE ON CONNECT POSITION 0
AS
DECLARE VARIABLE PID INTEGER;
DECLARE VARIABLE ADDR VARCHAR(255);
DECLARE VARIABLE PROCNAME VARCHAR(255);
BEGIN
  SELECT COALESCE(A.MON$REMOTE_PID, A.MON$SERVER_PID), A.MON$REMOTE_ADDRESS, A.MON$REMOTE_PROCESS
    FROM MON$ATTACHMENTS A WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION INTO :PID, :ADDR, :PROCNAME;
  DELETE FROM CONNECTIONS C WHERE C.USERNAME = CURRENT_USER AND C.REMOTEPID IS DISTINCT FROM :PID
    AND NOT EXISTS (SELECT 1 FROM MON$ATTACHMENTS M WHERE M.MON$ATTACHMENT_ID = C.IDCONNECTION);
  INSERT INTO CONNECTIONS (IDCONNECTION, USERNAME, CONNECTTIME, REMOTEADDR, REMOTEPID, REMOTEPROCESS)
    VALUES (CURRENT_CONNECTION, CURRENT_USER, CURRENT_TIMESTAMP, :ADDR, :PID, :PROCNAME);
END"""


def db_disconnect0():
    return """CREATE OR ALTER TRIGGER DB_DISCONNECT0 ACTIVE ON DISCONNECT POSITION 0
AS
BEGIN
  DELETE FROM CONNECTIONS WHERE IDCONNECTION = CURRENT_CONNECTION;
END"""


def all_triggers():
    t = [db_connect0(), db_disconnect0()]
    t += [per_user_bi(n, tb) for n, tb in PER_USER]
    t.append(trig("FIELDS_BI0", "FIELDS", BI,
                  "  -- Negative owners are the built-in default layouts and keep their owner.\n"
                  f"  IF (NEW.IDUSER IS NULL OR NEW.IDUSER >= 0) THEN\n  {set_user().lstrip()}"))
    t += [trig(n, tb, BI, "  IF (NEW.IDHISTORY IS NULL) THEN NEW.IDHISTORY = GEN_ID(GEN_HISTORY_ID, 1);\n")
          for n, tb in HIST_KEYS]
    t.append(trig("USERS_BI", "USERS", BI, "  IF (NEW.IDUSER IS NULL) THEN NEW.IDUSER = GEN_ID(GEN_USERS_ID, 1);\n"))

    # Accounts
    t.append(trig("ACCOUNTS_AD0", "ACCOUNTS", AD, "".join(
        delete_where(x, "IDACCOUNT = OLD.IDACCOUNT")
        for x in ["ACCOUNTUSERDATA", "CALENDARS", "CONTACTS", "GROUPS", "NOTETREES", "TODOLISTS"])))

    # Anchors and attachments: rights of the item they belong to.
    t.append(trig("ANCHORS_AI0", "ANCHORS", AI, anchor_rights("NEW.IDPARENT"), declare=WA_ED))
    t.append(trig("ANCHORS_BU0", "ANCHORS", BU, anchor_rights("OLD.IDPARENT"), declare=WA_ED))
    t.append(trig("ANCHORS_BD0", "ANCHORS", BD, anchor_rights("OLD.IDPARENT"), declare=WA_ED))
    t.append(trig("ATTACHMENTS_AI0", "ATTACHMENTS", AI, attachments_rights("NEW.IDATTACHMENT") + post("ATTACHMENT"),
                  declare=WA_ED))
    t.append(trig("ATTACHMENTS_BU0", "ATTACHMENTS", BU, attachments_rights("OLD.IDATTACHMENT") + post("ATTACHMENT"),
                  declare=WA_ED))
    t.append(trig("ATTACHMENTS_BD0", "ATTACHMENTS", BD, attachments_rights("OLD.IDATTACHMENT") + post("ATTACHMENT"),
                  declare=WA_ED))

    # Calendars
    t.append(trig("CALENDARS_BI0", "CALENDARS", BI, set_user("IDEDITOR") + post("CALENDAR")))
    t.append(trig("CALENDARS_BU0", "CALENDARS", BU, bu_content("CALENDARS") + post("CALENDAR")))
    t.append(trig("CALENDARS_AU0", "CALENDARS", AU, shrink("TASKEDITVIEW", "CALENDAR", "IDCALENDAR")))
    t.append(container_bd("CALENDARS_BD0", "CALENDARS"))
    t.append(trig("CALENDARS_AD0", "CALENDARS", AD,
                  "  UPDATE TASKEDITVIEW SET STATUS = 1, DELETED = CURRENT_TIMESTAMP "
                  "WHERE CALENDAR = OLD.IDCALENDAR AND STATUS = 0;\n"
                  + delete_where("CALENDARUSERDATA", "IDCALENDAR = OLD.IDCALENDAR") + post("CALENDAR")))

    # Categories
    t.append(trig("CATEGORIES_AI0", "CATEGORIES", AI, post("CATEGORY")))
    t.append(trig("CATEGORIES_AU0", "CATEGORIES", AU, post("CATEGORY")))
    t.append(trig("CATEGORIES_BD0", "CATEGORIES", BD,
                  "  UPDATE CONTACTFIELDS SET TASKCATEGORY = 0 WHERE TASKCATEGORY = OLD.IDCATEGORY;\n"
                  "  UPDATE TASKS SET CATEGORY = 0 WHERE CATEGORY = OLD.IDCATEGORY;\n"
                  "  UPDATE TODOS SET CATEGORY = 0 WHERE CATEGORY = OLD.IDCATEGORY;\n" + post("CATEGORY")))

    # Contact fields: the yearly tasks of date fields follow their field.
    t.append(trig("CONTACTFIELDS_AI0", "CONTACTFIELDS", AI, post("CONTACTFIELD")))
    t.append(trig("CONTACTFIELDS_AU0", "CONTACTFIELDS", AU,
                  "  IF (NEW.ENABLED <= 0 OR NEW.TASKCATEGORY = -1) THEN\n"
                  "    DELETE FROM TASKEDITVIEW WHERE IDFIELD = NEW.IDFIELD AND IDCONTACT > 0;\n"
                  "  ELSE IF (NEW.TASKCATEGORY IS DISTINCT FROM OLD.TASKCATEGORY) THEN\n"
                  "    UPDATE TASKEDITVIEW SET CATEGORY = NEW.TASKCATEGORY WHERE IDFIELD = NEW.IDFIELD "
                  "AND IDCONTACT > 0;\n" + post("CONTACTFIELD", "CONTACTDATEFIELD")))
    t.append(trig("CONTACTFIELDS_AD0", "CONTACTFIELDS", AD,
                  delete_where("CONTACTFIELDUSERDATA", "IDFIELD = OLD.IDFIELD")
                  + delete_where("FIELDEDITVIEW", "IDFIELD = OLD.IDFIELD AND IDTABLE IN (0, 1)")
                  + delete_where("TASKEDITVIEW", "IDFIELD = OLD.IDFIELD AND IDCONTACT > 0")
                  + post("CONTACTFIELD", "CONTACTDATEFIELD")))

    # Contacts
    t.append(trig("CONTACTS_BI0", "CONTACTS", BI, stamp_insert() + post("CONTACT")))
    t.append(trig("CONTACTS_BU0", "CONTACTS", BU, bu_content("CONTACTS")
                  + "  IF (NEW.STATUS IS DISTINCT FROM OLD.STATUS) THEN\n"
                    "    UPDATE TASKEDITVIEW SET STATUS = NEW.STATUS WHERE IDCONTACT = NEW.IDCONTACT "
                    "AND STATUS <> NEW.STATUS;\n" + post("CONTACT")))
    t.append(history("CONTACTS_AU1", "CONTACTS", "HISTCONTACTS", "IDCONTACT"))
    t.append(bd_item("CONTACTS_BD0", "CONTACTS", "IDCONTACT"))
    t.append(trig("CONTACTS_AD0", "CONTACTS", AD,
                  delete_where("ASSIGNEES", "IDCONTACT = OLD.IDCONTACT")
                  + delete_where("HISTCONTACTS", "IDCONTACT = OLD.IDCONTACT")
                  + delete_where("INDICES", "IDITEM = OLD.IDCONTACT")
                  + delete_where("LINKS", "IDITEM = OLD.IDCONTACT")
                  + delete_where("TASKEDITVIEW", "IDCONTACT = OLD.IDCONTACT") + post("CONTACT")))

    # Groups
    t.append(trig("GROUPS_BI0", "GROUPS", BI, stamp_insert() + parent_check("GROUPHASPARENT", "GROUPEDITVIEW",
                                                                           "IDCONTACT")))
    t.append(trig("GROUPS_AI0", "GROUPS", AI, gain("GROUPEDITVIEW", "IDCONTACT", "NEW.IDPARENT", with_write=False)
                  + post("GROUP")))
    t.append(trig("GROUPS_BU0", "GROUPS", BU,
                  bu_content("GROUPS") + "  IF (NEW.IDPARENT IS DISTINCT FROM OLD.IDPARENT) THEN\n  BEGIN\n"
                  + indent(parent_check("GROUPHASPARENT", "GROUPEDITVIEW", "IDCONTACT")
                  + subtree_rights("SELECTSUBGROUPS", "GROUPS", "IDCONTACT")) + "  END\n"
                  + trash_children("GROUPEDITVIEW", "IDPARENT", "IDCONTACT", "IDCONTACT") + post("GROUP"),
                  declare=WA_ED))
    t.append(trig("GROUPS_AU0", "GROUPS", AU, gain("GROUPEDITVIEW", "IDCONTACT", "NEW.IDPARENT")
                  + shrink("GROUPEDITVIEW", "IDPARENT", "IDCONTACT", " AND IDCONTACT <> NEW.IDCONTACT")))
    t.append(history("GROUPS_AU1", "GROUPS", "HISTGROUPS", "IDCONTACT"))
    t.append(bd_item("GROUPS_BD0", "GROUPS", "IDCONTACT"))
    t.append(trig("GROUPS_AD0", "GROUPS", AD,
                  delete_where("ASSIGNEES", "IDTASK = OLD.IDCONTACT")
                  + delete_where("FIELDEDITVIEW", "IDPARENT = OLD.IDCONTACT AND IDTABLE IN (0, 1)")
                  + children_gone("GROUPEDITVIEW", "IDPARENT = OLD.IDCONTACT AND IDCONTACT <> OLD.IDCONTACT")
                  + delete_where("GROUPUSERDATA", "IDCONTACT = OLD.IDCONTACT")
                  + delete_where("HISTGROUPS", "IDCONTACT = OLD.IDCONTACT")
                  + delete_where("INDICES", "IDITEM = OLD.IDCONTACT OR IDPARENT = OLD.IDCONTACT")
                  + delete_where("LINKS", "IDITEM = OLD.IDCONTACT")
                  + delete_where("VIEWPARAMVIEW", "IDPARENT = OLD.IDCONTACT") + post("GROUP")))

    t.append(trig("HISTNOTES_AD0", "HISTNOTES", AD, delete_where("HISTNOTETABS", "IDNOTEHISTORY = OLD.IDHISTORY")))

    # Mail
    t.append(trig("MAILACCOUNTS_BD0", "MAILACCOUNTS", BD,
                  "  -- Account 1 is the built-in account of every database.\n"
                  "  IF (OLD.IDACCOUNT > 1) THEN\n  "
                  + delete_where("GROUPEDITVIEW", "IDACCOUNT = OLD.IDACCOUNT").lstrip()
                  + delete_where("MAILFOLDERVIEW", "IDACCOUNT = OLD.IDACCOUNT")
                  + delete_where("RECEIVEDMESSAGEVIEW", "IDACCOUNT = OLD.IDACCOUNT")))
    t.append(trig("MAILACCOUNTS_AD0", "MAILACCOUNTS", AD,
                  delete_where("MAILACCOUNTVIEW", "IDACCOUNT = OLD.IDACCOUNT")
                  + delete_where("MAILIDENTITIES", "IDACCOUNT = OLD.IDACCOUNT AND IDUSER = OLD.IDUSER")))
    t.append(trig("MAILFOLDERS_BI0", "MAILFOLDERS", BI, set_user()
                  + "  IF (NOT EXISTS (SELECT 1 FROM MAILACCOUNTVIEW A WHERE A.IDACCOUNT = NEW.IDACCOUNT)) THEN\n"
                    "    EXCEPTION NOMAILACCOUNT;\n"
                  + "  IF (NEW.IDPARENT IS NOT NULL AND NEW.IDPARENT <> 0) THEN\n"
                    "    IF ((SELECT HASPARENT FROM MAILFOLDERHASPARENT(NEW.IDFOLDER, NEW.IDPARENT)) = 1) THEN\n"
                    "      NEW.IDPARENT = 0;\n"))
    t.append(trig("MAILFOLDERS_AI0", "MAILFOLDERS", AI,
                  "  IF (NEW.IDPARENT <> 0) THEN\n"
                  "    UPDATE MAILFOLDERVIEW SET NOINFERIORS = 0 WHERE IDFOLDER = NEW.IDPARENT AND NOINFERIORS <> 0;\n"))
    t.append(trig("MAILFOLDERS_BU0", "MAILFOLDERS", BU,
                  "  IF (NEW.IDACCOUNT IS DISTINCT FROM OLD.IDACCOUNT AND NOT EXISTS (SELECT 1 FROM MAILACCOUNTVIEW A "
                  "WHERE A.IDACCOUNT = NEW.IDACCOUNT)) THEN\n    EXCEPTION NOMAILACCOUNT;\n"
                  "  IF (NEW.IDPARENT IS DISTINCT FROM OLD.IDPARENT AND NEW.IDPARENT <> 0) THEN\n"
                  "    IF ((SELECT HASPARENT FROM MAILFOLDERHASPARENT(NEW.IDFOLDER, NEW.IDPARENT)) = 1) THEN\n"
                  "      NEW.IDPARENT = 0;\n"))
    t.append(trig("MAILFOLDERS_AU0", "MAILFOLDERS", AU,
                  "  IF (NEW.IDACCOUNT IS DISTINCT FROM OLD.IDACCOUNT) THEN\n  BEGIN\n"
                  "    UPDATE MAILFOLDERVIEW SET IDACCOUNT = NEW.IDACCOUNT WHERE IDPARENT = NEW.IDFOLDER "
                  "AND IDFOLDER <> NEW.IDFOLDER AND IDACCOUNT <> NEW.IDACCOUNT;\n"
                  "    UPDATE MESSAGEVIEW SET IDACCOUNT = NEW.IDACCOUNT WHERE IDFOLDER = NEW.IDFOLDER;\n  END\n"
                  "  -- A folder that changes its kind of server sync forgets the old mapping.\n"
                  "  IF (NEW.SYNCTYPE IS DISTINCT FROM OLD.SYNCTYPE) THEN\n  BEGIN\n"
                  "    DELETE FROM SYNCINFOVIEW WHERE IDLOCALRECORD = NEW.IDFOLDER;\n"
                  "    DELETE FROM SYNCINFOVIEW WHERE IDLOCALRECORD IN (SELECT IDMESSAGE FROM MESSAGEVIEW "
                  "WHERE IDFOLDER = NEW.IDFOLDER);\n  END\n"
                  "  -- A folder that stops following its server keeps no copies of the server's messages, and\n"
                  "  -- neither do its subfolders.\n"
                  "  IF (NEW.SYNCTYPE < 0 AND (OLD.SYNCTYPE IS NULL OR OLD.SYNCTYPE >= 0)) THEN\n  BEGIN\n"
                  "    UPDATE MAILFOLDERVIEW SET SYNCTYPE = -1 WHERE IDPARENT = NEW.IDFOLDER AND IDFOLDER <> NEW.IDFOLDER "
                  "AND SYNCTYPE IS DISTINCT FROM -1;\n"
                  "    DELETE FROM MESSAGEVIEW WHERE IDFOLDER = NEW.IDFOLDER;\n  END\n"))
    t.append(trig("MAILFOLDERS_AD0", "MAILFOLDERS", AD,
                  "  UPDATE MAILRULEACTIONVIEW SET IDFOLDER = 0 WHERE IDFOLDER = OLD.IDFOLDER;\n"
                  + delete_where("FIELDEDITVIEW", "IDPARENT = OLD.IDFOLDER AND IDTABLE = 7")
                  + delete_where("INDICES", "IDITEM = OLD.IDFOLDER")
                  + delete_where("MAILFOLDERVIEW", "IDPARENT = OLD.IDFOLDER AND IDFOLDER <> OLD.IDFOLDER")
                  + delete_where("SYNCINFOVIEW", "IDLOCALRECORD IN (SELECT IDMESSAGE FROM MESSAGEVIEW "
                                                 "WHERE IDFOLDER = OLD.IDFOLDER)")
                  + delete_where("MESSAGEVIEW", "IDFOLDER = OLD.IDFOLDER")
                  + delete_where("SYNCINFOVIEW", "IDLOCALRECORD = OLD.IDFOLDER")
                  + delete_where("VIEWPARAMVIEW", "IDPARENT = OLD.IDFOLDER")))
    t.append(trig("MAILIDENTITIES_BD0", "MAILIDENTITIES", BD,
                  delete_where("ATTACHMENTS", "IDPARENT = OLD.IDIDENTITY")))
    t.append(trig("MESSAGES_BI0", "MESSAGES", BI, set_user()
                  + "  IF (NOT EXISTS (SELECT 1 FROM MAILFOLDERVIEW F WHERE F.IDFOLDER = NEW.IDFOLDER)) THEN\n"
                    "    EXCEPTION NOMAILFOLDER;\n"))
    t.append(trig("MESSAGES_BU0", "MESSAGES", BU,
                  "  IF (NEW.IDFOLDER IS DISTINCT FROM OLD.IDFOLDER) THEN\n  BEGIN\n"
                  "    IF (NOT EXISTS (SELECT 1 FROM MAILFOLDERVIEW F WHERE F.IDFOLDER = NEW.IDFOLDER)) THEN\n"
                  "      EXCEPTION NOMAILFOLDER;\n"
                  "    DELETE FROM INDICES WHERE IDITEM = NEW.IDMESSAGE;\n  END\n"
                  "  IF (NEW.IDPARENT IS DISTINCT FROM OLD.IDPARENT AND NEW.IDPARENT > 0) THEN\n"
                  "    IF ((SELECT HASPARENT FROM MESSAGEHASPARENT(NEW.IDMESSAGE, NEW.IDPARENT)) = 1) THEN\n"
                  "      NEW.IDPARENT = 0;\n"))
    t.append(trig("MESSAGES_BD0", "MESSAGES", BD,
                  delete_where("ATTACHMENTS", "IDPARENT = OLD.IDMESSAGE")
                  + delete_where("INDICES", "IDITEM = OLD.IDMESSAGE")
                  + delete_where("MESSAGEEMAILVIEW", "IDMESSAGE = OLD.IDMESSAGE")
                  + delete_where("MESSAGESTRANS", "IDMESSAGE = OLD.IDMESSAGE")))
    t.append(trig("MAILRULES_BD0", "MAILRULES", BD,
                  delete_where("MAILRULEACTIONVIEW", "IDRULE = OLD.IDRULE")
                  + delete_where("MAILRULECONDITIONVIEW", "IDRULE = OLD.IDRULE")))

    # Notes
    t.append(trig("NOTES_BI0", "NOTES", BI, stamp_insert()
                  + "  IF (NOT EXISTS (SELECT 1 FROM NOTETREEEDITVIEW T WHERE T.IDNOTETREE = NEW.IDNOTETREE)) THEN\n"
                    "    EXCEPTION NONOTETREE;\n"
                  + parent_check("NOTEHASPARENT", "NOTEEDITVIEW", "IDNOTE")))
    t.append(trig("NOTES_AI0", "NOTES", AI, gain("NOTEEDITVIEW", "IDNOTE", "NEW.IDPARENT", with_write=False)
                  + gain("NOTETREEEDITVIEW", "IDNOTETREE", "NEW.IDNOTETREE", with_write=False) + post("NOTE")))
    t.append(trig("NOTES_BU0", "NOTES", BU,
                  bu_content("NOTES") + "  IF (NEW.IDPARENT IS DISTINCT FROM OLD.IDPARENT) THEN\n  BEGIN\n"
                  + indent(parent_check("NOTEHASPARENT", "NOTEEDITVIEW", "IDNOTE")
                  + subtree_rights("SELECTSUBNOTES", "NOTES", "IDNOTE")) + "  END\n"
                  # Child notes are trashed by whoever trashes the parent, or kept on purpose; the tabs
                  # are part of the note.
                  + trash_children("NOTETABEDITVIEW", "IDNOTE", "IDNOTE") + post("NOTE"), declare=WA_ED))
    t.append(trig("NOTES_AU0", "NOTES", AU, gain("NOTEEDITVIEW", "IDNOTE", "NEW.IDPARENT")
                  + gain("NOTETREEEDITVIEW", "IDNOTETREE", "NEW.IDNOTETREE")
                  + shrink("NOTEEDITVIEW", "IDPARENT", "IDNOTE", " AND IDNOTE <> NEW.IDNOTE")
                  + shrink("NOTETABEDITVIEW", "IDNOTE", "IDNOTE")
                  + "  IF (NEW.IDNOTETREE IS DISTINCT FROM OLD.IDNOTETREE) THEN\n"
                    "    UPDATE NOTEEDITVIEW SET IDNOTETREE = NEW.IDNOTETREE WHERE IDPARENT = NEW.IDNOTE "
                    "AND IDNOTE <> NEW.IDNOTE AND IDNOTETREE <> NEW.IDNOTETREE;\n"))
    t.append(history("NOTES_AU1", "NOTES", "HISTNOTES", "IDNOTE"))
    t.append(bd_item("NOTES_BD0", "NOTES", "IDNOTE", reminders=False))
    t.append(trig("NOTES_AD0", "NOTES", AD,
                  delete_where("HISTNOTES", "IDNOTE = OLD.IDNOTE")
                  + children_gone("NOTEEDITVIEW", "IDPARENT = OLD.IDNOTE AND IDNOTE <> OLD.IDNOTE")
                  + children_gone("NOTETABEDITVIEW", "IDNOTE = OLD.IDNOTE", live_parent_only=False)
                  + delete_where("NOTEUSERDATA", "IDNOTE = OLD.IDNOTE") + post("NOTE")))

    # Note tabs
    tab_note_rights = ("  FOR SELECT WRITEACCESS, IDEDITOR FROM NOTES WHERE IDNOTE = NEW.IDNOTE INTO :WA, :ED DO\n"
                       "    EXECUTE PROCEDURE EDITCHECK(:WA, :ED);\n")
    t.append(trig("NOTETABS_BI0", "NOTETABS", BI, stamp_insert()
                  + "  IF (NOT EXISTS (SELECT 1 FROM NOTEEDITVIEW N WHERE N.IDNOTE = NEW.IDNOTE)) THEN\n"
                    "    EXCEPTION NONOTE;\n" + tab_note_rights + post("NOTETAB"), declare=WA_ED))
    t.append(trig("NOTETABS_BU0", "NOTETABS", BU, bu_content("NOTETABS")
                  + "  IF (NEW.IDNOTE IS DISTINCT FROM OLD.IDNOTE) THEN\n"
                    "    IF (NOT EXISTS (SELECT 1 FROM NOTEEDITVIEW N WHERE N.IDNOTE = NEW.IDNOTE)) THEN\n"
                    "      EXCEPTION NONOTE;\n" + post("NOTETAB")))
    t.append(trig("NOTETABS_AU0", "NOTETABS", AU, gain("NOTEEDITVIEW", "IDNOTE", "NEW.IDNOTE")))
    hcols = [c for c in _hist_cols("HISTNOTETABS") if c not in ("IDHISTORY", "IDNOTEHISTORY")]
    note_hist = [c for c in _hist_cols("HISTNOTES") if c != "IDHISTORY"]
    t.append(trig("NOTETABS_AU1", "NOTETABS", AU,
                  "  IF (" + " OR ".join(f"NEW.{c} IS DISTINCT FROM OLD.{c}" for c in hcols
                                        if c not in ("LASTCHANGED", "IDEDITOR", "IDNOTETAB")) + ") THEN\n"
                  "  BEGIN\n    H = GEN_ID(GEN_HISTORY_ID, 1);\n"
                  f"    INSERT INTO HISTNOTES (IDHISTORY, {', '.join(note_hist)})\n"
                  f"      SELECT :H, {', '.join('CURRENT_TIMESTAMP' if c == 'LASTCHANGED' else 'N.' + c for c in note_hist)}"
                  " FROM NOTES N WHERE N.IDNOTE = OLD.IDNOTE;\n"
                  f"    INSERT INTO HISTNOTETABS (IDNOTEHISTORY, {', '.join(hcols)})\n"
                  f"      VALUES (:H, {', '.join('CURRENT_TIMESTAMP' if c == 'LASTCHANGED' else 'OLD.' + c for c in hcols)});\n"
                  "  END\n", position=1, declare=("H INTEGER",)))
    t.append(container_bd("NOTETABS_BD0", "NOTETABS"))
    t.append(trig("NOTETABS_AD0", "NOTETABS", AD,
                  delete_where("ANCHORS", "IDPARENT = OLD.IDNOTETAB") + delete_where("LINKS", "IDITEM = OLD.IDNOTETAB")
                  + delete_where("NOTETABUSERDATA", "IDNOTETAB = OLD.IDNOTETAB") + post("NOTETAB")))

    # Containers: note trees and to-do lists
    for tb, key, child_view, fk, table_no, ev, ud in [
            ("NOTETREES", "IDNOTETREE", "NOTEEDITVIEW", "IDNOTETREE", 2, "NOTETREE", "NOTETREEUSERDATA"),
            ("TODOLISTS", "IDTODOLIST", "TODOEDITVIEW", "IDLIST", 4, "TODOLIST", "TODOLISTUSERDATA")]:
        t.append(trig(f"{tb}_BI0", tb, BI, set_user("IDEDITOR") + post(ev)))
        t.append(trig(f"{tb}_BU0", tb, BU, bu_content(tb) + post(ev)))
        t.append(trig(f"{tb}_AU0", tb, AU, shrink(child_view, fk, key)))
        t.append(container_bd(f"{tb}_BD0", tb))
        t.append(trig(f"{tb}_AD0", tb, AD,
                      delete_where("FIELDEDITVIEW", f"IDPARENT = OLD.{key} AND IDTABLE = {table_no}")
                      + delete_where(child_view, f"{fk} = OLD.{key}")
                      + delete_where(ud, f"{key} = OLD.{key}")
                      + delete_where("VIEWPARAMVIEW", f"IDPARENT = OLD.{key}") + post(ev)))

    # Field definitions of password entries and tasks
    t += events("PASSENTRYFIELDS", "PASSENTRYFIELDS", "PASSENTRYFIELD",
                extra_ad=delete_where("FIELDEDITVIEW", "IDFIELD = OLD.IDFIELD AND IDTABLE IN (10, 11)")
                + delete_where("PASSENTRYFIELDUSERDATA", "IDFIELD = OLD.IDFIELD"))
    t += events("TASKFIELDS", "TASKFIELDS", "TASKFIELD",
                extra_ad=delete_where("FIELDEDITVIEW", "IDFIELD = OLD.IDFIELD AND IDTABLE IN (3, 4)")
                + delete_where("TASKFIELDUSERDATA", "IDFIELD = OLD.IDFIELD"))
    t += events("TAGCOLORS", "TAGCOLORS", "TAGCOLORS")

    # Password entries and groups
    t.append(trig("PASSENTRIES_BI0", "PASSENTRIES", BI, stamp_insert() + post("PASSENTRY")))
    t.append(trig("PASSENTRIES_BU0", "PASSENTRIES", BU, bu_content("PASSENTRIES") + post("PASSENTRY")))
    t.append(history("PASSENTRIES_AU1", "PASSENTRIES", "HISTPASSENTRIES", "IDPASSENTRY"))
    t.append(bd_item("PASSENTRIES_BD0", "PASSENTRIES", "IDPASSENTRY", reminders=False))
    t.append(trig("PASSENTRIES_AD0", "PASSENTRIES", AD,
                  delete_where("ASSIGNEES", "IDCONTACT = OLD.IDPASSENTRY")
                  + delete_where("HISTPASSENTRIES", "IDPASSENTRY = OLD.IDPASSENTRY")
                  + delete_where("INDICES", "IDITEM = OLD.IDPASSENTRY")
                  + delete_where("LINKS", "IDITEM = OLD.IDPASSENTRY")
                  + delete_where("PASSENTRYUSERDATA", "IDPASSENTRY = OLD.IDPASSENTRY") + post("PASSENTRY")))
    t.append(trig("PASSGROUPS_BI0", "PASSGROUPS", BI, stamp_insert()
                  + parent_check("PASSGROUPHASPARENT", "PASSGROUPEDITVIEW", "IDPASSGROUP")))
    t.append(trig("PASSGROUPS_AI0", "PASSGROUPS", AI,
                  gain("PASSGROUPEDITVIEW", "IDPASSGROUP", "NEW.IDPARENT", with_write=False) + post("PASSGROUP")))
    t.append(trig("PASSGROUPS_BU0", "PASSGROUPS", BU,
                  bu_content("PASSGROUPS") + "  IF (NEW.IDPARENT IS DISTINCT FROM OLD.IDPARENT) THEN\n  BEGIN\n"
                  + indent(parent_check("PASSGROUPHASPARENT", "PASSGROUPEDITVIEW", "IDPASSGROUP")
                  + subtree_rights("SELECTSUBPASSGROUPS", "PASSGROUPS", "IDPASSGROUP")) + "  END\n"
                  + trash_children("PASSGROUPEDITVIEW", "IDPARENT", "IDPASSGROUP", "IDPASSGROUP") + post("PASSGROUP"),
                  declare=WA_ED))
    t.append(trig("PASSGROUPS_AU0", "PASSGROUPS", AU, gain("PASSGROUPEDITVIEW", "IDPASSGROUP", "NEW.IDPARENT")
                  + shrink("PASSGROUPEDITVIEW", "IDPARENT", "IDPASSGROUP", " AND IDPASSGROUP <> NEW.IDPASSGROUP")))
    t.append(container_bd("PASSGROUPS_BD0", "PASSGROUPS"))
    t.append(trig("PASSGROUPS_AD0", "PASSGROUPS", AD,
                  delete_where("ASSIGNEES", "IDTASK = OLD.IDPASSGROUP")
                  + delete_where("FIELDEDITVIEW", "IDPARENT = OLD.IDPASSGROUP AND IDTABLE IN (10, 11)")
                  + delete_where("INDICES", "IDITEM = OLD.IDPASSGROUP OR IDPARENT = OLD.IDPASSGROUP")
                  + children_gone("PASSGROUPEDITVIEW", "IDPARENT = OLD.IDPASSGROUP AND IDPASSGROUP <> OLD.IDPASSGROUP")
                  + delete_where("PASSGROUPUSERDATA", "IDPASSGROUP = OLD.IDPASSGROUP")
                  + delete_where("VIEWPARAMVIEW", "IDPARENT = OLD.IDPASSGROUP") + post("PASSGROUP")))

    # Reminders
    # The owner's kind is the top byte of its identifier (tasks 3, to-dos 4,
    # contacts 0, groups 1); the reminder views select by it.
    t.append(trig("REMINDERS_BI0", "REMINDERS", BI,
                  "  IF (NEW.ITEMTYPE IS NULL) THEN NEW.ITEMTYPE = BIN_SHR(NEW.IDTASK, 56);\n" + post("REMINDER")))
    t.append(trig("REMINDERS_BU0", "REMINDERS", BU, owner_rights("OLD.IDTASK")
                  + "  IF (NEW.SHOWTIME IS DISTINCT FROM OLD.SHOWTIME) THEN\n  "
                  + delete_where("REMINDERUSERDATA", "IDREMINDER = OLD.IDREMINDER").lstrip() + post("REMINDER"),
                  declare=WA_ED))
    t.append(trig("REMINDERS_BD0", "REMINDERS", BD, owner_rights("OLD.IDTASK"), declare=WA_ED))
    t.append(trig("REMINDERS_AD0", "REMINDERS", AD,
                  delete_where("REMINDERUSERDATA", "IDREMINDER = OLD.IDREMINDER") + post("REMINDER")))
    t.append(trig("REMINDERUSERDATA_BI0", "REMINDERUSERDATA", BI, set_user() + post("REMINDER")))
    t.append(trig("REMINDERUSERDATA_AU0", "REMINDERUSERDATA", AU, post("REMINDER")))

    # Tasks
    t.append(trig("TASKS_BI0", "TASKS", BI, stamp_insert()
                  + "  IF (NOT EXISTS (SELECT 1 FROM CALENDAREDITVIEW C WHERE C.IDCALENDAR = NEW.CALENDAR)) THEN\n"
                    "    EXCEPTION NOCALENDAR;\n" + post("TASK")))
    t.append(trig("TASKS_AI0", "TASKS", AI, gain("CALENDAREDITVIEW", "IDCALENDAR", "NEW.CALENDAR", with_write=False)))
    t.append(trig("TASKS_BU0", "TASKS", BU, bu_content("TASKS") + post("TASK")))
    t.append(trig("TASKS_AU0", "TASKS", AU, gain("CALENDAREDITVIEW", "IDCALENDAR", "NEW.CALENDAR")
                  + "  IF (NEW.COMPLETION = 100 AND OLD.COMPLETION IS DISTINCT FROM 100) THEN\n  "
                  + delete_where("REMINDERS", "IDTASK = NEW.IDTASK").lstrip()))
    t.append(history("TASKS_AU1", "TASKS", "HISTTASKS", "IDTASK"))
    t.append(bd_item("TASKS_BD0", "TASKS", "IDTASK"))
    t.append(trig("TASKS_AD0", "TASKS", AD,
                  delete_where("HISTTASKS", "IDTASK = OLD.IDTASK") + delete_where("LINKS", "IDITEM = OLD.IDTASK")
                  + delete_where("REPEATINFO", "IDTASK = OLD.IDTASK")
                  # Only a series master has occurrences under it. Without the
                  # test every deleted task read the whole table through the
                  # view (IDPARENT has no index): removing n of N tasks cost
                  # n * N rows, hours for an archive run of a large database.
                  + "  IF (OLD.IDPARENT = OLD.IDTASK) THEN\n  "
                  + delete_where("TASKEDITVIEW", "IDPARENT = OLD.IDTASK AND IDTASK <> OLD.IDTASK").lstrip()
                  + delete_where("TASKUSERDATA", "IDTASK = OLD.IDTASK") + post("TASK")))

    # Sync threads keep an account of their own.
    t.append(trig("THREADS_BU0", "THREADS", BU,
                  "  IF (NEW.NAME IS DISTINCT FROM OLD.NAME AND NEW.IDTHREAD > 1) THEN\n"
                  "    UPDATE ACCOUNTS SET NAME = NEW.NAME, LASTCHANGED = CURRENT_TIMESTAMP "
                  "WHERE IDACCOUNT = NEW.IDTHREAD;\n"))
    t.append(trig("THREADS_AD0", "THREADS", AD,
                  "  IF (OLD.IDTHREAD > 1) THEN\n  " + delete_where("ACCOUNTS", "IDACCOUNT = OLD.IDTHREAD").lstrip()
                  + delete_where("INDICES", "IDITEM = OLD.IDTHREAD")))

    # To-dos
    t.append(trig("TODOS_BI0", "TODOS", BI, stamp_insert()
                  + "  IF (NOT EXISTS (SELECT 1 FROM TODOLISTEDITVIEW L WHERE L.IDTODOLIST = NEW.IDLIST)) THEN\n"
                    "    EXCEPTION NOTODOLIST;\n" + parent_check("TODOHASPARENT", "TODOEDITVIEW", "IDTODO")))
    t.append(todos_ai0())
    t.append(trig("TODOS_BU0", "TODOS", BU,
                  bu_content("TODOS") + "  IF (NEW.IDPARENT IS DISTINCT FROM OLD.IDPARENT) THEN\n  BEGIN\n"
                  + indent(parent_check("TODOHASPARENT", "TODOEDITVIEW", "IDTODO")
                  + subtree_rights("SELECTSUBTODOS", "TODOS", "IDTODO")) + "  END\n"
                  + trash_children("TODOEDITVIEW", "IDPARENT", "IDTODO", "IDTODO") + post("TODO", "TASK"),
                  declare=WA_ED))
    t.append(todos_au0())
    t.append(history("TODOS_AU1", "TODOS", "HISTTODOS", "IDTODO"))
    t.append(bd_item("TODOS_BD0", "TODOS", "IDTODO"))
    t.append(trig("TODOS_AD0", "TODOS", AD,
                  delete_where("ASSIGNEES", "IDTASK = OLD.IDTODO") + delete_where("HISTTODOS", "IDTODO = OLD.IDTODO")
                  + delete_where("LINKS", "IDITEM = OLD.IDTODO") + delete_where("REPEATINFO", "IDTASK = OLD.IDTODO")
                  + children_gone("TODOEDITVIEW", "IDPARENT = OLD.IDTODO AND IDTODO <> OLD.IDTODO")
                  + delete_where("TODOUSERDATA", "IDTODO = OLD.IDTODO") + post("TODO", "TASK")))
    return [x for x in t if x]


def _hist_cols(table):
    from triggers import columns
    return columns(table)


def trigger_names():
    import re
    return [re.match(r"CREATE OR ALTER TRIGGER (\w+)", s).group(1) for s in all_triggers()]
