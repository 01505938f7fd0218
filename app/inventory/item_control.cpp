/*
 * Draws the next keys and visible numbers from the `ItemCtl` row. The Draw functions work on a
 * control row that is already open and leave the posting to its owner; the New functions wrap
 * them, opening the table, drawing and posting in one call. Items and vendor items go through
 * DrawRetried, the rest through DrawOnce. OpenItemControl instead hands the open row to a caller
 * that draws many times.
 */
#include "app/inventory/item_control.h"

#include <memory>
#include <string>

namespace kestal {
namespace {

// The upper bound is still drawn: 10,000,000 is given out, the counter then holds 10,000,001, and
// the next draw starts again at 1001.
constexpr NumberFamily kVisibleReceiptNumbers{1001, 10'000'000};
constexpr NumberFamily kVisiblePurchaseOrderNumbers{10001, 10'000'000};

template <class Draw>
auto DrawOnce(cairn::TCairnDatabase& database, const Draw& draw) {
  // The table is held exclusively for as long as `control` lives, which is until this function
  // returns.
  ControlRecord control(database, kItemControlTable);
  auto drawn = draw(control);
  // An exception from `draw` skips this Post, so the stored counters keep their values.
  control.Post();
  return drawn;
}

// Any failure of an attempt (the table held by another copy, above all) is tried again after a
// short pause; a failed attempt leaves the row as it was.
template <class Draw>
auto DrawRetried(cairn::TCairnDatabase& database, const Draw& draw) {
  try {
    return DrawFromControl(database, kItemControlTable, kItemControlBusy, draw,
                           DrawAttempts{.attempts = kItemControlAttempts});
  } catch (const ControlTableBusy&) {
    // Rethrown as this table's own type, so callers can catch ItemControlBusy apart from other
    // control tables.
    throw ItemControlBusy();
  }
}

}  // namespace

ItemNumbers DrawItemNumbers(ControlRecord& item_control) {
  const MasterNumbers drawn = DrawMasterNumbers(item_control, "NextItemNo", "NextItemID");
  return ItemNumbers{.item_no = drawn.number, .item_id = drawn.key};
}

DocumentNumbers DrawReceiptNumbers(ControlRecord& item_control) {
  DocumentNumbers numbers;
  // Without a family the stored key is used as it is, so the first receipt gets key 0. Key and
  // number change the same open row, and one Post stores both.
  numbers.id = item_control.Next("NextInvReceiptID");
  numbers.number = std::to_string(item_control.Next("NextInvReceiptNo", kVisibleReceiptNumbers));
  return numbers;
}

int32_t DrawAdjustmentID(ControlRecord& item_control) { return item_control.Next("NextInvAdjustmentID"); }

DocumentNumbers DrawPurchaseOrderNumbers(ControlRecord& item_control) {
  DocumentNumbers numbers;
  // Unlike a receipt's key this one skips 0: an empty counter gives 1 and keeps 2, a stored 7
  // gives 7 and keeps 8.
  numbers.id = item_control.NextStartingAt("NextPurchaseOrderID", 1);
  numbers.number = std::to_string(item_control.Next("NextPurchaseOrderNo", kVisiblePurchaseOrderNumbers));
  return numbers;
}

int32_t DrawVendorItemID(ControlRecord& item_control) { return item_control.NextStartingAt("NextVItemID", 1); }

ItemNumbers NewItemNumbers(cairn::TCairnDatabase& database) { return DrawRetried(database, DrawItemNumbers); }

int32_t NewVendorItemID(cairn::TCairnDatabase& database) { return DrawRetried(database, DrawVendorItemID); }

DocumentNumbers NewReceiptNumbers(cairn::TCairnDatabase& database) { return DrawOnce(database, DrawReceiptNumbers); }

int32_t NewAdjustmentID(cairn::TCairnDatabase& database) { return DrawOnce(database, DrawAdjustmentID); }

DocumentNumbers NewPurchaseOrderNumbers(cairn::TCairnDatabase& database) {
  return DrawOnce(database, DrawPurchaseOrderNumbers);
}

std::unique_ptr<ControlRecord> OpenItemControl(cairn::TCairnDatabase& database, const RetryPrompt& prompt) {
  std::unique_ptr<ControlRecord> control;
  // Each try constructs a new ControlRecord, and `control` is set only once a construction
  // succeeds.
  RetryWhileAsked([&] { control = std::make_unique<ControlRecord>(database, kItemControlTable); }, kItemControlBusy,
                  prompt);
  return control;
}

}  // namespace kestal
