/*
 * Exercises the file registry through a running engine on a temporary folder: sharing and
 * exclusiveness, the different lifetimes of disk and memory files, temporary names and the copies.
 * The fixture starts an engine for each test, and files() gives its registry. Most tests open or
 * create files, let handles go at chosen points and then check result codes, open counts and the
 * number of registered files. A file system that refuses one path stands in for the disk where a
 * create has to fail.
 */
#include "engine/core/engine/file_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/engine/compressed_copy.h"
#include "engine/core/engine/data_engine.h"
#include "engine/core/values/engine_error.h"
#include "platform/os/file.h"
#include "platform/os/os_error.h"
#include "platform/os/system_info.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

// Gives 0 when the action raises nothing. Exceptions of other types are not caught, so they fail
// the test instead of passing for a code.
uint16_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ECairnEngineError& e) {
    return e.Code();
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Open-file registry

class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() { engine.Start("cairn.lck"); }

  std::string Path(const std::string& name) { return dir.File(name); }
  FileRegistry& files() { return engine.Files(); }
  // Writes past the registry, so the path is on disk but not registered. The stream is a temporary
  // object, closed at the end of the statement, so the bytes can be read as soon as this returns.
  static void WriteDisk(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Declared before the engine and so destroyed after it: the engine can still reach its files
  // while it shuts down.
  testing_support::TempDir dir;
  TDataEngine engine;
};

TEST_F(RegistryTest, OneSharedFilePerPathMatchedWithoutCase) {
  const std::string path = Path("Customer.dat");
  FileHandle created;
  ASSERT_EQ(files().CreateFile(path, {}, created), 0);
  EXPECT_EQ(files().RegisteredFileCount(false), 1u);
  // The create is exclusive: no second open while it is open.
  FileAccess access;
  FileHandle opened;
  EXPECT_EQ(files().OpenFile(path, {}, opened, access), -11013);
  EXPECT_FALSE(opened);
  created.Reset();
  EXPECT_EQ(files().RegisteredFileCount(false), 0u);  // disk files leave with their last open

  FileHandle a, b;
  // The object was dropped with its last handle, but the file stayed on disk, so this open builds
  // a new object for it.
  ASSERT_EQ(files().OpenFile(path, {}, a, access), 0);
  const std::string other = "  " + Path("CUSTOMER.DAT") + " ";
  // Succeeds even where file names are case-sensitive, because the open object is found by its
  // registered path and no file called CUSTOMER.DAT is looked for.
  ASSERT_EQ(files().OpenFile(other, {}, b, access), 0);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a->GetOpenCount(), 2);
  EXPECT_EQ(files().RegisteredFileCount(false), 1u);

  // In use: exclusive opens, re-creation, rename and delete are refused while open.
  EXPECT_EQ(files().OpenFile(path, {.exclusive = true}, opened, access), -11013);
  EXPECT_EQ(files().CreateFile(path, {}, opened), -11013);
  // x.dat is not registered, so the refusal comes from the open source, not from the new name.
  EXPECT_EQ(files().RenameFile(path, false, Path("x.dat")), -11013);
  EXPECT_EQ(files().DeleteFile(path, false), -11013);

  FileHandle moved = std::move(a);  // a use moves with its handle
  // Gives back the use that a had, taking the count from 2 to 1; b keeps the file registered.
  moved.Reset();
  a.Reset();  // an empty handle gives nothing back
  EXPECT_EQ(b->GetOpenCount(), 1);
  EXPECT_EQ(files().RegisteredFileCount(false), 1u);
  b.Reset();
  EXPECT_EQ(files().RegisteredFileCount(false), 0u);
}

TEST_F(RegistryTest, ExclusiveOpenKeepsOthersOut) {
  const std::string path = Path("t.dat");
  WriteDisk(path, "data");
  FileAccess access;
  FileHandle file, other;
  ASSERT_EQ(files().OpenFile(path, {.exclusive = true}, file, access), 0);
  // The second open asks for nothing special; the exclusive flag set by the first is enough to
  // refuse it.
  EXPECT_EQ(files().OpenFile(path, {}, other, access), -11013);
}

TEST_F(RegistryTest, ASharedOpenNeverMakesAReadOnlyHandleWritable) {
  const std::string path = Path("ro.dat");
  WriteDisk(path, "data");
  FileAccess access;
  FileHandle file, same;
  ASSERT_EQ(files().OpenFile(path, {.read_only = true}, file, access), 0);
  EXPECT_TRUE(access.read_only);

  ASSERT_EQ(files().OpenFile(path, {}, same, access), 0);
  EXPECT_TRUE(access.read_only);  // asked for writing, but the shared file is read-only
  EXPECT_TRUE(file->ReadOnly);
  // Both handles must go before the next part: while one is left, the read-only object stays
  // registered and the next open would share it.
  file.Reset();
  same.Reset();

  // A writable file gives read-only to whoever asks for it, and stays writable.
  ASSERT_EQ(files().OpenFile(path, {}, file, access), 0);
  EXPECT_FALSE(access.read_only);
  ASSERT_EQ(files().OpenFile(path, {.read_only = true}, same, access), 0);
  EXPECT_TRUE(access.read_only);
  // The second caller's read-only grant lives in its access value alone; the flag of the shared
  // object is untouched.
  EXPECT_FALSE(file->ReadOnly);
}

TEST_F(RegistryTest, RenameOntoARegisteredPathIsRefused) {
  {
    FileHandle a, b;
    ASSERT_EQ(files().CreateFile("Memory/a.dat", {.in_memory = true}, a), 0);
    ASSERT_EQ(files().CreateFile("Memory/b.dat", {.in_memory = true}, b), 0);
  }
  // Both handles went with the block above, but closed memory files stay listed, so the new name
  // still meets b.dat, whatever its case.
  EXPECT_EQ(engine.Files().RenameFile("Memory/a.dat", true, "memory/B.DAT"), -11013);  // closed, but registered
  EXPECT_EQ(engine.Files().RenameFile("Memory/a.dat", true, "Memory/c.dat"), 0);
  EXPECT_TRUE(engine.Files().FileExists("Memory/c.dat", true));
  EXPECT_FALSE(engine.Files().FileExists("Memory/a.dat", true));
  EXPECT_EQ(engine.Files().RenameFile("Memory/zz.dat", true, "Memory/y.dat"), -11010);
  EXPECT_EQ(engine.Files().DeleteFile("Memory/zz.dat", true), -11010);

  // Disk files that are not registered are renamed and deleted directly.
  WriteDisk(Path("d1.dat"), "x");
  // Nothing is registered for d1.dat, so the registry makes an object for this one rename and does
  // not keep it.
  EXPECT_EQ(engine.Files().RenameFile(Path("d1.dat"), false, Path("d2.dat")), 0);
  // Answered from the disk, since neither name is in the list.
  EXPECT_TRUE(engine.Files().FileExists(Path("d2.dat"), false));
  EXPECT_EQ(engine.Files().DeleteFile(Path("d2.dat"), false), 0);
  EXPECT_FALSE(engine.Files().FileExists(Path("d2.dat"), false));
}

TEST_F(RegistryTest, MemoryFilesStayUntilStopUnlessTemporary) {
  FileHandle file;
  FileAccess access;
  // A memory file comes into being through CreateFile only; opening an unknown path does not make
  // one.
  EXPECT_EQ(files().OpenFile("Memory/none.dat", {.in_memory = true}, file, access), -11010);

  ASSERT_EQ(files().CreateFile("Memory/keep.dat", {.in_memory = true}, file), 0);
  ASSERT_EQ(file->WriteAt(0, "abc", 3), 3);
  file.Reset();
  EXPECT_TRUE(engine.Files().FileExists("Memory/keep.dat", true));
  // The path in capitals finds the closed file, and the bytes written through the earlier handle
  // are still there.
  ASSERT_EQ(files().OpenFile("MEMORY/KEEP.DAT", {.in_memory = true}, file, access), 0);
  char bytes[3] = {};
  EXPECT_EQ(file->ReadAt(0, bytes, 3), 3);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  file.Reset();

  ASSERT_EQ(files().CreateFile("Memory/temp.dat", {.in_memory = true, .temporary = true}, file), 0);
  file.Reset();
  EXPECT_FALSE(engine.Files().FileExists("Memory/temp.dat", true));

  std::vector<std::string> names;
  engine.Files().GetTableFileNames(true, "Memory/*.dat", false, names);
  // temp.dat was deleted with its handle, so one name is left, without folder and extension.
  EXPECT_EQ(names, (std::vector<std::string>{"keep"}));
  engine.Files().GetTableFileNames(true, "Memory/*.idx", true, names);
  EXPECT_TRUE(names.empty());

  engine.Stop();
  EXPECT_EQ(engine.Files().RegisteredFileCount(true), 0u);
  EXPECT_FALSE(engine.Files().FileExists("Memory/keep.dat", true));
}

TEST_F(RegistryTest, LongMemoryPathsAreRefusedNotCut) {
  FileHandle file;
  // 7 + 260 + 4 = 271 characters, meant to be longer than platform::kMaxPathLength.
  const std::string longPath = "Memory/" + std::string(260, 'n') + ".dat";
  EXPECT_LT(files().CreateFile(longPath, {.in_memory = true}, file), 0);
  EXPECT_EQ(engine.Files().RegisteredFileCount(true), 0u);
  ASSERT_EQ(files().CreateFile("Memory/short.dat", {.in_memory = true}, file), 0);
  file.Reset();
  // Refused before the list is searched, so short.dat keeps its entry and its old name, as the
  // next check shows.
  EXPECT_LT(engine.Files().RenameFile("Memory/short.dat", true, longPath), 0);
  EXPECT_TRUE(engine.Files().FileExists("Memory/short.dat", true));
  // The refusals above left a pending system error; it is cleared so that it does not reach a
  // later raise.
  ClearPendingErrors();
}

TEST_F(RegistryTest, MapLastOSErrorKeepsTheNumberForTheNextRaise) {
  // The system error 5 is set by hand; mapping it to an engine code must not lose the number,
  // which the exception below still carries.
  platform::SetLastOSError(5);
  EXPECT_EQ(engine.Errors().MapLastOSError(), CAIRN_OSEACCES);
  try {
    engine.Errors().RaiseFileError(CAIRN_OSEACCES, "x.dat");
  } catch (const ECairnEngineError& e) {
    EXPECT_EQ(e.OSError(), 5);
  }
  // An exception that is not the engine's own has no code to give, so it maps to CAIRN_OSUNKNOWN.
  EXPECT_EQ(EngineErrors::ErrorCodeOf(std::make_exception_ptr(std::runtime_error("other"))), CAIRN_OSUNKNOWN);
}

TEST_F(RegistryTest, TemporaryDiskFileIsDeletedWithItsLastHandle) {
  const std::string path = Path("scratch.dat");
  FileHandle file;
  ASSERT_EQ(files().CreateFile(path, {.temporary = true}, file), 0);
  EXPECT_TRUE(engine.Files().FileExists(path, false));
  // The last handle goes here, and ReleaseUse deletes the file before it drops the entry.
  file.Reset();
  EXPECT_FALSE(engine.Files().FileExists(path, false));
}

TEST_F(RegistryTest, TemporaryNamesSkipTakenNamesAndAreReserved) {
  const int64_t id = platform::ThreadID();
  // Temporary names begin with up to five digits of the absolute thread id, followed by a counter:
  // a thread with id 1234567 would try 123450.dat, then 123451.dat. The test must run on the
  // thread that asks for the names.
  const std::string prefix = std::to_string(id < 0 ? -id : id).substr(0, 5);
  WriteDisk(Path(prefix + "0.dat"), "");
  WriteDisk(Path(prefix + "1.dat"), "");
  const std::string name = engine.Temp().CreateTempFileName(dir.path(), ".dat", false);
  EXPECT_EQ(name, Path(prefix + "2.dat"));
  EXPECT_TRUE(engine.Files().FileExists(name, false));  // reserved on disk
  // The first call really made its file, so the same request moves on from 2 to 3.
  EXPECT_EQ(engine.Temp().CreateTempFileName(dir.path(), ".dat", false), Path(prefix + "3.dat"));

  FileHandle file;
  // For memory files the registry is what makes a name taken: this one is closed right away but
  // stays registered, so the next name gets 1.
  ASSERT_EQ(files().CreateFile("Memory/" + prefix + "0.idx", {.in_memory = true}, file), 0);
  file.Reset();
  EXPECT_EQ(engine.Temp().CreateTempFileName("Memory", ".idx", true), "Memory/" + prefix + "1.idx");
}

// The disk, but its creates of one path fail with a chosen system error.
class RefusingCreates : public platform::FileSystem {
 public:
  RefusingCreates(std::string path, uint32_t error) : path_(std::move(path)), error_(error) {}
  std::unique_ptr<platform::File> Open(const std::string& path, platform::OpenAccess access,
                                       platform::ShareAccess share) override {
    return disk_.Open(path, access, share);
  }
  std::unique_ptr<platform::File> Create(const std::string& path, const platform::CreateOptions& options) override {
    // Only the one path is refused, by exact comparison. Other creates reach the disk, so a caller
    // that moves on to the next name can succeed.
    if (path != path_) return disk_.Create(path, options);
    // Set just before returning null, because the last system error is the only place where the
    // caller can find the reason.
    platform::SetLastOSError(error_);
    return nullptr;
  }
  bool Delete(const std::string& path) override { return disk_.Delete(path); }
  bool Unlink(const std::string& path) override { return disk_.Unlink(path); }
  bool Rename(const std::string& oldPath, const std::string& newPath, platform::RenameMode mode) override {
    return disk_.Rename(oldPath, newPath, mode);
  }
  bool SyncDirectory(const std::string& directory) override { return disk_.SyncDirectory(directory); }

 private:
  platform::FileSystem& disk_ = platform::RealFileSystem();
  std::string path_;
  uint32_t error_;
};

// A name is handed out only when this call made its file: a name another creator has is passed
// over, and any other failure to make the file (no right to the folder, no descriptors left) is
// raised as what it is, naming the file, never answered with a name nobody holds.
TEST_F(RegistryTest, ATemporaryNameIsHandedOutOnlyWhenItsFileWasMade) {
  const int64_t id = platform::ThreadID();
  // The name that CreateTempFileName tries first in an empty folder, so the refusal is met at
  // once.
  const std::string first = Path(std::to_string(id < 0 ? -id : id).substr(0, 5) + "0.dat");
  const struct {
    uint32_t error;
    uint16_t code;  // 0: the next name is handed out
  } cases[] = {
      {platform::kErrorAlreadyExists, 0},
      {platform::kErrorAccessDenied, CAIRN_OSEACCES},
      {platform::kErrorTooManyOpenFiles, CAIRN_OSEMFILE},
      {platform::kErrorDiskFull, CAIRN_OSUNKNOWN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    RefusingCreates refusing(first, c.error);
    // Success also shows that no disk file is registered, since SetFileSystem refuses otherwise.
    ASSERT_TRUE(files().SetFileSystem(refusing));
    std::string name;
    ErrorContext raised;
    try {
      name = engine.Temp().CreateTempFileName(dir.path(), ".dat", false);
    } catch (const ECairnEngineError& e) {
      raised = e.Context();
    }
    // Must run before the end of the loop body, where refusing is destroyed: the registry keeps
    // only its address. It also shows that a failed create left nothing registered.
    ASSERT_TRUE(files().SetFileSystem(platform::RealFileSystem()));
    // The context keeps its initial values when nothing is raised, and the first case compares its
    // code with 0.
    EXPECT_EQ(raised.Code, c.code);
    if (c.code == 0) {
      EXPECT_NE(name, first);
      EXPECT_TRUE(engine.Files().FileExists(name, false));  // reserved on disk
      // Removed past the registry, which is possible because the reserved file is on disk but no
      // longer open; the next case then meets no leftover.
      std::filesystem::remove(name);
    } else {
      EXPECT_EQ(name, "");
      EXPECT_EQ(raised.Table, first);
      EXPECT_EQ(raised.OSError, static_cast<int32_t>(c.error));
    }
    EXPECT_FALSE(engine.Files().FileExists(first, false));
  }
}

TEST_F(RegistryTest, ConcurrentTemporaryNamesAreDistinct) {
  std::vector<std::string> names(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < names.size(); ++i)
    threads.emplace_back([&, i] {
      // Each thread appends to its own string in a vector that is not resized, so the results need
      // no lock; i is captured by value because the loop goes on changing it.
      for (int k = 0; k < 5; ++k) names[i] += engine.Temp().CreateTempFileName(dir.path(), ".tmp", false) + "|";
    });
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  size_t total = 0;
  for (const auto& list : names) {
    size_t start = 0;
    // Every name ends with a bar, so "a|b|" gives "a" and "b", and the search after the last bar
    // ends the loop.
    for (size_t bar = list.find('|'); bar != std::string::npos; start = bar + 1, bar = list.find('|', start)) {
      all.insert(list.substr(start, bar - start));
      ++total;
    }
  }
  // The set drops repeated names, so the two sizes agree only if all 8 * 5 = 40 names differ.
  EXPECT_EQ(all.size(), total);
}

TEST_F(RegistryTest, PrivateDirectoryIsMadeOnceAndRemovedWhenEmpty) {
  const std::string folder = engine.Temp().PrivateDirectory();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(engine.Temp().PrivateDirectory(), folder);
  // The folder is empty at this point, since the test put nothing into it.
  engine.Stop();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// ---------------------------------------------------------------------------------------
// Copies through the registry

struct ProgressLog {
  std::vector<std::pair<std::string, int32_t>> calls;
};

// Matches CopyProgressProc; data is the ProgressLog passed in the options. The name is copied
// because a string_view does not keep its text alive.
void RecordProgress(void* data, std::string_view name, int32_t percent) {
  static_cast<ProgressLog*>(data)->calls.emplace_back(std::string(name), percent);
}

TEST_F(RegistryTest, CopyToPathAndBackOntoALongerFile) {
  for (bool inMemory : {false, true}) {
    // Each level runs with disk and with memory files, four rounds in all.
    for (int level : {0, 6}) {
      const std::string prefix = inMemory ? std::string("Memory/") : dir.path() + "/";
      FileHandle source;
      ASSERT_EQ(files().CreateFile(prefix + "src.dat", {.in_memory = inMemory}, source), 0);
      std::vector<uint8_t> bytes(150'000);
      // 251 is odd, so the pattern does not repeat at any power of two, and a block restored at
      // such a wrong offset would show in the comparison.
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251);
      ASSERT_EQ(source->WriteAt(0, bytes.data(), static_cast<int32_t>(bytes.size())), 150'000);

      ProgressLog log;
      ASSERT_EQ(files().CopyToPath(*source, prefix + "copy.bak", inMemory, level,
                                   {.step = 10, .proc = &RecordProgress, .data = &log}),
                0);
      EXPECT_EQ(log.calls.front(), (std::pair<std::string, int32_t>{prefix + "copy.bak", 0}));
      EXPECT_EQ(log.calls.back().second, 100);
      // The copy goes onto the existing file: the first call closed its handle, so the create is
      // allowed and empties it. This time there is a step but no proc.
      EXPECT_EQ(files().CopyToPath(*source, prefix + "copy.bak", inMemory, level, {.step = 10}), 0);

      // Restore into a longer file: it ends up exactly as long as the original.
      FileHandle target;
      ASSERT_EQ(files().CreateFile(prefix + "dst.dat", {.in_memory = inMemory}, target), 0);
      // Twice as long as the content, so without the cut at the end 150,000 bytes of 0xEE would
      // remain.
      std::vector<uint8_t> junk(300'000, 0xEE);
      target->WriteAt(0, junk.data(), static_cast<int32_t>(junk.size()));
      ASSERT_EQ(files().CopyFromPath(*target, prefix + "copy.bak", inMemory, {.step = 10}), 0);
      EXPECT_EQ(target->Size(), 150'000);
      std::vector<uint8_t> back(150'000);
      ASSERT_EQ(target->ReadAt(0, back.data(), 150'000), 150'000);
      EXPECT_EQ(back, bytes) << inMemory << level;

      // Both kinds give the same code by different ways: the memory path is unknown to the list,
      // while the disk path fails in the file's own open.
      EXPECT_EQ(files().CopyFromPath(*target, prefix + "missing.bak", inMemory, {.step = 10}), -11010);
      // The deletes below are refused with -11013 while these handles are open.
      source.Reset();
      target.Reset();
      // The copy's handles were closed: the files can be deleted.
      EXPECT_EQ(engine.Files().DeleteFile(prefix + "copy.bak", inMemory), 0);
      engine.Files().DeleteFile(prefix + "src.dat", inMemory);
      engine.Files().DeleteFile(prefix + "dst.dat", inMemory);
    }
  }
}

TEST_F(RegistryTest, DamagedCopyRaisesAndReleasesTheSource) {
  const std::string copy = Path("bad.bak");
  // A real marker with a few bytes and no compressed data after it, 21 bytes in all. The lengths
  // are given explicitly, so a zero byte in the marker would not end the string early.
  std::string bytes(reinterpret_cast<const char*>(CompressedCopyMarker().data()), 16);
  bytes += '\x06';
  bytes += std::string("\xff\xff\xff\x7f", 4);
  WriteDisk(copy, bytes);
  FileHandle target;
  ASSERT_EQ(files().CreateFile(Path("t.dat"), {}, target), 0);
  // The exception leaves CopyFromPath through its local handle, whose destructor gives the
  // exclusive open back.
  EXPECT_EQ(CodeOf([&] { files().CopyFromPath(*target, copy, false, {.step = 10}); }), CAIRN_UNCOMPRESS);
  EXPECT_EQ(engine.Files().RegisteredFileCount(false), 1u);  // only the target; the copy's open was given back
}

}  // namespace
}  // namespace cairn
