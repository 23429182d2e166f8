/*
 * Checks how a database argument is split into a local file, or a server host, port and path, and
 * how the database layer gets an equivalent connection string. Bad names must be usage errors. For
 * a server database, PrepareDatabase takes the login from the User field and the password from
 * QELM_PASSWORD and stores both in the globals ServerLogin and ServerPassword, which the test
 * clears at its end.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "env/params.h"
#include "cli/cli.h"
#include "db/tdb.h"
#include "support/scopedenv.h"

namespace qelm {
namespace {

TEST(DatabaseSpecTest, LocalFilesAndServerPaths) {
  struct TCase {
    const char* Text;
    bool OnServer;
    const char* Host;
    int Port;
    const char* Path;
  } cases[] = {
      {"/data/Main.qelm", false, "", 0, "/data/Main.qelm"},
      {"Main.qelm", false, "", 0, "Main.qelm"},
      {"./odd:name.qelm", false, "", 0, "./odd:name.qelm"},
      {"my file:x.qelm", false, "", 0, "my file:x.qelm"},
      {"dbserver:/srv/qelm/Main.qelm", true, "dbserver", 0, "/srv/qelm/Main.qelm"},
      {"dbserver:C:\\Data\\Main.qelm", true, "dbserver", 0, "C:\\Data\\Main.qelm"},
      {"127.0.0.1/3051:/srv/Main.qelm", true, "127.0.0.1", 3051, "/srv/Main.qelm"},
      {"[::1]/3050:/srv/Main.qelm", true, "[::1]", 3050, "/srv/Main.qelm"},
      {"db-2.example.org:Main", true, "db-2.example.org", 0, "Main"},
  };
  // Port 0 stands for no port given. The local names with a colon show that a colon alone does not
  // make a server name.
  for (const auto& c : cases) {
    TDatabaseSpec spec = ParseDatabaseSpec(c.Text);
    EXPECT_EQ(spec.OnServer, c.OnServer) << c.Text;
    EXPECT_EQ(spec.Host, c.Host) << c.Text;
    EXPECT_EQ(spec.Port, c.Port) << c.Text;
    EXPECT_EQ(spec.Path, c.Path) << c.Text;
    // What the database layer opens is the same database: a local file with
    // a colon is handed over absolute, or it would read as a server.
    std::string connection = spec.ConnectionString();
    if (!c.OnServer) {
      // Whatever connection string a local file gets, ExtractDBServer must find no server in it.
      EXPECT_EQ(ExtractDBServer(connection), "") << c.Text;
    }
    if (c.OnServer || std::string(c.Text).find(':') == std::string::npos) {
      EXPECT_EQ(connection, c.Text) << c.Text;
    } else {
      // A local name with a colon is made absolute against the working directory. For example,
      // "./odd:name.qelm" becomes <cwd>/odd:name.qelm once lexically_normal drops the "./".
      EXPECT_EQ(connection, (std::filesystem::current_path() / c.Text).lexically_normal().string()) << c.Text;
    }
  }
}

TEST(DatabaseSpecTest, BadNamesAreUsageErrors) {
  // The bad names are: empty text, port 0, a port above 65535, a port that is not a number or is
  // empty, a server with no path, and a host with a space.
  for (const char* text : {"", "host/0:/x", "host/65536:/x", "host/abc:/x", "host/:/x", "dbserver:", "bad host/3050:/x"})
    EXPECT_THROW(ParseDatabaseSpec(text), EUsageError) << text;
}

TEST(DatabaseSpecTest, TheServerSignInComesFromUserAndEnvironment) {
  test::TScopedEnv password("QELM_PASSWORD", "s3cret");
  TCommandContext context;
  context.User = "anna";
  TDatabaseSpec spec = context.PrepareDatabase("dbserver/3050:/srv/Main.qelm");
  EXPECT_TRUE(spec.OnServer);
  EXPECT_EQ(ServerLogin, "anna");
  EXPECT_EQ(ServerPassword, "s3cret");
  // Naming a user for a local file is a usage error.
  EXPECT_THROW(context.PrepareDatabase("/data/local.qelm"), EUsageError);
  context.User.clear();
  // A server database without a user is a usage error as well.
  EXPECT_THROW(context.PrepareDatabase("dbserver:/srv/Main.qelm"), EUsageError);
  EXPECT_FALSE(context.PrepareDatabase("/data/local.qelm").OnServer);
  // The globals are cleared so that later tests do not inherit this sign-in.
  ServerLogin.clear();
  ServerPassword.clear();
}

}  // namespace
}  // namespace qelm
