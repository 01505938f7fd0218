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
#include "app/kit/core/table_poster.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"

namespace kestal {

// The tables posting an adjustment writes.
inline const std::vector<std::string> kAdjustmentPostingTables = {"IAdjust", "IHist", "IBalance"};

// An adjustment as posting reads it (defined beside its reading).
struct AdjustmentToPost;

// `IAdjust` ("Adjustments"), then `IBalance` ("Item Balance"), are the run's locks; an adjustment
// is named by its key with its description: 12 'Shelf count'.
class AdjustmentPoster : public PosterOf<AdjustmentToPost> {
 public:
  explicit AdjustmentPoster(cairn::TCairnDatabase& database);
  ~AdjustmentPoster() override;

 private:
  void ReadInto(int32_t adjustment_id, cairn::TCairnTable& row, AdjustmentToPost& adjustment) override;
  // Refuses (PostingRefusal) when a line's item is missing.
  void WritePosting(const AdjustmentToPost& adjustment) override;
  std::string NumberOf(int32_t adjustment_id, cairn::TCairnTable* row) override;

  StockMovements stock_;
};

}  // namespace kestal
