update Contacts set idEditor=1 where idEditor=
update Groups set idEditor=1 where idEditor=
update Notes set idEditor=1 where idEditor=
update NoteTabs set idEditor=1 where idEditor=
update NoteTrees set idEditor=1 where idEditor=
update PassEntries set idEditor=1 where idEditor=
update PassGroups set idEditor=1 where idEditor=
update Tasks set idEditor=1 where idEditor=
update ToDos set idEditor=1 where idEditor=
update ToDoLists set idEditor=1 where idEditor=
delete from ContactFieldUserData where idUser=
delete from Fields where idUser=
delete from GroupUserData where idUser=
delete from MailAccounts where idUser=
delete from MailRules where idUser=
delete from NoteUserData where idUser=
delete from NoteTabUserData where idUser=
delete from NoteTreeUserData where idUser=
delete from Params where idUser=
delete from PassEntryFieldUserData where idUser=
delete from PassEntryUserData where idUser=
delete from PassGroupUserData where idUser=
delete from PGPKeys where idUser=
delete from ReminderUserData where idUser=
delete from SyncInfo where idUser=
delete from TaskFieldUserData where idUser=
delete from Templates where idUser=
delete from Threads where idUser=
delete from ToDoUserData where idUser=
delete from ToDoListUserData where idUser=
delete from Users where idUser=
delete from ViewParams where idUser=
