#include "engine/core/files/physical_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "platform/os/os_error.h"
#include "platform/os/read_batch.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

constexpr int kOpened = 0;
constexpr int kInUse = 1;
constexpr int kOtherError = 2;

// Counts the system opens and can refuse read-write opens with the error a system
// call's errno gives (root ignores permission bits, so tests cannot rely on them).
class CountingFileSystem : public platform::FileSystem {
 public:
  std::unique_ptr<platform::File> Open(const std::string& path, platform::OpenAccess access,
                                       platform::ShareAccess share) override {
    ++opens;
    if (refuse_write_errno != 0 && access == platform::OpenAccess::kReadWrite) {
      platform::SetLastOSError(platform::WindowsErrorFromErrno(refuse_write_errno));
      return nullptr;
    }
    return platform::RealFileSystem().Open(path, access, share);
  }
  std::unique_ptr<platform::File> Create(const std::string& path, const platform::CreateOptions& options) override {
    ++creates;
    return platform::RealFileSystem().Create(path, options);
  }
  bool Delete(const std::string& path) override { return platform::RealFileSystem().Delete(path); }
  bool Unlink(const std::string& path) override { return platform::RealFileSystem().Unlink(path); }
  bool Rename(const std::string& oldPath, const std::string& newPath, platform::RenameMode mode) override {
    return platform::RealFileSystem().Rename(oldPath, newPath, mode);
  }
  bool SyncDirectory(const std::string& directory) override {
    return platform::RealFileSystem().SyncDirectory(directory);
  }
  int opens = 0;
  int creates = 0;
  int refuse_write_errno = 0;  // 0: read-write opens go through
};

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 20'000; ++i) {
    if (access(path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void Touch(const std::string& path) {
  if (FILE* file = std::fopen(path.c_str(), "w")) std::fclose(file);
}

class PhysicalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("table.dat");
    TPhysicalFile maker(path_);
    maker.Exclusive = true;
    ASSERT_EQ(maker.CreateFile(), 0);
    ASSERT_EQ(maker.WriteAt(0, "0123456789", 10), 10);
    ASSERT_EQ(maker.CloseFile(), 0);
  }
  std::unique_ptr<TPhysicalFile> Make(bool exclusive = false) {
    auto file = std::make_unique<TPhysicalFile>(path_, fs_);
    file->Exclusive = exclusive;
    return file;
  }

  testing_support::TempDir dir_;
  std::string path_;
  CountingFileSystem fs_;
};

TEST_F(PhysicalFileTest, OpensShareOneSystemFileClosedWithTheLastOpen) {
  auto file = Make();
  EXPECT_EQ(file->OpenFile(), 0);
  EXPECT_EQ(file->OpenFile(), 0);
  EXPECT_EQ(file->GetOpenCount(), 2);
  EXPECT_EQ(fs_.opens, 1);  // the second open makes no system call
  EXPECT_FALSE(file->ReadOnly);

  char byte = 0;
  EXPECT_EQ(file->ReadAt(4, &byte, 1), 1);
  EXPECT_EQ(byte, '4');
  EXPECT_EQ(file->ReadAt(9, &byte, 1), 1);
  EXPECT_EQ(byte, '9');
  EXPECT_EQ(file->ReadAt(10, &byte, 1), 0);  // at the end
  EXPECT_EQ(file->Size(), 10);

  EXPECT_EQ(file->CloseFile(), 0);
  EXPECT_TRUE(file->IsOSFileOpen());
  EXPECT_EQ(file->CloseFile(), 0);
  EXPECT_FALSE(file->IsOSFileOpen());
  EXPECT_EQ(file->CloseFile(), 0);  // a close without an open is ignored
  EXPECT_EQ(file->GetOpenCount(), 0);
  EXPECT_EQ(file->ReadAt(0, &byte, 1), -static_cast<int32_t>(CAIRN_OSEBADF));
  EXPECT_EQ(file->OpenFile(), 0);
  EXPECT_EQ(fs_.opens, 2);
}

TEST_F(PhysicalFileTest, ReadOnlyAttributeOpensReadOnly) {
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  auto attribute = Make();
  ASSERT_EQ(attribute->OpenFile(), 0);
  EXPECT_TRUE(attribute->ReadOnly);
  EXPECT_TRUE(attribute->AttributeReadOnly);
  EXPECT_LT(attribute->WriteAt(0, "x", 1), 0);
  attribute.reset();
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
}

// A file the system will not let this user write (permissions, a read-only medium) opens
// read-only; any other refusal of the read-write open is the open's failure. A share refusal above
// all: the other holder may close the file between the two tries, and the open that wanted to write
// would go on read-only.
TEST_F(PhysicalFileTest, OnlyARefusalToWriteFallsBackToReadOnly) {
  struct Case {
    int refused_with;
    bool read_only;  // opened read-only; else refused with code
    uint16_t code;
  };
  const Case cases[] = {
      {EACCES, true, 0},
      {EROFS, true, 0},
      {EPERM, true, 0},
      {EAGAIN, false, CAIRN_OSEACCES},  // held exclusively elsewhere
      {ENOENT, false, CAIRN_OSENOENT},
      {EMFILE, false, CAIRN_OSEMFILE},
      {EIO, false, CAIRN_OSUNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.refused_with));
    for (const bool exclusive : {false, true}) {
      fs_.opens = 0;
      fs_.refuse_write_errno = c.refused_with;
      auto file = Make(exclusive);
      const int32_t result = file->OpenFile();
      if (c.read_only) {
        ASSERT_EQ(result, 0);
        EXPECT_TRUE(file->ReadOnly);
        EXPECT_FALSE(file->AttributeReadOnly);
        EXPECT_EQ(fs_.opens, 2);  // refused read-write, read-only retry
        EXPECT_LT(file->WriteAt(0, "x", 1), 0);
      } else {
        EXPECT_EQ(result, -static_cast<int32_t>(c.code));
        EXPECT_EQ(fs_.opens, 1) << "no read-only retry";
        EXPECT_FALSE(file->IsOSFileOpen());
        EXPECT_EQ(file->GetOpenCount(), 0);
        EXPECT_FALSE(file->ReadOnly) << "the next open tries read-write again";
      }
    }
  }
}

TEST_F(PhysicalFileTest, FailuresReturnNegativeEngineCodes) {
  auto missing = Make();
  missing->FileName = dir_.File("none.dat");
  ClearPendingErrors();
  EXPECT_EQ(missing->OpenFile(), -static_cast<int32_t>(CAIRN_OSENOENT));
  EXPECT_EQ(PendingOSError(), 2);
  EXPECT_EQ(missing->GetOpenCount(), 0);

  auto too_long = Make();
  too_long->FileName = dir_.path() + "/" + std::string(300, 'x') + ".dat";
  EXPECT_EQ(too_long->CreateFile(), -static_cast<int32_t>(kErrorPathTooLong));
  EXPECT_EQ(too_long->OpenFile(), -static_cast<int32_t>(kErrorPathTooLong));

  auto closed = Make();
  EXPECT_EQ(closed->Size(), -static_cast<int32_t>(CAIRN_OSEBADF));
  EXPECT_FALSE(closed->LockRegion(0, 1));
  EXPECT_EQ(closed->Sync(), -static_cast<int32_t>(CAIRN_OSEBADF));
  EXPECT_EQ(closed->Truncate(0), -static_cast<int32_t>(CAIRN_OSEBADF));

  auto open = Make();
  ASSERT_EQ(open->OpenFile(), 0);
  EXPECT_EQ(open->RenameFile(path_), -static_cast<int32_t>(CAIRN_OSEACCES));  // open: in use
  EXPECT_EQ(open->DeleteFile(), -static_cast<int32_t>(CAIRN_OSEACCES));
  // A batch refuses a piece before the file's start with the code a single read gives it.
  uint8_t bytes[2] = {};
  platform::ReadPiece pieces[] = {{.offset = 0, .destination = &bytes[0], .count = 1},
                                  {.offset = -1, .destination = &bytes[1], .count = 1}};
  const int32_t refused = open->ReadAt(-1, &bytes[1], 1);
  EXPECT_LT(refused, 0);
  EXPECT_EQ(open->ReadPiecesAt(pieces), refused);
  open.reset();
  auto renamed = Make();
  EXPECT_EQ(renamed->RenameFile(dir_.File("moved.dat")), 0);
  EXPECT_EQ(renamed->FileName, dir_.File("moved.dat"));
  EXPECT_EQ(renamed->DeleteFile(), 0);
  EXPECT_EQ(renamed->DeleteFile(), -static_cast<int32_t>(CAIRN_OSENOENT));
}

TEST_F(PhysicalFileTest, TruncateCutsAndAZeroByteWriteChangesNothing) {
  auto file = Make();
  ASSERT_EQ(file->OpenFile(), 0);
  EXPECT_EQ(file->WriteAt(3, nullptr, 0), 0);
  EXPECT_EQ(file->Size(), 10);
  EXPECT_EQ(file->Truncate(3), 0);
  EXPECT_EQ(file->Size(), 3);
  EXPECT_EQ(file->Truncate(5), 0);  // extends with zeros
  char tail[2] = {1, 1};
  EXPECT_EQ(file->ReadAt(3, tail, 2), 2);
  EXPECT_EQ(tail[0] | tail[1], 0);
  EXPECT_EQ(file->Sync(), 0);
}

TEST_F(PhysicalFileTest, FaultInjectedWriteFailureIsReported) {
  platform::FaultInjector injector;
  platform::FaultyFileSystem faulty(platform::RealFileSystem(), injector);
  TPhysicalFile file(path_, faulty);
  ASSERT_EQ(file.OpenFile(), 0);
  injector.Arm(platform::FaultKind::kFail, 1);
  ClearPendingErrors();
  EXPECT_LT(file.WriteAt(0, "abc", 3), 0);
  EXPECT_EQ(PendingOSError(), static_cast<int32_t>(platform::kErrorIoDevice));
  injector.Disarm();
  char buffer[3] = {};
  EXPECT_EQ(file.ReadAt(0, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "012");  // nothing was written
}

TEST_F(PhysicalFileTest, LocksConflictWithinTheObjectAndWithAnotherProcess) {
  auto file = Make();
  ASSERT_EQ(file->OpenFile(), 0);
  ASSERT_TRUE(file->LockRegion(0xFFFFFFFE, 1));
  EXPECT_FALSE(file->LockRegion(0xFFFFFFFE, 1));  // same object, same system handle
  EXPECT_EQ(testing_support::RunChild("os_physical_try", {path_, "shared", "lock", "0xFFFFFFFE"}), kInUse);
  EXPECT_EQ(testing_support::RunChild("os_physical_try", {path_, "shared", "lock", "0xFFFFFFFD"}), kOpened);
  EXPECT_TRUE(file->UnlockRegion(0xFFFFFFFE, 1));
  EXPECT_EQ(testing_support::RunChild("os_physical_try", {path_, "shared", "lock", "0xFFFFFFFE"}), kOpened);
}

TEST_F(PhysicalFileTest, ExclusiveOpensAcrossProcesses) {
  auto exclusive = Make(true);
  ASSERT_EQ(exclusive->OpenFile(), 0);
  EXPECT_EQ(testing_support::RunChild("os_physical_try", {path_, "shared"}), kInUse);
  exclusive.reset();

  const std::string marker = dir_.File("held");
  const std::string go = dir_.File("go");
  testing_support::ChildProcess child("os_physical_try", {path_, "shared", "hold", marker, go});
  ASSERT_TRUE(WaitForFile(marker));
  auto refused = Make(true);
  EXPECT_EQ(refused->OpenFile(), -static_cast<int32_t>(CAIRN_OSEACCES));
  EXPECT_EQ(refused->CreateFile(), -static_cast<int32_t>(CAIRN_OSEACCES));
  auto shared = Make(false);
  EXPECT_EQ(shared->OpenFile(), 0);
  Touch(go);
  EXPECT_EQ(child.Wait(), kOpened);
}

// One process opens and closes the file exclusively again and again; this one opens it exclusively,
// trying again at once whenever the other holds it. Each open that succeeds can write: the other's
// close between the read-write try and a read-only one never makes it read-only.
TEST_F(PhysicalFileTest, AnExclusiveOpenThatMeetsAnotherHolderIsRefusedNeverReadOnly) {
  const std::string held = dir_.File("held");
  const std::string stop = dir_.File("stop");
  testing_support::ChildProcess flicker("os_physical_flicker", {path_, held, stop});
  ASSERT_TRUE(WaitForFile(held));
  int opened = 0;
  int refused = 0;
  int read_only = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (opened < 100 && std::chrono::steady_clock::now() < until) {
    TPhysicalFile file(path_);
    file.Exclusive = true;
    const int32_t result = file.OpenFile();
    if (result < 0) {
      ASSERT_EQ(result, -static_cast<int32_t>(CAIRN_OSEACCES));
      ++refused;
      continue;
    }
    ++opened;
    if (file.ReadOnly) ++read_only;
    EXPECT_EQ(file.CloseFile(), 0);
    // The other's turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  Touch(stop);
  EXPECT_EQ(flicker.Wait(), kOpened);
  EXPECT_GT(opened, 0);
  EXPECT_GT(refused, 0) << "the other process held the file meanwhile";
  EXPECT_EQ(read_only, 0) << "of " << opened << " opens";
}

}  // namespace
}  // namespace cairn

// os_physical_try <path> shared|exclusive [lock <offset> | hold <marker> <go>]
KESTAL_CHILD(os_physical_try) {
  cairn::TPhysicalFile file(args.at(0));
  file.Exclusive = args.at(1) == "exclusive";
  const int32_t id = file.OpenFile();
  if (id < 0) return id == -static_cast<int32_t>(cairn::CAIRN_OSEACCES) ? cairn::kInUse : cairn::kOtherError;
  if (args.size() >= 3 && args[2] == "lock") {
    const int64_t offset = std::strtoll(args.at(3).c_str(), nullptr, 0);
    return file.LockRegion(offset, 1) ? cairn::kOpened : cairn::kInUse;
  }
  if (args.size() >= 3 && args[2] == "hold") {
    cairn::Touch(args.at(3));
    if (!cairn::WaitForFile(args.at(4))) return cairn::kOtherError;
  }
  return cairn::kOpened;
}

// os_physical_flicker <path> <held> <stop>: opens the file exclusively, holds it a millisecond,
// closes it, waits a millisecond, until the file stop appears; makes the file held at its first hold.
KESTAL_CHILD(os_physical_flicker) {
  int held = 0;
  while (access(args.at(2).c_str(), F_OK) != 0) {
    cairn::TPhysicalFile file(args.at(0));
    file.Exclusive = true;
    if (file.OpenFile() == 0) {
      if (held++ == 0) cairn::Touch(args.at(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      file.CloseFile();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return held > 0 ? cairn::kOpened : cairn::kOtherError;
}
