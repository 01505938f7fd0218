#include "engine/core/engine/engine_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/files/base_file.h"
#include "engine/core/values/engine_error.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

class EngineFileTest : public ::testing::TestWithParam<bool> {
 protected:
  EngineFileTest() { engine.Start("cairn.lck"); }

  bool InMemory() const { return GetParam(); }
  std::string Path(const std::string& name) const { return InMemory() ? "Memory/" + name : dir.File(name); }
  void Name(TEngineFile& file, const std::string& name) const {
    file.FileName = Path(name);
    file.InMemory = InMemory();
  }
  static std::string Contents(TEngineFile& file) {
    const int64_t size = file.GetSize();
    std::string bytes(static_cast<size_t>(size), '\0');
    file.Seek(0, 0);
    file.Read(bytes.data(), static_cast<int32_t>(size), false);
    return bytes;
  }

  static ECairnEngineError ErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const ECairnEngineError& e) {
      return e;
    }
    ADD_FAILURE() << "no engine error";
    return ECairnEngineError(0, TErrorContext{});
  }

  testing_support::TempDir dir;
  TDataEngine engine;
};

TEST_P(EngineFileTest, OpenOfAMissingFileRaisesWithoutRegistering) {
  TEngineFile file(&engine);
  Name(file, "missing.dat");
  const ECairnEngineError e = ErrorOf([&] { file.Open(); });
  EXPECT_EQ(e.Code(), CAIRN_OSENOENT);
  EXPECT_EQ(e.Table(), Path("missing.dat"));
  EXPECT_FALSE(file.IsOpen);
  EXPECT_EQ(engine.RegisteredFileCount(InMemory()), 0u);
}

TEST_P(EngineFileTest, TwoFilesOnOnePathShareOneObject) {
  TEngineFile writer(&engine);
  Name(writer, "shared.dat");
  writer.CreateFile();
  writer.Write("0123456789", 10);
  writer.Close();

  TEngineFile a(&engine), b(&engine);
  Name(a, "shared.dat");
  Name(b, "shared.dat");
  a.Open();
  b.Open();
  EXPECT_EQ(a.File(), b.File());
  EXPECT_NE(a.Handle(), b.Handle());
  a.Close();
  EXPECT_TRUE(b.IsOpen);
  // Positions of one path are shared on disk: callers seek inside the file section.
  b.EnterFileSection();
  b.Seek(0, 4);
  char bytes[3] = {};
  EXPECT_EQ(b.Read(bytes, 3, false), 3);
  b.LeaveFileSection();
  EXPECT_EQ(std::string(bytes, 3), "456");
}

TEST_P(EngineFileTest, ShortReadsAndEmptyWrites) {
  TEngineFile file(&engine);
  Name(file, "t.dat");
  file.CreateFile();
  file.Write("abcdef", 6);
  file.Seek(0, 4);
  char bytes[8] = {};
  EXPECT_EQ(file.Read(bytes, 8, true), 2);  // allowShort at the end

  file.Seek(0, 4);
  const ECairnEngineError e = ErrorOf([&] { file.Read(bytes, 8, false); });
  EXPECT_EQ(e.Code(), CAIRN_READERR);
  EXPECT_NE(std::string(e.what()).find(Path("t.dat")), std::string::npos);

  file.Seek(0, 3);
  file.Write(nullptr, 0);  // cuts the file here
  EXPECT_EQ(file.GetSize(), 3);
  EXPECT_EQ(Contents(file), "abc");

  file.Seek(0, 1);
  EXPECT_EQ(file.GetSize(), 3);
  EXPECT_EQ(file.Seek(1, 0), 1);  // GetSize leaves the position where it was
}

TEST_P(EngineFileTest, ClosedFileRaisesReadAndWriteErrors) {
  TEngineFile file(&engine);
  Name(file, "closed.dat");
  char byte = 0;
  EXPECT_EQ(ErrorOf([&] { file.Read(&byte, 1, true); }).Code(), CAIRN_READERR);
  EXPECT_EQ(ErrorOf([&] { file.Write(&byte, 1); }).Code(), CAIRN_WRITEERR);
  EXPECT_EQ(file.Seek(0, 10), 0);
  EXPECT_FALSE(file.SetRegionLock(true, 0, 1));
  file.Flush();  // nothing without a file
}

TEST_P(EngineFileTest, RenameDeleteAndRegionLocks) {
  TEngineFile file(&engine);
  Name(file, "old.dat");
  file.CreateFile();
  EXPECT_TRUE(file.SetRegionLock(true, 100, 10));
  EXPECT_FALSE(file.SetRegionLock(true, 105, 1));
  EXPECT_TRUE(file.SetRegionLock(false, 100, 10));
  EXPECT_EQ(ErrorOf([&] { file.RenameFile(Path("new.dat")); }).Code(), CAIRN_OSEACCES);  // open
  file.Close();
  file.RenameFile(Path("new.dat"));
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
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  first.Write(big.data(), static_cast<int32_t>(big.size()));
  second.CreateFile();
  second.Write("second table", 12);

  backup.CreateFile();
  first.CopyToFile(backup, 9, 10, nullptr, nullptr);
  second.CopyToFile(backup, 0, 10, nullptr, nullptr);

  // Restore the second table only: skip the first copy, then read the second.
  TEngineFile restored(&engine);
  Name(restored, "restored.dat");
  restored.CreateFile();
  restored.Write(big.data(), 5000);  // a longer file is cut to the copy
  backup.Seek(0, 0);
  restored.SkipFileContents(backup, static_cast<int64_t>(big.size()));
  restored.CopyFromFile(backup, 12, 10, nullptr, nullptr);
  EXPECT_EQ(Contents(restored), "second table");

  backup.Seek(0, 0);
  restored.CopyFromFile(backup, static_cast<int64_t>(big.size()), 10, nullptr, nullptr);
  EXPECT_EQ(Contents(restored), big);

  // A whole-file copy to a path and back.
  first.CopyToPath(Path("first.cpy"), 5, 10, nullptr, nullptr);
  TEngineFile back(&engine);
  Name(back, "back.dat");
  back.CreateFile();
  back.CopyFromPath(Path("first.cpy"), 10, nullptr, nullptr);
  EXPECT_EQ(Contents(back), big);
  EXPECT_EQ(ErrorOf([&] { back.CopyFromPath(Path("none.cpy"), 10, nullptr, nullptr); }).Code(), CAIRN_OSENOENT);
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, EngineFileTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Memory" : "Disk"; });

}  // namespace
}  // namespace cairn
