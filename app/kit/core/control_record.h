// Numbers drawn from a control table, and keys drawn as the largest key + 1.
//
// A control table (one row) holds the next identifier and the next visible number of a document
// or master family. Drawing opens it exclusively, so two copies of the program never draw the
// same number; the row is written and the table closed before the drawer's record is saved, so
// a number drawn for a record that is then cancelled is skipped, never given twice.
//
// Master tables without a control record take their key as the largest key + 1. Two copies
// saving at once may pick the same key; the second save then fails with the engine's key
// violation (9729), and the key is drawn again from the new largest key instead of failing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/dataset.h"

namespace kestal {

// The range of a family's visible numbers: a stored next number outside it restarts at `first`.
struct NumberFamily {
  int32_t first = 1;
  int32_t last = INT32_MAX;
};

// The control table's row, open exclusively for the life of the object (the open's refusal
// travels as the engine's error). Next draws numbers; Post writes the row. The table is flushed
// and closed when the object ends, also after a failure (an unposted row is cancelled then).
class ControlRecord {
 public:
  ControlRecord(cairn::TCairnDatabase& database, std::string_view table_name);
  ~ControlRecord();
  ControlRecord(const ControlRecord&) = delete;
  ControlRecord& operator=(const ControlRecord&) = delete;

  // The field's value (an empty field reads 0), restarted at the family's first number when a
  // family is given and the value lies outside it; the field keeps the value + 1.
  int32_t Next(std::string_view field, std::optional<NumberFamily> family = std::nullopt);
  void Post();

 private:
  void EnsureEditing();
  std::unique_ptr<cairn::TCairnTable> table_;
};

// The largest value of `key_field` in the table plus 1 (1 for an empty table), read fresh.
int32_t NextKey(cairn::TCairnDatabase& database, std::string_view table_name, std::string_view key_field);

// Posts `dataset`'s inserted record with its key drawn as the largest key + 1, drawing again
// while the post fails with a key violation; at most `attempts` draws, then the violation
// travels on. Answers the key the record was saved with.
int32_t PostWithNextKey(platform::TDataSet& dataset, cairn::TCairnDatabase& database, std::string_view table_name,
                        std::string_view key_field, int attempts = 20);

// Whether an exception is the engine's error with that code.
bool IsEngineError(const std::exception& error, uint16_t code);

}  // namespace kestal
