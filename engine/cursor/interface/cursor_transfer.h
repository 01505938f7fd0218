// What the cursor's import, export, stream, verification and upgrade operations take.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/formats/data_file_header.h"

namespace cairn {

// What a table stream holds: 0 the records, 1 the exact table (deleted slots and RecordIDs kept),
// 2 the changes to apply (table_stream.h in the table operations).
enum class TableStreamMode : uint8_t { kRecords = 0, kExact = 1, kChanges = 2 };

// A header line may name at most this many fields.
constexpr size_t kMaxTransferFields = 1023;

// A delimited text file and its columns.
struct DelimitedTextOptions {
  std::string file_name{};
  char delimiter = ',';
  // One table field descriptor per column; a descriptor with number 0 skips its column. An
  // import that reads a header line adds the fields it names.
  std::vector<FieldDescriptor> fields{};
  std::string date_format = "yyyy-mm-dd";
  std::string time_format = "hh:nn:ss";
  char decimal_separator = '.';
  // Import: the first line names the fields; export: a first line with the field names.
  bool headers = false;
  bool progress = false;  // a remote cursor forwards the server's progress
  // Export: where the text goes, in order from the file's start, in place of a new file named
  // file_name; a failure raises. A server's export writes so through the file it opened and
  // checked itself (ExportedFiles), never through whatever the name may meanwhile stand for.
  std::function<void(std::string_view text)> sink{};
};

struct VerifyOptions {
  bool verify_only = true;  // false: repair what is found
  bool upgrade = false;     // run by the upgrade: BLOB ids of the records go into their chains
  bool undelete = false;    // deleted records become live again
  bool force_index_rebuild = false;
  bool log = false;       // a remote cursor forwards the server's log lines
  bool progress = false;  // and its progress
};

struct UpgradeOptions {
  bool progress = false;  // a remote cursor forwards the server's progress
  bool log = false;       // and its log lines
};

}  // namespace cairn
