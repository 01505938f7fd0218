/*
 * Exercises TEngineFile on a started engine, running the same parameterised tests once over disk
 * files and once over in-memory files. A test names its file through the fixture, creates or opens
 * it, moves bytes at explicit offsets, and checks the contents, open counts or error codes.
 * Several file objects may stand on one path; they then share one underlying object that counts
 * its opens. The fault test at the end uses its own engine and swaps the file system, which the
 * engine accepts only while no file is registered.
 */
#include "engine/core/engine/engine_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/files/base_file.h"
#include "engine/core/values/engine_error.h"
#include "platform/os/file.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

class EngineFileTest : public ::testing::TestWithParam<bool> {
 protected:
  EngineFileTest() { engine.Start("cairn.lck"); }

  bool InMemory() const { return GetParam(); }
  std::string Path(const std::string& name) const { return InMemory() ? "Memory/" + name : dir.File(name); }
  // The place is given twice, in the path and in the flag, and both must be set before the file is
  // created or opened.
  void Name(TEngineFile& file, const std::string& name) const {
    file.FileName = Path(name);
    file.InMemory = InMemory();
  }
  // Reads the whole file in one exact read from offset 0, so a short read raises instead of giving
  // a padded string. The length is passed as 32 bits, which limits this to small test files.
  static std::string Contents(TEngineFile& file) {
    const int64_t size = file.GetSize();
    std::string bytes(static_cast<size_t>(size), '\0');
    file.ReadExactAt(0, bytes.data(), static_cast<int32_t>(size));
    return bytes;
  }

  // Runs the action and hands back the engine error it raised. Without an error the test is marked
  // failed and an error with code 0 is returned, so the caller's code comparison can still run.
  // Exceptions of other types pass through.
  static ECairnEngineError ErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const ECairnEngineError& e) {
      return e;
    }
    ADD_FAILURE() << "no engine error";
    return ECairnEngineError(0, ErrorContext{});
  }

  // Declared before the engine, so it is destroyed after it: the directory still exists while the
  // engine shuts down.
  testing_support::TempDir dir;
  TDataEngine engine;
};

// A failed open must leave no trace: the error names the full path, the file stays closed and the
// registry still counts 0 files.
TEST_P(EngineFileTest, OpenOfAMissingFileRaisesWithoutRegistering) {
  TEngineFile file(&engine);
  Name(file, "missing.dat");
  const ECairnEngineError e = ErrorOf([&] { file.Open(); });
  EXPECT_EQ(e.Code(), CAIRN_OSENOENT);
  EXPECT_EQ(e.Table(), Path("missing.dat"));
  EXPECT_FALSE(file.IsOpen);
  EXPECT_EQ(engine.Files().RegisteredFileCount(InMemory()), 0u);
}

TEST_P(EngineFileTest, TwoFilesOnOnePathShareOneObject) {
  TEngineFile writer(&engine);
  Name(writer, "shared.dat");
  writer.CreateFile();
  writer.WriteAt(0, "0123456789", 10);
  writer.Close();

  TEngineFile a(&engine), b(&engine);
  Name(a, "shared.dat");
  Name(b, "shared.dat");
  a.Open();
  b.Open();
  EXPECT_EQ(a.File(), b.File());
  // The writer gave its open back above, so only the opens of a and b count.
  EXPECT_EQ(a.File()->GetOpenCount(), 2);
  // No shared position: each reads where it says, whatever the other did in between.
  char bytes[3] = {};
  // Reads bytes 7 to 9, up to the end of the file. If the position were shared, the next read
  // would start there and could not give "456".
  a.ReadExactAt(7, bytes, 3);
  b.ReadExactAt(4, bytes, 3);
  EXPECT_EQ(std::string(bytes, 3), "456");
  a.Close();
  EXPECT_EQ(a.File(), nullptr);
  EXPECT_TRUE(b.IsOpen);
  EXPECT_EQ(b.File()->GetOpenCount(), 1);
  a.Close();  // a second close gives nothing back twice
  EXPECT_EQ(b.File()->GetOpenCount(), 1);
  b.ReadExactAt(0, bytes, 3);
  EXPECT_EQ(std::string(bytes, 3), "012");
}

// Four threads, each with its own file object, write interleaved records of one file. Record r
// covers bytes r * 100 to r * 100 + 99, so record 5 belongs to thread 1 and fills bytes 500 to
// 599; no two threads touch the same bytes.
TEST_P(EngineFileTest, ThreadsOnOnePathNeverMoveEachOthersTransfers) {
  TEngineFile maker(&engine);
  Name(maker, "busy.dat");
  maker.CreateFile();
  maker.Close();
  constexpr int kThreads = 4;
  constexpr int kRecords = 200;
  constexpr int32_t kSize = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run; the engine and the
    // fixture are shared by reference and outlive the joins below.
    threads.emplace_back([&, t] {
      TEngineFile file(&engine);
      Name(file, "busy.dat");
      file.Open();
      // Thread t owns records t, t + 4, ...; each record is written and read back at once,
      // while the other threads do the same at their own offsets.
      for (int r = t; r < kRecords; r += kThreads) {
        // The letter follows from the record number, so the final check can rebuild it without the
        // threads: record 27 is all 'B', since 27 % 26 is 1.
        const std::string record(kSize, static_cast<char>('A' + r % 26));
        file.WriteAt(static_cast<int64_t>(r) * kSize, record.data(), kSize);
        std::string back(kSize, '\0');
        file.ReadExactAt(static_cast<int64_t>(r) * kSize, back.data(), kSize);
        EXPECT_EQ(back, record) << r;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  TEngineFile reader(&engine);
  Name(reader, "busy.dat");
  reader.Open();
  // All threads have been joined, so this sees the finished file: 200 records of 100 bytes, 20,000
  // in all.
  const std::string all = Contents(reader);
  ASSERT_EQ(all.size(), static_cast<size_t>(kRecords * kSize));
  for (int r = 0; r < kRecords; ++r) {
    EXPECT_EQ(all.substr(static_cast<size_t>(r * kSize), kSize), std::string(kSize, static_cast<char>('A' + r % 26)));
  }
}

TEST_P(EngineFileTest, AFileClosedByStopStaysUsableUntilItsLastClose) {
  TEngineFile file(&engine);
  Name(file, "kept.dat");
  file.CreateFile();
  file.WriteAt(0, "abc", 3);
  engine.Stop();  // the registry drops every file; the open one keeps its object
  EXPECT_EQ(engine.Files().RegisteredFileCount(InMemory()), 0u);
  char bytes[3] = {};
  file.ReadExactAt(0, bytes, 3);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  file.Close();
  // Teardown then meets a started engine, as it does after the other tests.
  engine.Start("cairn.lck");
}

TEST_P(EngineFileTest, ShortReadsAndEmptyWrites) {
  TEngineFile file(&engine);
  Name(file, "t.dat");
  file.CreateFile();
  file.WriteAt(0, "abcdef", 6);
  char bytes[8] = {};
  // Six bytes are stored, so a read of 8 from offset 4 gets only "ef" and reports 2. The exact
  // read below makes the same request and must raise.
  EXPECT_EQ(file.ReadAt(4, bytes, 8), 2);  // short at the end

  const ECairnEngineError e = ErrorOf([&] { file.ReadExactAt(4, bytes, 8); });
  EXPECT_EQ(e.Code(), CAIRN_READERR);
  EXPECT_NE(std::string(e.what()).find(Path("t.dat")), std::string::npos);

  file.WriteAt(3, nullptr, 0);  // writes nothing, cuts nothing
  EXPECT_EQ(file.GetSize(), 6);
  file.Truncate(3);
  EXPECT_EQ(file.GetSize(), 3);
  EXPECT_EQ(Contents(file), "abc");
}

// The file is named but never opened. Transfers and truncation raise, while the size, lock and
// flush calls answer quietly with 0, false or nothing.
TEST_P(EngineFileTest, ClosedFileRaisesReadAndWriteErrors) {
  TEngineFile file(&engine);
  Name(file, "closed.dat");
  char byte = 0;
  EXPECT_EQ(ErrorOf([&] { file.ReadAt(0, &byte, 1); }).Code(), CAIRN_READERR);
  EXPECT_EQ(ErrorOf([&] { file.WriteAt(0, &byte, 1); }).Code(), CAIRN_WRITEERR);
  EXPECT_EQ(ErrorOf([&] { file.Truncate(0); }).Code(), CAIRN_WRITEERR);
  EXPECT_EQ(file.GetSize(), 0);
  EXPECT_FALSE(file.LockRegion(0, 1));
  file.Flush();  // nothing without a file
}

TEST_P(EngineFileTest, RenameDeleteAndRegionLocks) {
  TEngineFile file(&engine);
  Name(file, "old.dat");
  file.CreateFile();
  EXPECT_TRUE(file.LockRegion(100, 10));
  // Byte 105 lies inside the locked range 100 to 109, so the lock is refused even though the same
  // file object holds the first one.
  EXPECT_FALSE(file.LockRegion(105, 1));
  EXPECT_TRUE(file.UnlockRegion(100, 10));
  EXPECT_EQ(ErrorOf([&] { file.RenameFile(Path("new.dat")); }).Code(), CAIRN_OSEACCES);  // open
  file.Close();
  file.RenameFile(Path("new.dat"));
  // A successful rename also moves the object to the new name, so Exists and DeleteFile below work
  // on new.dat.
  EXPECT_EQ(file.FileName, Path("new.dat"));
  EXPECT_TRUE(file.Exists());
  file.DeleteFile();
  EXPECT_FALSE(file.Exists());
}

TEST_P(EngineFileTest, BackupStyleCopiesOneAfterAnother) {
  TEngineFile first(&engine), second(&engine), backup(&engine);
  Name(first, "first.dat");
  Name(second, "second.dat");
  Name(backup, "all.bak");
  first.CreateFile();
  std::string big(100'000, 'x');
  // Every seventh byte gets a letter that depends on its position, so a block copied to the wrong
  // place is unlikely to compare equal.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  first.WriteAt(0, big.data(), static_cast<int32_t>(big.size()));
  second.CreateFile();
  second.WriteAt(0, "second table", 12);

  backup.CreateFile();
  SequentialFile out(backup);
  out.CopyFrom(first, 9, {.step = 10});
  // The sequential file advances its own offset with each copy; the value noted here is where the
  // second copy begins.
  const int64_t secondStart = out.Offset();
  out.CopyFrom(second, 0, {.step = 10});
  EXPECT_EQ(out.Offset(), backup.GetSize());

  // Restore the second table only: skip the first copy, then read the second.
  TEngineFile restored(&engine);
  Name(restored, "restored.dat");
  restored.CreateFile();
  restored.WriteAt(0, big.data(), 5000);  // a longer file is cut to the copy
  SequentialFile in(backup);
  // Skip is given the length of the first file's content and must land exactly where the second
  // copy started.
  in.Skip(static_cast<int64_t>(big.size()));
  EXPECT_EQ(in.Offset(), secondStart);
  in.CopyTo(restored, 12, {.step = 10});
  EXPECT_EQ(Contents(restored), "second table");
  EXPECT_EQ(in.Offset(), backup.GetSize());

  // Copies from an explicit offset and returns the offset just behind the copy. The target held 12
  // bytes and grows to the full 100,000.
  EXPECT_EQ(restored.CopyFromFile(backup, 0, static_cast<int64_t>(big.size())), secondStart);
  EXPECT_EQ(Contents(restored), big);

  // A whole-file copy to a path and back.
  first.CopyToPath(Path("first.cpy"), 5, {.step = 10});
  TEngineFile back(&engine);
  Name(back, "back.dat");
  back.CreateFile();
  back.CopyFromPath(Path("first.cpy"), {.step = 10});
  EXPECT_EQ(Contents(back), big);
  EXPECT_EQ(ErrorOf([&] { back.CopyFromPath(Path("none.cpy")); }).Code(), CAIRN_OSENOENT);
}

// Tests put a fault-injecting file system under the engine's disk files: every file operation of
// the engine, directory changes included, then meets the chosen fault.
TEST(EngineFileFaultTest, DiskFilesRunOverTheEnginesFileSystem) {
  testing_support::TempDir dir;
  TDataEngine engine;
  engine.Start("cairn.lck");
  platform::FaultInjector injector;
  platform::FaultyFileSystem faulty(platform::RealFileSystem(), injector);
  ASSERT_TRUE(engine.Files().SetFileSystem(faulty));
  TEngineFile file(&engine);
  file.FileName = dir.File("t.dat");
  file.CreateFile();
  EXPECT_FALSE(engine.Files().SetFileSystem(platform::RealFileSystem()));  // a file is registered

  // Each operation is paired with the code it must raise under a fault. The read asks for zero
  // bytes, so it needs no buffer, yet it must still meet the fault.
  const struct {
    const char* name;
    std::function<void()> call;
    uint16_t code;
  } cases[] = {
      {"write", [&] { file.WriteAt(0, "abc", 3); }, CAIRN_WRITEERR},
      {"read", [&] { file.ReadAt(0, nullptr, 0); }, CAIRN_READERR},
      {"truncate", [&] { file.Truncate(1); }, CAIRN_WRITEERR},
      {"sync", [&] { file.Flush(); }, CAIRN_WRITEERR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    injector.Arm(platform::FaultKind::kFail, 1);
    // Stays 0 when the call raises nothing, which then fails the comparison below.
    uint16_t code = 0;
    try {
      c.call();
    } catch (const ECairnEngineError& e) {
      code = e.Code();
    }
    EXPECT_EQ(code, c.code);
    injector.Disarm();
    // The same call must now succeed, showing that one failed operation leaves the file usable; an
    // exception here would fail the test.
    c.call();
  }
  file.Close();
  injector.Arm(platform::FaultKind::kFail, 1);
  EXPECT_THROW(file.RenameFile(dir.File("u.dat")), ECairnEngineError);
  injector.Arm(platform::FaultKind::kFail, 1);
  EXPECT_THROW(file.DeleteFile(), ECairnEngineError);
  injector.Disarm();
  file.DeleteFile();
  EXPECT_FALSE(file.Exists());
  // Deleting the file left nothing registered, so the change is accepted. It is needed because the
  // faulty file system is declared after the engine and is destroyed before it.
  EXPECT_TRUE(engine.Files().SetFileSystem(platform::RealFileSystem()));
}

// Each parameterised test runs twice, with false shown as Disk and true as Memory in the test
// name.
INSTANTIATE_TEST_SUITE_P(DiskAndMemory, EngineFileTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Memory" : "Disk"; });

}  // namespace
}  // namespace cairn
