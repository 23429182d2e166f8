#include "base/privatedir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/testenv.h"

namespace qelm {
namespace {
namespace fs = std::filesystem;

// Only a real folder of this user that no one else may write to counts as
// private; a folder that is missing is made so.
TEST(PrivateFolderTest, OnlyAFolderOfOurOwnIsPrivate) {
  test::TTempDir dir;
  const std::string made = dir.File("made");
  EXPECT_EQ(FolderState(made), TFolderState::Missing);
  EXPECT_TRUE(EnsurePrivateFolder(made));
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);

  struct TCase {
    const char* Name;
    fs::perms Rights;
    bool Private;
  } cases[] = {
      {"own", fs::perms::owner_all, true},
      {"readable", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read | fs::perms::others_exec,
       true},
      {"group-writable", fs::perms::owner_all | fs::perms::group_write, false},
      {"world-writable", fs::perms::all, false},
      {"sticky-tmp-like", fs::perms::all | fs::perms::sticky_bit, false},
  };
  for (const auto& c : cases) {
    const std::string path = dir.File(c.Name);
    fs::create_directory(path);
    fs::permissions(path, c.Rights);
    EXPECT_EQ(EnsurePrivateFolder(path), c.Private) << c.Name;
    // An existing folder keeps its rights.
    EXPECT_EQ(fs::status(path).permissions() & (fs::perms::all | fs::perms::sticky_bit), c.Rights) << c.Name;
  }

  // A link to a private folder is not that folder; nor is a file.
  fs::create_directory_symlink(made, dir.File("link"));
  EXPECT_FALSE(EnsurePrivateFolder(dir.File("link")));
  std::ofstream(dir.File("file")) << "x";
  EXPECT_FALSE(EnsurePrivateFolder(dir.File("file")));

  // A folder another user made (root may hand it over to test this).
  if (geteuid() == 0) {
    const std::string theirs = dir.File("theirs");
    fs::create_directory(theirs);
    fs::permissions(theirs, fs::perms::owner_all);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(EnsurePrivateFolder(theirs));
  }
}

TEST(PrivateFolderTest, TemporaryFoldersAreNewAndPrivate) {
  test::TTempDir dir;
  const std::string a = MakePrivateTempFolder(dir.File("links-"));
  const std::string b = MakePrivateTempFolder(dir.File("links-"));
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with(dir.File("links-")));
  EXPECT_EQ(FolderState(a), TFolderState::Private);
  EXPECT_TRUE(MakePrivateTempFolder(dir.File("no/such/folder/x-")).empty());
}

}  // namespace
}  // namespace qelm
