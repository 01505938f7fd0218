// The physical count's windows ("Physical Count"): the count window, its filter, the count
// sheet, and the dialogs Start Count, Delete Count and Apply Variances over the count services
// (app/inventory/physical_count.h).
//
// The count window lists the count rows in the order they were made, with the item's number and
// description, the warehouse, the date, the system and the counted quantity and the variance.
// Only "Physical Qty" is typed into; rows are neither added nor removed here. Enter left of it
// goes to it; in it, Enter writes the row and, when the list shows uncounted rows only ("No") or
// variances only and the row now leaves that view, stays in the column on the row that follows;
// otherwise it moves to the next row. History opens the stock history of the row's item in its
// warehouse; Find is the items' shared "Find Item".
//
// The filter ("Physical Count Filter"): a warehouse, "Counted" Yes / No / All, and "Variances
// Only", a record test that keeps the rows whose variance is 0.00000001 or more either way (an
// empty count as 0). The count sheet prints the rows as the list shows them.
//
// Start Count asks before it replaces an existing count of its warehouse, type or the whole
// company ("Count already exists..."); Delete Count tells how many rows went, and an error with
// the rows deleted before it. Apply Variances reads its date (the kit's date box, its calendar
// "Adjustment Date"), period and year, checks the period against the company, asks "Apply
// variances for period p/yyyy?", asks whether uncounted rows are set to 0 (No keeps them for a
// later run), warns of rows whose stock moved since the count started, and applies one warehouse
// at a time. Once it has applied, the adjustment posting is offered to a user allowed to post
// adjustments.
#pragma once

#include <memory>
#include <string>

#include "app/inventory/physical_count.h"
#include "app/kit/controls/date_box.h"
#include "app/kit/controls/lookup_source.h"
#include "app/kit/controls/period_year_box.h"
#include "app/kit/core/application_context.h"
#include "app/kit/core/form_names.h"
#include "app/kit/lists/list_window.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/form.h"

namespace kestal {

class TfrmPhysicalCount : public ListWindow {
  Q_OBJECT

 public:
  explicit TfrmPhysicalCount(ApplicationContext& context);

  // Opened from its command when it exists: the count read again.
  void RefreshOnOpen() override { ReadAnew(); }

  void StartCount();
  void DeleteCount();
  void ApplyVariances();
  // What Enter does in the grid (see the file comment).
  void EnterPressed();

  platform::MenuItem* history = nullptr;

 private:
  // Writes a pending edit, runs a dialog, and after OK reads the count again.
  template <class D>
  platform::ModalResult RunDialog();
};

// A dialog's warehouse (and item type) chosen in look-up lists; Delete empties either.
class CountScopeDialog : public platform::Form {
  Q_OBJECT

 public:
  CountScopeDialog(ApplicationContext& context, std::string_view form_name, std::string_view caption, bool with_type);
  ~CountScopeDialog() override;

  ApplicationContext& Context() const { return context_; }
  CountScope Scope() const;
  std::string WarehouseName() const;
  std::string TypeName() const;
  platform::DBLookupComboBox& WarehouseBox() const { return *warehouse_box_; }
  platform::DBLookupComboBox* TypeBox() const { return type_box_; }

 protected:
  // Adds a labelled row above the buttons.
  void AddRow(std::string_view label, QWidget* control);

 private:
  ApplicationContext& context_;
  LookupSource warehouses_;
  std::unique_ptr<LookupSource> types_;
  platform::DBLookupComboBox* warehouse_box_ = nullptr;
  platform::DBLookupComboBox* type_box_ = nullptr;
  QWidget* rows_ = nullptr;
};

class TfrmStartCount : public CountScopeDialog {
  Q_OBJECT

 public:
  explicit TfrmStartCount(ApplicationContext& context);
  void btnOKClick();
};

class TfrmDeleteCount : public CountScopeDialog {
  Q_OBJECT

 public:
  explicit TfrmDeleteCount(ApplicationContext& context);
  void btnOKClick();
};

class TfrmApplyVariances : public CountScopeDialog {
  Q_OBJECT

 public:
  explicit TfrmApplyVariances(ApplicationContext& context);
  void btnOKClick();

  platform::Edit& DateEdit() const { return date_box_->DateEdit(); }
  platform::SpeedButton& DateButton() const { return date_box_->CalendarButton(); }
  platform::Edit& PeriodEdit() const { return period_box_->PeriodEdit(); }
  platform::Edit& YearEdit() const { return period_box_->YearEdit(); }

 private:
  std::unique_ptr<DateBox> date_box_;
  std::unique_ptr<PeriodYearBox> period_box_;
};

// "29/02/00" and "02/29/00" (the parts joined by any of "/-. ") are 29 February 2000 where the
// typed-date rule refuses them; anything else is what `parse` answers (or its refusal).
platform::DateTime ParseCountDate(std::string_view text,
                                  const std::function<platform::DateTime(std::string_view)>& parse);

// Registers the count window.
void RegisterCountWindows(WindowRegistry& windows);

}  // namespace kestal
