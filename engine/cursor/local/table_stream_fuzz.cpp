// Fuzz target: arbitrary bytes loaded as a table stream into a real table. The load either
// finishes or raises an engine error (the load error, a missing field, a key violation, a
// constraint); it never reads past the stream, and afterwards every index of the table is a sound
// tree holding one entry per record.
//
// Input: byte 0 the mode (mod 3), then the stream. The table (Name string 20, Amount integer with
// a unique index, Price float, Notes memo) lives in a private folder for the whole run and is
// emptied when it grows past 200 records.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "platform/os/abort.h"

namespace {

using namespace cairn;

struct Folder {
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "table_stream_fuzz.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) __builtin_trap();
    path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

struct State {
  State() : fixture(folder.path) {
    const TableDefinition definition = cursor_testing::Definition(
        {{.name = "ByAmount", .fields = {cursor_testing::kAmount}, .unique = true}}, std::nullopt, 20, true);
    cursor_testing::MakeTable(*fixture.database, "Fuzz", definition, {});
    cursor = std::make_unique<LocalCursor>(*fixture.database);
    cursor->SetTableName("Fuzz");
    cursor->SetOpenOptions({.exclusive = true});
    cursor->Open();
  }
  Folder folder;
  cursor_testing::Fixture fixture;
  std::unique_ptr<LocalCursor> cursor;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static State state;
  LocalCursor& cursor = *state.cursor;
  const auto mode = static_cast<TableStreamMode>(data[0] % 3);
  try {
    cursor.LoadFromStream(std::span<const uint8_t>(data + 1, size - 1), {.mode = mode});
  } catch (const ECairnEngineError&) {
  } catch (const platform::EAbort&) {
  }
  if (!cursor_testing::EveryIndexVerifies(cursor.Table())) __builtin_trap();
  if (cursor.Table().RecordCount() > 200) cursor.EmptyTable();
  return 0;
}
