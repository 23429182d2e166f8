// "qelmarch password": setting, changing and removing the content password
// of a database from a script.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/clitest.h"
#include "crypto/content_cipher.h"
#include "db/tdb.h"
#include "support/freshdb.h"

namespace qelm {
namespace {
using test::CommandLineTest;
using test::MakeFreshDatabase;
using test::TResult;

class PasswordCommandTest : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    FFile = FDir.File("data.qelm");
    MakeFreshDatabase(FFile);
    test::ExecAsSysdba(FFile, "insert into Categories (idCategory,LastChanged,Name,Color,CategoryIndex) "
                              "values(99,'1.1.2024','Private matters',1,99)");
  }

  TResult Password(const std::vector<std::string>& options, const std::string& current,
                   const std::string& next) {
    FEnv["QELM_DB_PASSWORD"] = current;
    FEnv["QELM_DB_PASSWORD_NEW"] = next;
    std::vector<std::string> args{"password", "--json"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(FFile);
    return Run(args);
  }

  // The stored check value and algorithm, and the category name as read
  // with password (and algorithm).
  void ExpectProtection(const std::string& password, int algorithm) {
    TDB db;
    db.DBParams().SetValue("User_Name", "SYSDBA");
    db.DBParams().SetValue("Password", "x");
    db.Open(FFile);
    EXPECT_EQ(db.ReadFieldAsInt64("select PasswordHash from DBParams"), PasswordHash64(password));
    if (!password.empty()) {
      EXPECT_EQ(db.ReadFieldAsInteger("select CryptoAlg from DBParams"), algorithm);
      EXPECT_NE(db.ReadFieldAsString("select Name from Categories where idCategory=99"), "Private matters");
    }
    db.SetPassword(password, algorithm);
    EXPECT_EQ(db.ReadFieldAsString("select Name from Categories where idCategory=99"), "Private matters");
    db.Close();
  }

  std::string FFile;
};

TEST_F(PasswordCommandTest, SetChangeAndRemove) {
  TResult r = Password({"--algorithm", "Twofish_256"}, "", "first secret");
  ASSERT_EQ(r.Code, 0) << r.Err;
  auto report = nlohmann::json::parse(r.Out);
  EXPECT_EQ(report["action"], "set");
  EXPECT_EQ(report["algorithm"], "Twofish_256");
  EXPECT_EQ(report["algorithmNumber"], craTwofish_256);
  ExpectProtection("first secret", craTwofish_256);

  // Without --algorithm a change keeps the cipher.
  r = Password({}, "first secret", "second");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(nlohmann::json::parse(r.Out)["action"], "changed");
  ExpectProtection("second", craTwofish_256);

  r = Password({"--algorithm", "2"}, "second", "third");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(nlohmann::json::parse(r.Out)["algorithm"], "DES_Single");
  ExpectProtection("third", craDES_Single);

  r = Password({"--remove"}, "third", "");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(nlohmann::json::parse(r.Out)["action"], "removed");
  ExpectProtection("", craRijndael_128);
  // No password and nothing to remove.
  r = Password({"--remove"}, "", "");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(nlohmann::json::parse(r.Out)["action"], "none");
  // The secrets never show in what the program prints.
  EXPECT_EQ(r.Out.find("third"), std::string::npos);
}

TEST_F(PasswordCommandTest, RefusalsChangeNothing) {
  ASSERT_EQ(Password({"--algorithm", "craRijndael_256"}, "", "right").Code, 0);
  struct TCase {
    std::vector<std::string> Options;
    std::string Current, Next;
    int Code;
    const char* Message;
  } cases[] = {
      {{}, "wrong", "new", 1, "QELM_DB_PASSWORD does not open"},
      {{}, "", "new", 1, "QELM_DB_PASSWORD or run on a terminal"},
      {{}, "right", "", 1, "QELM_DB_PASSWORD_NEW or run on a terminal"},
      {{}, "right", "\xE5\xAF\x86", 1, "code page"},
      {{"--algorithm", "Enigma"}, "right", "new", 2, "is not a cipher"},
      {{"--algorithm", "8"}, "right", "new", 2, "is not a cipher"},
      {{"--remove", "--algorithm", "0"}, "right", "", 2, "--remove takes no --algorithm"},
      {{"--new-password", "x"}, "right", "", 2, "QELM_DB_PASSWORD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    TResult r = Password(c.Options, c.Current, c.Next);
    EXPECT_EQ(r.Code, c.Code) << r.Err;
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("right"), std::string::npos) << r.Err;
    ExpectProtection("right", craRijndael_256);
  }
}

}  // namespace
}  // namespace qelm
