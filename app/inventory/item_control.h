// The inventory control row `ItemCtl`: the next keys and visible numbers of items, vendor items,
// receipts, adjustments and purchase orders.
//
// Every draw opens the table exclusively (app/kit/core/control_record.h), so two copies of the
// program never draw the same number; an empty table reads as zeros and the first draw makes its
// row. A draw that fails leaves the counters as they were; a number drawn for a record that is
// then cancelled is used up.
//
// What each counter gives:
//   counter               draws                                   rule
//   NextItemNo            items (as text)                         outside 1001..10,000,000: 1001
//   NextItemID            items                                   0: 10000
//   NextInvReceiptNo      receipts (as text)                      outside 1001..10,000,000: 1001
//   NextInvReceiptID      receipts                                as stored (0 for the first)
//   NextInvAdjustmentID   adjustments and applied count variances as stored
//   NextPurchaseOrderNo   purchase orders (as text)               outside 10001..10,000,000: 10001
//   NextPurchaseOrderID   purchase orders                         0: 1
//   NextVItemID           vendor items                            0: 1
// The counter keeps the number drawn + 1. Visible numbers restart when they pass 10,000,000; keys
// never restart except from 0.
//
// A new item or vendor item tries the draw 150 times, with a short pause between tries, while
// another copy holds the table (DrawFromControl); when none succeeds it fails with "Unable to open
// Item Control table exclusively." and the item is not started (an item is never left without
// its key). Receipts, adjustments and
// purchase orders draw once, and the engine's refusal passes on. A run that draws many numbers
// holds the row open behind the Retry/Cancel prompt for the whole run (OpenItemControl).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/kit/core/control_record.h"
#include "app/kit/core/posting_run.h"
#include "engine/components/cairn_database.h"

namespace kestal {

inline constexpr char kItemControlTable[] = "ItemCtl";
// The refusal of a draw that found the table held by another copy every time.
inline constexpr char kItemControlBusy[] = "Unable to open Item Control table exclusively.";
inline constexpr int kItemControlAttempts = 150;

class ItemControlBusy : public ControlTableBusy {
 public:
  ItemControlBusy() : ControlTableBusy(kItemControlBusy) {}
};

struct ItemNumbers {
  std::string item_no;  // `ItemNo`
  int32_t item_id = 0;  // `ItemID`
};

// A document's key and its visible number (receipts, purchase orders).
struct DocumentNumbers {
  int32_t id = 0;
  std::string number;
};

// ---- Draws from a control row already open (the caller posts it).
ItemNumbers DrawItemNumbers(ControlRecord& item_control);
DocumentNumbers DrawReceiptNumbers(ControlRecord& item_control);
int32_t DrawAdjustmentID(ControlRecord& item_control);
DocumentNumbers DrawPurchaseOrderNumbers(ControlRecord& item_control);
int32_t DrawVendorItemID(ControlRecord& item_control);

// ---- One draw, the table opened for it and closed again.
// A new (or copied) item's numbers, tried kItemControlAttempts times; ItemControlBusy after.
ItemNumbers NewItemNumbers(cairn::TCairnDatabase& database);
// A new vendor item's key, tried the same way.
int32_t NewVendorItemID(cairn::TCairnDatabase& database);
// Drawn once; the engine's error passes on when another copy holds the table.
DocumentNumbers NewReceiptNumbers(cairn::TCairnDatabase& database);
int32_t NewAdjustmentID(cairn::TCairnDatabase& database);
DocumentNumbers NewPurchaseOrderNumbers(cairn::TCairnDatabase& database);

// ---- A run that draws many numbers: the row open exclusively until the object goes, opened
// behind `prompt` ("Unable to open Item Control table exclusively.", Retry/Cancel; Cancel lets
// the engine's error pass on). The caller draws, posts once its numbers are used, and lets go.
std::unique_ptr<ControlRecord> OpenItemControl(cairn::TCairnDatabase& database, const RetryPrompt& prompt);

}  // namespace kestal
