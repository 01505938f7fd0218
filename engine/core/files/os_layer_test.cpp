/*
 * Exercises the OS layer against real files in temporary directories, and against real events and
 * the real last-error value. Each file test builds its own directory through MakeFile or
 * CreateOSFile, so the tests share no files and can run in any order. Within a test the steps
 * depend on each other: later checks rely on files, handles or sizes that earlier ones left
 * behind.
 */
#include "engine/core/files/os_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/values/engine_error_codes.h"
#include "platform/os/os_error.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

// The handle closes when the function returns, which matters because a created file is held
// exclusively and the tests reopen, rename or delete it. A failed assertion leaves only this
// helper, not the calling test.
void MakeFile(const std::string& path) {
  OSFile file = CreateOSFile(path);
  ASSERT_TRUE(file) << path;
  ASSERT_EQ(WriteOSFile(*file, 0, "data", 4), 4);
}

TEST(OsLayerTest, SystemErrorsMapToEngineCodes) {
  // Plain numbers instead of the platform constants, so a changed constant fails here. The entry
  // 0x20000006 differs from the mapped 6 by a high bit and must stay unknown, which shows that the
  // whole value is compared.
  const struct {
    uint32_t os_error;
    uint16_t code;
  } cases[] = {
      {2, CAIRN_OSENOENT},     {3, CAIRN_OSENOENT},           {4, CAIRN_OSEMFILE},
      {5, CAIRN_OSEACCES},     {32, CAIRN_OSEACCES},          {65, CAIRN_OSEACCES},
      {183, CAIRN_OSEACCES},   {206, kErrorPathTooLong},      {6, CAIRN_OSEBADF},
      {8, CAIRN_OSENOMEM},     {14, CAIRN_OSENOMEM},          {15, CAIRN_OSENODEV},
      {17, CAIRN_OSENOTSAM},   {0, CAIRN_OSUNKNOWN},          {112, CAIRN_OSUNKNOWN},
      {1117, CAIRN_OSUNKNOWN}, {0x20000006, CAIRN_OSUNKNOWN},
  };
  for (const auto& c : cases) EXPECT_EQ(OSErrorToEngineCode(c.os_error), c.code) << c.os_error;
  // The overload without an argument must read the stored error.
  SetLastOSError(3);
  EXPECT_EQ(OSErrorToEngineCode(), CAIRN_OSENOENT);
}

TEST(OsLayerTest, EventWaitsGiveTheFourOutcomeCodes) {
  OSEvent event = CreateEventObject();
  EXPECT_EQ(WaitForEventObject(event, 1), kWaitTimeout);
  EXPECT_TRUE(SignalEvent(event));
  // A wait of 0 only polls, so the result shows the state left by the call before it.
  EXPECT_EQ(WaitForEventObject(event, 0), kWaitSignalled);
  EXPECT_TRUE(ResetEventObject(event));
  EXPECT_EQ(WaitForEventObject(event, 0), kWaitTimeout);
  CloseEventObject(event);
  EXPECT_FALSE(event);
  EXPECT_EQ(WaitForEventObject(event, 0), kWaitFailed);
  EXPECT_FALSE(SignalEvent(event));
}

TEST(OsLayerTest, ListDiskFilesMatchesTheMaskAndDropsExtensions) {
  testing_support::TempDir dir;
  MakeFile(dir.File("Company.DAT"));
  MakeFile(dir.File("vendor.dat"));
  MakeFile(dir.File("vendor.idx"));
  // The stale entry proves that the list is cleared rather than appended to.
  std::vector<std::string> list{"stale"};
  ListDiskFiles(list, dir.path() + "/*.dat", false);
  // Sorted because the order of a folder listing is not fixed.
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<std::string>{"Company", "vendor"}));
  ListDiskFiles(list, dir.path() + "/vendor.*", true);
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<std::string>{"vendor.dat", "vendor.idx"}));
  // The list still holds two names here; a missing folder must empty it too.
  ListDiskFiles(list, dir.File("missing") + "/*", true);
  EXPECT_TRUE(list.empty());
}

TEST(OsLayerTest, ExistingFilesAreFoundWithoutRegardToCase) {
  testing_support::TempDir dir;
  MakeFile(dir.File("Company.DAT"));
  EXPECT_TRUE(DiskFileExists(dir.File("company.dat")));
  EXPECT_EQ(FileReadOnlyState(dir.File("COMPANY.dat")), 0);
  OSFile file = OpenOSFile(dir.File("company.dat"), {.read_only = true});
  ASSERT_TRUE(file);
  EXPECT_EQ(OSFileSize(*file), 4);
  EXPECT_TRUE(CloseOSFile(file));
  // The first close emptied the handle, so this one meets null and fails.
  EXPECT_FALSE(CloseOSFile(file));

  // Creating under another spelling empties the one file rather than making a twin.
  OSFile created = CreateOSFile(dir.File("COMPANY.DAT"));
  ASSERT_TRUE(created);
  EXPECT_EQ(created->Path(), dir.File("Company.DAT"));
  // Released before the renames below, which are refused while the file is open.
  created.reset();

  MakeFile(dir.File("other.dat"));
  EXPECT_FALSE(RenameDiskFile(dir.File("other.dat"), dir.File("company.dat")));  // exists as Company.DAT
  EXPECT_EQ(LastOSError(), platform::kErrorAlreadyExists);
  // The source is found as Company.DAT, while the new name is stored in lower case as given. The
  // next two lines reach it under other spellings.
  EXPECT_TRUE(RenameDiskFile(dir.File("company.dat"), dir.File("company.dat.bak")));
  EXPECT_TRUE(DiskFileExists(dir.File("Company.dat.bak")));
  EXPECT_TRUE(DeleteDiskFile(dir.File("COMPANY.DAT.BAK")));
  EXPECT_FALSE(DiskFileExists(dir.File("company.dat.bak")));
}

TEST(OsLayerTest, PositionedFileOperations) {
  testing_support::TempDir dir;
  OSFile file = CreateOSFile(dir.File("p.dat"));
  ASSERT_TRUE(file);
  EXPECT_EQ(WriteOSFile(*file, 0, "0123456789", 10), 10);
  char buffer[8] = {};
  EXPECT_EQ(ReadOSFile(*file, 4, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "456");
  // Ten bytes are in the file, so a read of 8 from offset 8 gets the last 2.
  EXPECT_EQ(ReadOSFile(*file, 8, buffer, 8), 2);  // short at the end
  EXPECT_TRUE(TruncateOSFile(*file, 5));
  EXPECT_EQ(OSFileSize(*file), 5);
  EXPECT_TRUE(FlushOSFile(*file));
  // A negative offset, count and size are each refused before the file is touched.
  EXPECT_EQ(ReadOSFile(*file, -1, buffer, 1), -1);
  EXPECT_EQ(LastOSError(), platform::kErrorInvalidParameter);
  EXPECT_EQ(WriteOSFile(*file, 0, buffer, -1), -1);
  EXPECT_FALSE(TruncateOSFile(*file, -1));
  // The file holds 5 bytes by now, so the locked byte lies far beyond its end; a lock needs no
  // data beneath it. The second attempt fails although it comes through the same handle.
  EXPECT_TRUE(LockOSRegion(*file, 0xFFFFFFFE, 1));
  EXPECT_FALSE(LockOSRegion(*file, 0xFFFFFFFE, 1));
  EXPECT_TRUE(UnlockOSRegion(*file, 0xFFFFFFFE, 1));
}

}  // namespace
}  // namespace cairn
