/*
 * Exercises the directory functions against real files in temporary directories. Files are made
 * through RealFileSystem, so the share locks that delete and rename must respect are the real
 * ones. Many steps build on the state left by the step before, so their order within a test
 * matters. Where a call must fail, the last error is often checked right after it, before another
 * call can replace it.
 */
#include "platform/os/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "platform/os/file.h"
#include "platform/os/os_error.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

// The handle closes when this helper returns; left open, its exclusive share lock would block the
// renames and deletes that follow. A failed ASSERT here leaves only the helper, not the calling
// test.
void MakeFile(const std::string& path, const std::string& text = "x") {
  auto file = RealFileSystem().Create(path, {});
  ASSERT_TRUE(file) << path;
  ASSERT_EQ(file->WriteAt(0, text.data(), static_cast<int64_t>(text.size())), static_cast<int64_t>(text.size()));
}

TEST(DirectoryTest, ListsRegularVisibleFilesOnly) {
  testing_support::TempDir dir;
  MakeFile(dir.File("a.dat"));
  MakeFile(dir.File("B.IDX"));
  MakeFile(dir.File(".hidden"));
  // The name looks like a data file, so only the entry type can keep this directory out of the
  // list.
  ASSERT_EQ(mkdir(dir.File("sub.dat").c_str(), 0700), 0);
  ASSERT_EQ(symlink("/nonexistent", dir.File("dangling").c_str()), 0);
  std::vector<std::string> names;
  ASSERT_TRUE(ListFiles(dir.path(), names));
  // readdir promises no order. Sorting is by byte value, which puts "B" before "a".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B.IDX", "a.dat"}));
  EXPECT_FALSE(ListFiles(dir.File("missing"), names));
  EXPECT_EQ(LastOSError(), kErrorFileNotFound);
}

// The last case has many stars and a final "c" that never matches. A matcher that retried every
// star would try a huge number of combinations, while this one goes back to the latest star alone.
TEST(DirectoryTest, MasksMatchWithoutRegardToCase) {
  const struct {
    const char* name;
    const char* mask;
    bool matches;
  } cases[] = {
      {"Company.DAT", "*.dat", true},
      {"company.dat", "COMPANY.*", true},
      {"a.dat", "?.dat", true},
      {"ab.dat", "?.dat", false},
      {"x.datx", "*.dat", false},
      {"anything", "*", true},
      {"a.b.c", "*.c", true},
      {"abc", "a*b*c", true},
      {"abd", "a*b*c", false},
      {"", "*", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesFileMask(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
  }
}

TEST(DirectoryTest, RenameNeverReplacesAndDeleteRemoves) {
  testing_support::TempDir dir;
  MakeFile(dir.File("old.dat"), "old");
  MakeFile(dir.File("taken.dat"), "taken");
  EXPECT_FALSE(RenameNoReplace(dir.File("old.dat"), dir.File("taken.dat")));
  EXPECT_EQ(LastOSError(), kErrorAlreadyExists);
  // Succeeds only if the refused rename above left old.dat in place.
  EXPECT_TRUE(RenameNoReplace(dir.File("old.dat"), dir.File("new.dat")));
  EXPECT_FALSE(FileExists(dir.File("old.dat")));
  EXPECT_TRUE(FileExists(dir.File("new.dat")));
  // The source is gone now, so the call fails when it tries to open it, before any rename is
  // attempted.
  EXPECT_FALSE(RenameNoReplace(dir.File("old.dat"), dir.File("other.dat")));
  EXPECT_EQ(LastOSError(), kErrorFileNotFound);

  EXPECT_TRUE(DeleteFile(dir.File("new.dat")));
  EXPECT_FALSE(FileExists(dir.File("new.dat")));
  EXPECT_FALSE(DeleteFile(dir.File("new.dat")));
  EXPECT_EQ(LastOSError(), kErrorFileNotFound);
  EXPECT_FALSE(DeleteFile(dir.path() + "/" + std::string(300, 'n')));
  EXPECT_EQ(LastOSError(), kErrorFilenameTooLong);
}

TEST(DirectoryTest, ReplacingRenameSwapsTheTargetButNeverAnOpenFile) {
  testing_support::TempDir dir;
  MakeFile(dir.File("new.tmp"), "new");
  MakeFile(dir.File("table.dat"), "old");
  {
    // Even a read-only handle that shares access must block the rename, because replacing needs
    // the exclusive lock on the target. The inner scope closes the handle before the next step.
    auto held = RealFileSystem().Open(dir.File("table.dat"), OpenAccess::kReadOnly, ShareAccess::kShared);
    ASSERT_TRUE(held);
    EXPECT_FALSE(RenameReplacing(dir.File("new.tmp"), dir.File("table.dat")));
    EXPECT_EQ(LastOSError(), kErrorSharingViolation);
  }
  {
    // The same check for the source side: here the target is free and the file to be moved is
    // held.
    auto held = RealFileSystem().Open(dir.File("new.tmp"), OpenAccess::kReadOnly, ShareAccess::kShared);
    EXPECT_FALSE(RenameReplacing(dir.File("new.tmp"), dir.File("table.dat")));
    EXPECT_EQ(LastOSError(), kErrorSharingViolation);
  }
  EXPECT_TRUE(RenameReplacing(dir.File("new.tmp"), dir.File("table.dat")));
  EXPECT_FALSE(FileExists(dir.File("new.tmp")));
  auto file = RealFileSystem().Open(dir.File("table.dat"), OpenAccess::kReadOnly, ShareAccess::kShared);
  ASSERT_TRUE(file);
  char text[3];
  ASSERT_EQ(file->ReadAt(0, text, 3), 3);
  EXPECT_EQ(std::string(text, 3), "new");
  // Without this the handle would still hold its share lock on table.dat, and the next rename
  // would be refused.
  file.reset();
  EXPECT_TRUE(RenameReplacing(dir.File("table.dat"), dir.File("fresh.dat")));  // no target yet
  // table.dat has just moved away, so the missing source is reported although the target exists.
  EXPECT_FALSE(RenameReplacing(dir.File("table.dat"), dir.File("fresh.dat")));
  EXPECT_EQ(LastOSError(), kErrorFileNotFound);
}

TEST(DirectoryTest, OwnerOnlyCreatesAndTheDefaultModeAfterwards) {
  testing_support::TempDir dir;
  const std::string path = dir.File("journal");
  // The returned handle is a temporary and closes at the end of this statement, so the next Create
  // fails because the name exists and not because of a lock.
  ASSERT_TRUE(RealFileSystem().Create(path, {.must_not_exist = true, .owner_only = true}));
  EXPECT_FALSE(RealFileSystem().Create(path, {.must_not_exist = true}));
  EXPECT_EQ(LastOSError(), kErrorAlreadyExists);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // umask can only be read by setting it, so the old value is put back at once. This has to come
  // before ApplyDefaultFileMode, which reads the process's mask on its first call and keeps it.
  const mode_t mask = umask(022);
  umask(mask);
  ASSERT_TRUE(ApplyDefaultFileMode(path));
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
}

TEST(DirectoryTest, FileAgeReadOnlyStateAndExistence) {
  testing_support::TempDir dir;
  const std::string path = dir.File("t.dat");
  MakeFile(path);
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  const int32_t age = FileAgeDos(path);
  ASSERT_NE(age, -1);
  // The year sits in the top 7 bits: bit 9 of the date, moved up by 16, is bit 25. The unsigned
  // cast makes the shift bring in zeros.
  EXPECT_EQ((static_cast<uint32_t>(age) >> 25) + 1980, static_cast<uint32_t>(local.tm_year + 1900));
  EXPECT_EQ(FileAgeDos(dir.path()), -1);  // a directory
  EXPECT_EQ(FileAgeDos(dir.File("none")), -1);
  EXPECT_FALSE(FileExists(dir.path()));

  EXPECT_EQ(FileReadOnlyState(path), 0);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(FileReadOnlyState(path), 1);
  EXPECT_EQ(FileReadOnlyState(dir.File("none")), -1);
  EXPECT_EQ(LastOSError(), kErrorFileNotFound);
  EXPECT_FALSE(DeleteFile(path));  // the read-only attribute protects it
  EXPECT_EQ(LastOSError(), kErrorAccessDenied);
  // Giving back the owner's write bit lifts the protection, so the same delete now goes through.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  EXPECT_TRUE(DeleteFile(path));
}

TEST(DirectoryTest, PrivateTempDirIsOwnerOnly) {
  testing_support::TempDir dir;
  const std::string made = MakePrivateTempDir(dir.path(), "cairn");
  ASSERT_FALSE(made.empty());
  struct stat info {};
  ASSERT_EQ(stat(made.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The same parent and prefix must still give a fresh directory on each call.
  EXPECT_NE(MakePrivateTempDir(dir.path(), "cairn"), made);
}

TEST(DirectoryTest, ALinkToAFileElsewhereDoesNotLieInTheFolder) {
  testing_support::TempDir dir;
  testing_support::TempDir elsewhere;
  MakeFile(dir.File("inside"));
  MakeFile(elsewhere.File("outside"));
  ASSERT_EQ(symlink(elsewhere.File("outside").c_str(), dir.File("away").c_str()), 0);
  // A relative link target resolves from the folder that holds the link, so this one stays inside
  // dir.
  ASSERT_EQ(symlink("inside", dir.File("near").c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.File("missing").c_str(), dir.File("dangling").c_str()), 0);
  EXPECT_TRUE(LiesInFolder(dir.File("inside"), dir.path()));
  // The trailing slash checks that the folder is resolved before comparing, as realpath drops it.
  EXPECT_TRUE(LiesInFolder(dir.File("near"), dir.path() + "/"));
  EXPECT_TRUE(LiesInFolder(dir.File("new"), dir.path()));  // made there
  EXPECT_FALSE(LiesInFolder(dir.File("away"), dir.path()));
  // The link exists but its target does not, so it must not pass as a new file to be made in dir.
  EXPECT_FALSE(LiesInFolder(dir.File("dangling"), dir.path()));
  // As text this path begins with dir, but its ".." step leads out, so a plain prefix comparison
  // would be wrong.
  EXPECT_FALSE(LiesInFolder(dir.path() + "/../" + NameOf(elsewhere.path()) + "/outside", dir.path()));
  // The parent folder does not exist either, so nothing can be resolved and the answer is false.
  EXPECT_FALSE(LiesInFolder(dir.File("no/such/place"), dir.path()));
}

TEST(DirectoryTest, CaseInsensitiveResolutionNeverPicksOneOfTwo) {
  testing_support::TempDir dir;
  MakeFile(dir.File("Company.DAT"));
  EXPECT_EQ(ResolveCaseInsensitive(dir.File("company.dat")), dir.File("Company.DAT"));
  EXPECT_EQ(ResolveCaseInsensitive(dir.File("Company.DAT")), dir.File("Company.DAT"));
  EXPECT_EQ(ResolveCaseInsensitive(dir.File("vendor.dat")), dir.File("vendor.dat"));
  // Now two files differ from the requested name only in case, so the lookup that succeeded above
  // must return its input unchanged.
  MakeFile(dir.File("COMPANY.dat"));
  EXPECT_EQ(ResolveCaseInsensitive(dir.File("company.dat")), dir.File("company.dat"));  // ambiguous
  EXPECT_EQ(DirectoryOf("/a/b.dat"), "/a");
  EXPECT_EQ(DirectoryOf("b.dat"), ".");
  EXPECT_EQ(NameOf("/a/b.dat"), "b.dat");
}

}  // namespace
}  // namespace platform
