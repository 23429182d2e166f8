// The schema on a real server: an ordinary user signs in with a password and
// works only through the rights the program grants.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/errors.h"
#include "db/schemafixture.h"

namespace qelm {
namespace {

TEST(SchemaServerTest, AnOrdinaryUserWorksThroughTheGrantedViews) {
  QELM_REQUIRE_SERVER();
  const test::TTestServer& server = *test::TestServer();
  std::error_code ec;
  // Removes a database left by an earlier run; the error_code overload turns a missing file into
  // no error.
  std::filesystem::remove(server.Dir + "/rights.qelm", ec);
  auto admin = std::make_unique<TDB>();
  admin->DBParams().SetValue("User_Name", "SYSDBA");
  admin->DBParams().SetValue("Password", server.SysdbaPassword);
  admin->SetDatabaseName(server.DatabasePath("rights.qelm"));
  admin->DB().Create("SYSDBA", server.SysdbaPassword, 4096);
  admin->StartTransaction(1);
  admin->ExecSQLStrings(1, test::SchemaScript("NewDBScript"), true, false);
  admin->CommitTransaction(1);
  // The ordinary user gets the access bit 2, which the rows the user inserts below carry in
  // ReadAccess and WriteAccess.
  test::AddOrdinaryUser(*admin, server.User, 2);
  // The calendar is open to all bits (-1), while task 1 carries only bit 1, so the ordinary user
  // can neither see nor change it.
  admin->ExecSQLStrings(1,
                        "insert into Calendars (idCalendar,idAccount,ReadAccess,WriteAccess,LastChanged) "
                        "values(10,1,-1,-1,'1.1.1');"
                        "insert into Tasks (idTask,ReadAccess,WriteAccess,Title,Calendar) values(1,1,1,'admin only',10)",
                        false, false);

  TDB user;
  user.DBParams().SetValue("User_Name", server.User);
  user.DBParams().SetValue("Password", server.UserPassword);
  user.Open(server.DatabasePath("rights.qelm"));
  // Every statement goes through a view, and the Status=1 update puts task 2 in the trash.
  user.ExecSQLStrings(1,
                      "insert into TaskEditView (idTask,ReadAccess,WriteAccess,Title,Calendar) values(2,2,2,'mine',10);"
                      "insert into TaskUserDataView (idTask,TaskIndex) values(2,0);"
                      "update TaskEditView set Status=1 where idTask=2",
                      false, false);
  // The count is 1: task 2, which stays visible to its editor though trashed, while task 1 lacks
  // the user's bit.
  EXPECT_EQ(user.ReadFieldAsInteger("select count(*) from TaskEditView"), 1);
  // The trashed task 2 is the only row of the user's trash.
  EXPECT_EQ(user.ReadFieldAsInteger("select idItem from TrashView"), 2);
  EXPECT_EQ(user.ReadFieldAsInteger("select TaskIndex from TaskFullView where idTask=2"), 0);
  // The connect trigger registered the attachment under the user's name.
  EXPECT_EQ(user.ReadFieldAsInteger("select count(*) from Connections where UserName=CURRENT_USER"), 1);
  // Writing the Tasks table directly is refused even for a row the user could name, because the
  // user works only through the granted views.
  EXPECT_THROW(user.ExecSQLStrings(1, "update Tasks set Title='x' where idTask=1", false, false), EDatabaseError);
}

}  // namespace
}  // namespace qelm
