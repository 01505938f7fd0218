// The adjustment window ("frmInvAdjustment", "Inventory Adjustment"): one adjustment of stock in
// one warehouse, its lines signed quantities of any items. A document window of the kit
// (app/kit/document_window.h), opened through the window registry by its form name.
//
// What must stay true:
//   - Lines are stored as they are typed (the kit's detail lines); Cancel puts back exactly the
//     lines the adjustment had, with their numbers, and a new adjustment closed unsaved leaves no
//     line behind.
//   - A line is numbered when it is first stored: the next number after the highest stored when
//     the adjustment was taken up (1 for a new one), rising with each line; numbers of lines
//     deleted meanwhile are not given again while the window stays open.
//   - A new adjustment's key is drawn from `ItemCtl.NextInvAdjustmentID`, past keys an adjustment
//     or its lines already hold.
//   - An item is chosen through the item picker (entering the "Item no." column, its ellipsis,
//     a double-click or Ctrl+Enter) or from the description list; a missing item is refused, a
//     suspended one too ("Item has been suspended"; from the list with its number and
//     description).
//   - Saving checks, in order: the description, date and warehouse are given, the ledger period
//     is allowed, the warehouse still exists ("Warehouse no longer exists"), and there are lines
//     ("Quantities have not been entered").
//   - A posted adjustment is read-only: its header refuses edit mode with the reversal message,
//     and every line change goes through the header first.
#pragma once

#include <cstdint>

#include "app/kit/core/form_names.h"
#include "app/kit/documents/document_window.h"
#include "app/kit/entry/lookup_slots.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"

namespace kestal {

class AdjustmentWindow : public DocumentWindow {
  Q_OBJECT

 public:
  explicit AdjustmentWindow(ApplicationContext& context);

  // The number the next new line gets.
  int32_t NextSeq() const { return next_seq_; }

  platform::DBEdit* editAdjDescription = nullptr;
  platform::DBLookupComboBox* cboWarehouse = nullptr;
  platform::SpeedButton* btnWarehouse = nullptr;

  // The grid's columns.
  static constexpr int kQuantityColumn = 0;
  static constexpr int kItemColumn = 1;
  static constexpr int kDescriptionColumn = 2;

 private:
  void ValidateItem(platform::TField& item);
  void CheckLine();

  LookupSlots& warehouses_;
  int32_t next_seq_ = 1;
};

// Registers the window (kAdjustmentForm): each make gives a new window, freed when it closes.
void RegisterAdjustmentWindow(WindowRegistry& windows);

}  // namespace kestal
