/*
 * Checks the disk file system, then the fault injection wrapped around it, by comparing file
 * contents with strings worked out in advance. The disk tests cover positioned and gathered
 * writes, end of file, use after close and path errors. The fault tests share a fixture: they do
 * some writes and syncs, arm the injector so that a chosen later call fails, and then compare what
 * is left. After a crash or stop the wrapped file answers nothing more, so those tests release
 * their handle first and read the path straight from the disk.
 */
#include "platform/os/file.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/os/os_error.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

// Takes two calls, Size and then ReadAt, and an armed injector counts both when the file is a
// wrapped one. A failed Size gives an empty buffer instead of a huge allocation from the cast of
// -1.
std::string ReadAll(File& file) {
  const int64_t size = file.Size();
  std::string text(static_cast<size_t>(size < 0 ? 0 : size), '\0');
  EXPECT_EQ(file.ReadAt(0, text.data(), size), size);
  return text;
}

// Goes around the injector, so it still works after a simulated crash. Any failed open gives
// "<missing>", including one refused because a test still holds its exclusive handle; an existing
// empty file gives "" instead.
std::string ReadFromDisk(const std::string& path) {
  auto file = RealFileSystem().Open(path, OpenAccess::kReadOnly, ShareAccess::kShared);
  return file ? ReadAll(*file) : std::string("<missing>");
}

TEST(FileTest, PositionedReadsWritesAndTruncation) {
  testing_support::TempDir dir;
  auto file = RealFileSystem().Create(dir.File("a.dat"), {.must_not_exist = true});
  ASSERT_TRUE(file);
  EXPECT_EQ(file->WriteAt(0, "hello world", 11), 11);
  char buffer[16] = {};
  EXPECT_EQ(file->ReadAt(6, buffer, 16), 5);  // short at the end
  EXPECT_EQ(std::string(buffer, 5), "world");
  // Offset 11 is exactly the end of the file: zero bytes moved is a normal answer there, not an
  // error.
  EXPECT_EQ(file->ReadAt(11, buffer, 16), 0);
  EXPECT_TRUE(file->Truncate(5));
  EXPECT_EQ(file->Size(), 5);
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(file->Size(), -1);
  EXPECT_EQ(LastOSError(), kErrorInvalidHandle);
}

TEST(FileTest, AWriteLongerThanOneSystemCallArrivesWhole) {
  testing_support::TempDir dir;
  auto file = RealFileSystem().Create(dir.File("long.dat"), {.must_not_exist = true});
  ASSERT_TRUE(file);
  std::string bytes(100'003, '\0');
  // The pattern repeats every 23 bytes, which does not divide 16,384 (the remainder is 8), so a 16
  // KiB piece that lands one place too early or late shows up in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
  // At an odd offset, so that no piece of the write starts on a block.
  EXPECT_EQ(file->WriteAt(7, bytes.data(), static_cast<int64_t>(bytes.size())), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(ReadAll(*file), std::string(7, '\0') + bytes);
}

TEST(FileTest, AGatheredWriteArrivesWholeInItsOrder) {
  testing_support::TempDir dir;
  // Pieces of every size around the system call's shares (the small calls' below small_below and
  // the others'), empty ones among them, and more pieces than one call takes; with and without a
  // small part, which may end inside a piece or past the whole write.
  std::vector<std::string> texts;
  for (size_t size : {0, 1, 12, 4'096, 16'384, 16'385, 0, 40'000, 3, 1'048'576, 1'048'577})
    texts.emplace_back(size, 'a');
  // Linux takes at most 1,024 buffers in one vectored write, so these 2,500 need at least three.
  for (int i = 0; i < 2'500; ++i) texts.emplace_back(static_cast<size_t>(1 + i % 13), 'b');
  std::string joined;
  std::vector<std::span<const uint8_t>> pieces;
  for (size_t t = 0; t < texts.size(); ++t) {
    // Replaces the filler letters. The letter depends on both piece and position, so neighbouring
    // pieces start differently and a swap is visible. The spans point into the strings, so texts
    // must be complete before this loop: growing it later could move the bytes.
    for (size_t i = 0; i < texts[t].size(); ++i) texts[t][i] = static_cast<char>('a' + (t + i) % 26);
    joined += texts[t];
    pieces.emplace_back(reinterpret_cast<const uint8_t*>(texts[t].data()), texts[t].size());
  }
  // These are file offsets, while the write starts at 5. 3 * 16,384 + 7 = 49,159 is byte 49,154 of
  // the joined text, inside the 40,000-byte piece that covers 36,878 to 76,877; 1 << 40 lies far
  // past the end.
  for (const int64_t small_below : {int64_t{0}, kWritePiece, 3 * kWritePiece + 7, int64_t{1} << 40}) {
    SCOPED_TRACE(small_below);
    // Each round empties the same file again. That works because the previous round's exclusive
    // handle was destroyed at the end of its loop body.
    auto file = RealFileSystem().Create(dir.File("gathered.dat"), {.must_not_exist = false});
    ASSERT_TRUE(file);
    EXPECT_EQ(file->WriteGatherAt(5, pieces, {.small_below = small_below}), static_cast<int64_t>(joined.size()));
    EXPECT_EQ(ReadAll(*file), std::string(5, '\0') + joined);
  }
}

TEST(FileTest, MissingFilesAndLongPathsAreRefused) {
  testing_support::TempDir dir;
  EXPECT_FALSE(RealFileSystem().Open(dir.File("none.dat"), OpenAccess::kReadOnly, ShareAccess::kShared));
  EXPECT_EQ(LastOSError(), kErrorFileNotFound);
  EXPECT_FALSE(RealFileSystem().Open(dir.path(), OpenAccess::kReadOnly, ShareAccess::kShared));
  EXPECT_EQ(LastOSError(), kErrorAccessDenied);

  // The limit applies to the whole path, folder and slash included: a 20-character folder leaves
  // 234 characters for the name.
  const std::string fits = dir.path() + "/" + std::string(255 - dir.path().size() - 1, 'x');
  ASSERT_EQ(fits.size(), 255u);
  EXPECT_TRUE(RealFileSystem().Create(fits, {.must_not_exist = true}));
  const std::string too_long = fits + "y";
  EXPECT_FALSE(RealFileSystem().Create(too_long, {.must_not_exist = true}));
  EXPECT_EQ(LastOSError(), kErrorFilenameTooLong);
  // This file does not exist either, so the length has to be checked before the lookup to get this
  // error and not kErrorFileNotFound.
  EXPECT_FALSE(RealFileSystem().Open(too_long, OpenAccess::kReadOnly, ShareAccess::kShared));
  EXPECT_EQ(LastOSError(), kErrorFilenameTooLong);
}

// The order of the members matters: faulty_ keeps a reference to injector_, so it is built after
// it and destroyed before it, and dir_ outlives both.
class FaultyFileTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = dir_.File("t.dat"); }
  testing_support::TempDir dir_;
  std::string path_;
  FaultInjector injector_;
  FaultyFileSystem faulty_{RealFileSystem(), injector_};
};

TEST_F(FaultyFileTest, CrashDropsWhatWasNotSynced) {
  auto file = faulty_.Create(path_, {.must_not_exist = true});  // call 1
  ASSERT_TRUE(file);
  ASSERT_EQ(file->WriteAt(0, "AAAAAAAAAA", 10), 10);  // 2
  ASSERT_TRUE(file->Sync());                          // 3
  ASSERT_EQ(file->WriteAt(2, "BB", 2), 2);            // 4: overwrite
  ASSERT_EQ(file->WriteAt(10, "CCCC", 4), 4);         // 5: grow
  ASSERT_TRUE(file->Truncate(3));                     // 6: cut
  ASSERT_EQ(file->WriteAt(5, "D", 1), 1);             // 7: write past the cut
  // Arming starts the count afresh, so 1 means the next call and not the create above. By now the
  // file holds "AAB", two zero bytes and "D"; the crash must undo four changes and bring back both
  // the bytes and the length of 10.
  injector_.Arm(FaultKind::kCrash, 1);                // the next call crashes
  // The fault depends on the call, not on the bytes it would move, so an empty read is enough to
  // set off the crash.
  EXPECT_EQ(file->ReadAt(0, nullptr, 0), -1);
  EXPECT_TRUE(injector_.Crashed());
  EXPECT_EQ(file->WriteAt(0, "E", 1), -1);  // dead after the crash
  EXPECT_FALSE(file->Sync());
  EXPECT_EQ(LastOSError(), kErrorIoDevice);
  file.reset();  // the creating handle keeps everyone else out
  EXPECT_EQ(ReadFromDisk(path_), "AAAAAAAAAA");
}

TEST_F(FaultyFileTest, AGatheredWriteIsOneCallThatACrashDrops) {
  auto file = faulty_.Create(path_, {.must_not_exist = true});
  ASSERT_TRUE(file);
  ASSERT_EQ(file->WriteAt(0, "AAAAAA", 6), 6);
  ASSERT_TRUE(file->Sync());
  const std::string first = "BB", second = "CCCCCC";
  const std::span<const uint8_t> pieces[] = {{reinterpret_cast<const uint8_t*>(first.data()), first.size()},
                                             {reinterpret_cast<const uint8_t*>(second.data()), second.size()}};
  injector_.Arm(FaultKind::kFail, 1);
  EXPECT_EQ(file->WriteGatherAt(4, pieces), -1);  // the one call fails whole
  EXPECT_EQ(ReadAll(*file), "AAAAAA");
  // The fault fires once. It took call 1, the two calls inside ReadAll were 2 and 3, and this
  // write is call 4 and goes through. It replaces the last two As and grows the file from 6 to 12
  // bytes, so the crash below has to restore both contents and length.
  ASSERT_EQ(file->WriteGatherAt(4, pieces), 8);
  EXPECT_EQ(ReadAll(*file), "AAAABBCCCCCC");
  injector_.Arm(FaultKind::kCrash, 1);
  EXPECT_FALSE(file->Sync());
  file.reset();
  EXPECT_EQ(ReadFromDisk(path_), "AAAAAA");
}

TEST_F(FaultyFileTest, SyncedWritesSurviveACrash) {
  auto file = faulty_.Create(path_, {.must_not_exist = true});
  ASSERT_TRUE(file);
  ASSERT_EQ(file->WriteAt(0, "one", 3), 3);
  ASSERT_TRUE(file->Sync());
  ASSERT_EQ(file->WriteAt(3, "two", 3), 3);
  ASSERT_TRUE(file->Sync());
  // Each Sync moves the state a crash returns to, so only this write is lost and "two" stays.
  ASSERT_EQ(file->WriteAt(0, "XXX", 3), 3);
  injector_.Arm(FaultKind::kCrash, 1);
  EXPECT_FALSE(file->Sync());  // the crash comes before this sync
  file.reset();
  EXPECT_EQ(ReadFromDisk(path_), "onetwo");
}

TEST_F(FaultyFileTest, ACrashInOneFileDropsTheUnsyncedWritesOfEveryFile) {
  const std::string other_path = dir_.File("u.dat");
  auto file = faulty_.Create(path_, {.must_not_exist = true});
  auto other = faulty_.Create(other_path, {.must_not_exist = true});
  ASSERT_TRUE(file && other);
  ASSERT_EQ(other->WriteAt(0, "synced", 6), 6);
  ASSERT_TRUE(other->Sync());
  ASSERT_EQ(other->WriteAt(0, "LOST", 4), 4);
  ASSERT_EQ(file->WriteAt(0, "lost", 4), 4);
  injector_.Arm(FaultKind::kCrash, 1);
  EXPECT_EQ(file->Size(), -1);
  EXPECT_EQ(other->Size(), -1);
  file.reset();
  other.reset();
  // This file was never synced, so it goes back to the length it had before its first write, 0. It
  // still exists because a crash does not undo the create.
  EXPECT_EQ(ReadFromDisk(path_), "");
  EXPECT_EQ(ReadFromDisk(other_path), "synced");
}

TEST_F(FaultyFileTest, FailedCallsReportFailureAndChangeNothing) {
  auto file = faulty_.Create(path_, {.must_not_exist = true});
  ASSERT_TRUE(file);
  ASSERT_EQ(file->WriteAt(0, "abcdef", 6), 6);
  struct Case {
    const char* name;
    std::function<bool(File&)> call;  // true when the call reported failure
  } cases[] = {
      {"write", [](File& f) { return f.WriteAt(0, "zz", 2) == -1; }},
      {"read",
       [](File& f) {
         char b[6];
         return f.ReadAt(0, b, 6) == -1;
       }},
      {"truncate", [](File& f) { return !f.Truncate(1); }},
      {"sync", [](File& f) { return !f.Sync(); }},
      {"size", [](File& f) { return f.Size() == -1; }},
      {"lock", [](File& f) { return !f.LockRegion(0, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Arming again for each case makes the call under test number 1. The content check after the
    // loop then proves that neither the "zz" nor the cut to one byte reached the file.
    injector_.Arm(FaultKind::kFail, 1);
    EXPECT_TRUE(c.call(*file));
    EXPECT_EQ(LastOSError(), kErrorIoDevice);
    EXPECT_FALSE(injector_.Crashed());
  }
  injector_.Disarm();
  EXPECT_EQ(ReadAll(*file), "abcdef");
}

TEST_F(FaultyFileTest, ShortReadAndFaultsAtAChosenCallNumber) {
  auto file = faulty_.Create(path_, {.must_not_exist = true});  // call 1
  ASSERT_TRUE(file);
  ASSERT_EQ(file->WriteAt(0, "0123456789", 10), 10);
  injector_.Arm(FaultKind::kShortRead, 2);
  char buffer[10];
  EXPECT_EQ(file->ReadAt(0, buffer, 10), 10);  // call 1
  EXPECT_EQ(file->ReadAt(0, buffer, 10), 5);   // call 2: short
  // The chosen call has passed, so this read is whole again; a short one would have returned 0.
  EXPECT_EQ(file->ReadAt(0, buffer, 1), 1);
  EXPECT_EQ(injector_.Calls(), 3);

  injector_.Arm(FaultKind::kFail, 1);
  EXPECT_FALSE(faulty_.Open(path_, OpenAccess::kReadOnly, ShareAccess::kShared));
}

TEST_F(FaultyFileTest, ArmedForChangesOnlyReadsAndLocksPassUncounted) {
  auto file = faulty_.Create(path_, {.must_not_exist = true});
  ASSERT_TRUE(file);
  injector_.Arm(FaultKind::kFail, 2, FaultCalls::kChanges);
  char buffer[4];
  EXPECT_EQ(file->WriteAt(0, "abcd", 4), 4);  // change 1
  EXPECT_EQ(file->ReadAt(0, buffer, 4), 4);
  // The range lies beyond the 4 bytes of the file. A lock needs no data under it and does not
  // change the size.
  EXPECT_TRUE(file->LockRegion(100, 1));
  EXPECT_EQ(file->Size(), 4);
  EXPECT_FALSE(file->Sync());  // change 2
  EXPECT_EQ(injector_.Calls(), 2);
}

TEST_F(FaultyFileTest, AStopFailsEveryLaterCallAndKeepsWhatWasWritten) {
  auto file = faulty_.Create(path_, {.must_not_exist = true});
  ASSERT_TRUE(file);
  ASSERT_EQ(file->WriteAt(0, "kept", 4), 4);
  injector_.Arm(FaultKind::kStop, 2);
  EXPECT_EQ(file->WriteAt(4, "+", 1), 1);      // call 1
  EXPECT_EQ(file->WriteAt(5, "lost", 4), -1);  // call 2: the process stops
  EXPECT_FALSE(file->Sync());
  EXPECT_FALSE(faulty_.Delete(path_));
  // Calls refused after the stop are not counted, so the count stays at the call where it struck.
  EXPECT_EQ(injector_.Calls(), 2);
  EXPECT_FALSE(injector_.Crashed());
  file.reset();
  EXPECT_EQ(ReadFromDisk(path_), "kept+");
}

TEST_F(FaultyFileTest, ACrashDropsWhatAClosedFileHadNotSynced) {
  {
    auto file = faulty_.Create(path_, {.must_not_exist = true});
    ASSERT_TRUE(file);
    ASSERT_EQ(file->WriteAt(0, "synced", 6), 6);
    ASSERT_TRUE(file->Sync());
    // Overwrites the 6 synced bytes and adds 9 more. The handle closes at the end of this block,
    // so the injector must keep what is needed to undo both.
    ASSERT_EQ(file->WriteAt(0, "SYNCED and more", 15), 15);
  }
  // A closed file that was renamed keeps its unsynced writes under the new name; one that was
  // deleted is forgotten.
  const std::string moved = dir_.File("moved.dat");
  ASSERT_TRUE(faulty_.Rename(path_, moved, RenameMode::kNoReplace));
  const std::string gone = dir_.File("gone.dat");
  {
    auto file = faulty_.Create(gone, {.must_not_exist = true});
    ASSERT_EQ(file->WriteAt(0, "x", 1), 1);
  }
  ASSERT_TRUE(faulty_.Delete(gone));
  injector_.Arm(FaultKind::kCrash, 1);
  // No file is open here: a folder sync sets off the crash, and the undo has to reopen the renamed
  // file by its new path.
  EXPECT_FALSE(faulty_.SyncDirectory(dir_.path()));
  EXPECT_TRUE(injector_.Crashed());
  EXPECT_EQ(ReadFromDisk(moved), "synced");
  EXPECT_EQ(ReadFromDisk(gone), "<missing>");
}

TEST_F(FaultyFileTest, DirectoryOperationsAreCallsThatCanFail) {
  auto file = faulty_.Create(path_, {.must_not_exist = true});
  // Rename and delete refuse a file that is open, so the handle must go first.
  file.reset();
  const std::string other = dir_.File("other.dat");
  struct Case {
    const char* name;
    std::function<bool()> call;  // true on success
  } cases[] = {
      {"rename", [&] { return faulty_.Rename(path_, other, RenameMode::kReplace); }},
      {"rename back", [&] { return faulty_.Rename(other, path_, RenameMode::kNoReplace); }},
      {"sync folder", [&] { return faulty_.SyncDirectory(dir_.path()); }},
      {"delete", [&] { return faulty_.Delete(path_); }},
  };
  // Each operation first fails and then runs for real, which works only if the failed try changed
  // nothing: a rename that had moved the file would leave no source for the second. The order
  // matters too, since the delete needs the file back at path_.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    injector_.Arm(FaultKind::kFail, 1);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(LastOSError(), kErrorIoDevice);
    injector_.Disarm();
    EXPECT_TRUE(c.call());
  }
  EXPECT_EQ(ReadFromDisk(path_), "<missing>");
}

}  // namespace
}  // namespace platform
