// DocumentTake: a document taken from another (a receipt from a purchase order, a shipment from a
// sales order). The target takes the source's lines, one per source line, and the fields its
// header has from the source; the source counts the targets built on it (its claim), and while
// the claim is above 0 the source's own window keeps its lines in place.
//
// The claim is counted, never raised or lowered by one: it is the number of targets whose lines
// name the source, read from the lines after each change (at most 32767), so a step that could
// not write a count is mended by the next step that counts that source.
//
// A take runs in one scoped transaction over the target's header and lines and the source's
// header (TakeKind::Tables):
//   1. the source's record lock, before anything changes (refused: "<What> '<no.>' cannot be
//      updated at this time...\rIt is currently being updated by another user. Please try again
//      later.\rPress Esc to undo");
//   2. the lock of the source the target named before, when another user does not hold it;
//   3. the target's lines as they were copied, once (the copy Cancel puts back; a window's own
//      copy, taken at the first line typed, is that copy);
//   4. the target's lines replaced by one per source line, in the source's line order: the target's
//      key, the source line's number and the source's key, then what the kind's line rule gives;
//   5. the target's header row written with the fields the source gives: a new target's row whole,
//      with the values the window holds (a key another target took meanwhile is refused with
//      TargetKeyTaken and nothing of the take is stored); a stored row has those fields replaced
//      (their values before the first take are kept for Cancel);
//   6. the claims of the source taken and of the source left counted; commit.
// A source left that another user held is counted after the commit; when that fails too, the take
// stands and answers the warning "<What> '<no.>' cannot be reset at this time...\rIt is currently
// being updated by another user. Please try again later" for the window to show.
//
// Cancel puts back what the takes changed, in one transaction: the lock of the source the window
// showed (refused: "Original <what> '<no.>' cannot be reset at this time..." and nothing changes),
// the lock of the source taken last (tried), the lines as copied, the header's fields as they were
// (a new target's row deleted), both claims counted; the source taken last is counted afterwards
// where it was held, a failure answered as the warning. Whatever fails rolls every write back, and
// a process killed at any moment leaves the documents and the claims as before or as after.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/core/line_snapshot.h"
#include "engine/components/cairn_database.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/variant.h"

namespace kestal {

// Fields by name with their values.
using FieldValues = std::vector<std::pair<std::string, platform::Variant>>;

// The stored fields of a record as it holds them now.
FieldValues StoredValues(const platform::TDataSet& record);

struct TakeKind {
  std::string what;           // in the messages: "Order"
  std::string source;         // "POrder"
  std::string source_key;     // its key, which the target's header and lines keep: "OrderID"
  std::string source_number;  // what the messages name it by: "PurchaseOrderNo"
  std::string source_lines;   // "POrdDet", keyed by the source's key and the line number
  std::string claim_field;    // the source's count of targets: "NumberOfReceipts"
  std::string target;         // "IReceipt"
  std::string target_what;    // in the messages: "Receipt"
  std::string target_key;     // "ReceiptID"
  std::string target_lines;   // "IRecDet", keyed by the target's key and the line number
  std::string line_field = "Seq";
  // The target header's fields the source gives, the same name in both (the source's key is
  // given too).
  std::vector<std::string> header_fields;
  // The rest of a target line from its source line (the target's key, the line number and the
  // source's key are set already).
  std::function<void(const platform::TDataSet& source_line, platform::TDataSet& target_line)> line;

  // A source left whose claim could not be counted is offered again behind a Retry/Cancel prompt
  // by the window (DocumentTake::Unclaimed), where it would only be shown as a warning.
  bool retry_unclaimed = false;

  // The tables a take and a cancel write.
  std::vector<std::string> Tables() const { return {target, target_lines, source}; }
};

// A new target's key stored by another target meanwhile.
class TargetKeyTaken : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DocumentTake {
 public:
  // The takes of one target document; `lines_before` is the copy of its lines Cancel puts back
  // (the window's own, which it may have taken already).
  DocumentTake(cairn::TCairnDatabase& database, const TakeKind& kind, LineSnapshot& lines_before);

  struct Taken {
    FieldValues header;   // `header` with the fields the source gave
    std::string warning;  // a source left whose claim could not be counted ("" when none)
  };
  // The target whose stored fields `header` holds (its key among them; `is_new`: its row is not
  // stored yet) takes the source `source_id` (see the file comment); raises the refusal.
  Taken Take(const FieldValues& header, bool is_new, int32_t source_id);
  // Puts back what the takes changed (nothing when none did), the window having shown the source
  // `shown_source` (0: none); answers the warning, raises the refusal.
  std::string Cancel(int32_t shown_source);
  // A take stored the header since the window began (or since the last Cancel).
  bool Stored() const { return stored_; }
  const TakeKind& Kind() const { return kind_; }
  // The source whose claim the last Take or Cancel could not count (0: none).
  int32_t Unclaimed() const { return unclaimed_; }

 private:
  std::string ClaimOrWarning(int32_t source_id, bool original);

  cairn::TCairnDatabase& database_;
  const TakeKind& kind_;
  LineSnapshot& lines_before_;
  bool stored_ = false;
  bool stored_new_ = false;
  int32_t target_id_ = 0;
  int32_t current_source_ = 0;
  int32_t unclaimed_ = 0;
  FieldValues fields_before_;  // the given fields of a stored target before the first take
};

// The number of targets whose lines name `source_id`, read afresh.
int32_t TakeClaimCount(cairn::TCairnDatabase& database, const TakeKind& kind, int32_t source_id);
// Sets the source's claim to that count under its record lock and flushes it; false when the
// source is gone. The engine's error passes when another user holds the source.
bool CountTakeClaim(cairn::TCairnDatabase& database, const TakeKind& kind, int32_t source_id);
// "<What> '<no.>' cannot be reset at this time...\rIt is currently being updated by another user.
// Please try again later" ("Original <what> ..." for the source a window showed), the number read
// afresh (the key when the source is gone).
std::string TakeNotReset(cairn::TCairnDatabase& database, const TakeKind& kind, int32_t source_id,
                         bool original = false);

}  // namespace kestal
