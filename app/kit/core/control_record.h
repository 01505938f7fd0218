// Numbers drawn from a control table, and keys drawn as the largest key + 1.
//
// A control table (one row) holds the next identifier and the next visible number of a document
// or master family. Drawing opens it exclusively, so two copies of the program never draw the
// same number; the row is written and the table closed before the drawer's record is saved, so
// a number drawn for a record that is then cancelled is skipped, never given twice.
//
// Each counter follows one draw rule, and the counter keeps the number drawn + 1:
//   as stored         the value as it stands (an empty field reads 0);
//   a family          a value outside first..last starts again at the family's restart number
//                     (its first unless it names another: receivables invoice numbers keep
//                     1001..10,000,000 but start again at 10001);
//   0 starts at N     a counter never drawn (0) starts at N, any other value is used as stored
//                     (vendor keys: 10000, then on from there).
// The number after the largest a counter can hold is no number: a counter at INT32_MAX hands it
// out and then starts again as its rule says for a value outside it (at the family's restart,
// at N, or at 0 for a counter drawn as stored), never wrapping to a negative number.
//
// A record that must not be started without its number (a vendor, a customer, an item) draws
// with DrawFromControl: when another copy holds the table, the draw is tried again after a short
// pause, a bounded number of times, and then refused with the caller's message ("Unable to open
// Vendor Control table exclusively."), so no record is ever left without its key.
//
// Master tables without a control record take their key as the largest key + 1. Two copies
// saving at once may pick the same key; the second save then fails with the engine's key
// violation (9729), and the key is drawn again from the new largest key instead of failing.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "app/kit/core/right_refusal.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/dataset.h"

namespace kestal {

// The range of a family's numbers: a stored next number outside first..last starts again at
// `restart`, or at `first` when it names none (0).
struct NumberFamily {
  int32_t first = 1;
  int32_t last = INT32_MAX;
  int32_t restart = 0;
};

// The control table's row, open exclusively for the life of the object (the open's refusal
// travels as the engine's error). Next draws numbers; Post writes the row. The table is flushed
// and closed when the object ends, also after a failure (an unposted row is cancelled then).
class ControlRecord {
 public:
  ControlRecord(cairn::TCairnDatabase& database, std::string_view table_name);
  ~ControlRecord();

  // The field's value (an empty field reads 0), started again when a family is given and the
  // value lies outside it; the field keeps the value + 1 (see the file comment).
  int32_t Next(std::string_view field, std::optional<NumberFamily> family = std::nullopt);
  // The field's value, or `start` when it is 0 (never drawn); the field keeps the value + 1.
  int32_t NextStartingAt(std::string_view field, int32_t start);
  void Post();

 private:
  void EnsureEditing();
  // The counter's field, its row in edit mode.
  platform::TField& Counter(std::string_view field);
  std::unique_ptr<cairn::TCairnTable> table_;
};

// What a new customer, vendor or item draws: its visible number, as text, from the counter
// `number_field` (1001 to 10,000,000, then 1001 again) and its key from `key_field` (10000 for the
// first).
struct MasterNumbers {
  std::string number;
  int32_t key = 0;
};
MasterNumbers DrawMasterNumbers(ControlRecord& control, std::string_view number_field, std::string_view key_field);

// A draw refused after every attempt: the control table stayed held by another copy. Its message
// is the caller's ("Unable to open Vendor Control table exclusively.").
class ControlTableBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How often a draw is tried, and the pause between two tries.
struct DrawAttempts {
  int attempts = 150;
  std::chrono::milliseconds pause{5};
};

// Opens the control table `table_name` exclusively, runs `draw` on it (which draws with Next and
// answers what it drew), posts the row and closes the table. A failed attempt (the table held by
// another copy, above all) leaves the row as it was and is tried again after the pause; after the
// last one ControlTableBusy(`busy_message`) is raised. The database server's refusal of a right the
// user lacks is not tried again: it travels on at once as a RightRefused.
template <class Draw>
auto DrawFromControl(cairn::TCairnDatabase& database, std::string_view table_name, const std::string& busy_message,
                     const Draw& draw, DrawAttempts attempts = {}) {
  for (int attempt = 1;; ++attempt) {
    try {
      ControlRecord control(database, table_name);
      auto drawn = draw(control);
      control.Post();
      return drawn;
    } catch (const std::exception& error) {
      // A right the user lacks is no busy table: trying again cannot mend it.
      RaiseIfRightRefusal(error, RefusedDoing::kChange, table_name);
      if (attempt >= attempts.attempts) throw ControlTableBusy(busy_message);
    }
    std::this_thread::sleep_for(attempts.pause);
  }
}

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
