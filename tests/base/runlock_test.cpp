// The run lock: one holder at a time, named to the others; and the folder
// of the locks, which must be the user's own.
#include "base/runlock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/errors.h"
#include "support/scopedenv.h"
#include "support/testenv.h"

namespace qelm {
namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RunLockTest, OneHolderAtATimeNamedToTheOthers) {
  test::TTempDir dir;
  const std::string file = dir.File("pair.lock");
  TRunLock first, second;
  pid_t holder = -1;
  ASSERT_TRUE(first.TryAcquire(file, holder));
  EXPECT_EQ(holder, 0);
  EXPECT_EQ(Read(file), std::to_string(getpid()) + "\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Another holder (here: another open of the file) is refused and told
  // who holds it.
  EXPECT_FALSE(second.TryAcquire(file, holder));
  EXPECT_EQ(holder, getpid());
  EXPECT_FALSE(second.Held());

  first.Release();
  EXPECT_TRUE(fs::exists(file)) << "the file stays; only the lock goes";
  EXPECT_TRUE(second.TryAcquire(file, holder));
  EXPECT_TRUE(second.Held());
}

TEST(RunLockTest, ALockFileThatIsALinkIsRefused) {
  test::TTempDir dir;
  std::ofstream(dir.File("target")) << "someone's file\n";
  fs::create_symlink(dir.File("target"), dir.File("pair.lock"));
  TRunLock lock;
  pid_t holder = 0;
  EXPECT_THROW((void)lock.TryAcquire(dir.File("pair.lock"), holder), EQELMError);
  EXPECT_EQ(Read(dir.File("target")), "someone's file\n");
}

// The folder is made private in the user's runtime folder; a runtime folder
// that others may change is passed over, and a lock folder someone else
// could change is refused rather than used.
TEST(RunLockTest, TheFolderOfTheLocksIsTheUsersOwn) {
  test::TTempDir dir;
  const std::string runtime = dir.File("runtime");
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  {
    test::TScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
    EXPECT_EQ(RunLockFolder(), runtime + "/qelmarch");
    EXPECT_EQ(fs::status(runtime + "/qelmarch").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(RunLockFolder(), runtime + "/qelmarch") << "the second call finds the same folder";

    fs::permissions(runtime + "/qelmarch", fs::perms::others_write, fs::perm_options::add);
    EXPECT_THROW(RunLockFolder(), EQELMError);
  }
  const std::string open = dir.File("open");
  fs::create_directory(open);
  fs::permissions(open, fs::perms::all, fs::perm_options::replace);
  test::TScopedEnv env("XDG_RUNTIME_DIR", open.c_str());
  std::string folder;
  try {
    folder = RunLockFolder();
  } catch (const EQELMError&) {
    // The other places may be taken on this machine; only this one counts.
  }
  EXPECT_NE(folder.rfind(open, 0), 0u) << folder;
}

}  // namespace
}  // namespace qelm
