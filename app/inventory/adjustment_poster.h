// Posting inventory adjustments: signed changes of stock on hand in one warehouse take effect.
//
// Posting an adjustment marks it posted and, for each line in `Seq` order, writes a history row
// ("Adjust", the adjustment's description, the line's quantity as it stands) and adds the
// quantity to the item's stock in the adjustment's warehouse; a negative quantity lowers it, also
// below zero. Costs are not touched.
//
// What must stay true:
//  - An adjustment is posted wholly or not at all, and exactly once: each is posted in its own
//    engine transaction over the three tables it writes (the kit's posting frame), its posted flag
//    and its lines read again inside the transaction, and the run holds the table locks of
//    `IAdjust` and then `IBalance` from before the adjustments are chosen until it ends.
//  - Nothing is written for an item that is not there: an adjustment with a line whose item no
//    longer exists is refused by its number and the line's `Seq` before anything of it is written,
//    and stays unposted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/inventory/stock_posting.h"
#include "app/kit/core/posting_run.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"

namespace kestal {

// The tables posting an adjustment writes.
inline const std::vector<std::string> kAdjustmentPostingTables = {"IAdjust", "IHist", "IBalance"};

class AdjustmentPoster : public DocumentPoster {
 public:
  // Opens the tables posting reads and writes on `database`.
  explicit AdjustmentPoster(cairn::TCairnDatabase& database);
  ~AdjustmentPoster() override;

  std::vector<std::string> TablesWritten() const override { return kAdjustmentPostingTables; }
  // `IAdjust` ("Adjustments"), then `IBalance` ("Item Balance").
  std::vector<TableLocks::Entry> RunLocks() override;
  // The `AdjustmentID`s of the unposted adjustments, in `AdjustmentID` order.
  std::vector<int32_t> Unposted() override;
  // Reads the adjustment and its lines again.
  DocumentState ReadAgain(int32_t adjustment_id) override;
  // Refuses (PostingRefusal) before writing anything when a line's item is missing; raising
  // leaves every table in browse mode, for the rollback.
  void Post(int32_t adjustment_id) override;
  // The adjustment's key with its description: 12 'Shelf count'.
  std::string DocumentNumber(int32_t adjustment_id) override;

 private:
  struct Adjustment;
  std::unique_ptr<Adjustment> ReadAdjustment(int32_t adjustment_id);

  std::unique_ptr<cairn::TCairnTable> adjustments_, adjustment_lines_, items_;
  StockMovements stock_;
  std::unique_ptr<Adjustment> current_;  // read by ReadAgain
};

}  // namespace kestal
