// APChequeNewDialog ("New Cheque(s) Selection"): what the cheque list's New asks first. "Single
// Cheque" leaves the list to start one cheque in the entry window; "AutoCreate Batch" writes a
// batch of cheques (app/payables/ap_cheque_batch.h): one per vendor of the chosen currency (or the
// chosen vendor), paying the posted invoices due by the due date, dated the cheque date, in the
// period and year typed.
//
// The list makes the dialog once and keeps it, so its choices stay from one use to the next;
// Cancel puts back the choices it was shown with. The period and year are the kit's boxes
// (period_year_box.h), read when the batch is asked for; the dates are the kit's date boxes
// (date_box.h) with their calendar buttons, read on leaving them but for Cancel. Before a batch: the ledger period
// check (the expected range asks, Cancel abandons), and a bank of the currency ("No bank found for selected currency").
// The batch ends with "<n> cheque(s) were created."; a failure, a control table that stays held above all, is shown as
// the failure it is, after the count of the cheques written whole before it when there are any.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/controls/date_box.h"
#include "app/kit/controls/period_year_box.h"
#include "app/kit/core/application_context.h"
#include "app/ledger/ledger_tables.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

class QGroupBox;

namespace kestal {

class APChequeNewDialog : public platform::Form {
  Q_OBJECT

 public:
  explicit APChequeNewDialog(ApplicationContext& context);

  // Shows the dialog modally (see the file comment) and answers its result: mrOk for a single
  // cheque or a batch that wrote cheques, else mrCancel.
  platform::ModalResult Ask();
  // The OK button's work.
  void Run();
  bool SingleCheque() const { return optSingleCheque->Checked(); }
  int32_t GetCurrencyID() const;
  int32_t GetVendorID() const;
  // How many cheques the last batch wrote.
  int Created() const { return created_; }

  platform::ComboBox* cboCurrency = nullptr;
  platform::ComboBox* cboVendor = nullptr;
  platform::Edit* editDueDate = nullptr;
  platform::Edit* editChequeDate = nullptr;
  platform::SpeedButton* btnDueDate = nullptr;
  platform::SpeedButton* btnChequeDate = nullptr;
  platform::Edit* editPeriod = nullptr;
  platform::Edit* editYear = nullptr;
  platform::RadioButton* optAutoCreate = nullptr;
  platform::RadioButton* optSingleCheque = nullptr;
  QGroupBox* grpSelection = nullptr;

 private:
  struct Choices {
    int currency = -1, vendor = -1;
    platform::DateTime due = 0, cheque = 0;
    int32_t period = 0, year = 0;
    bool single = false;
  };
  Choices Current() const;
  void Restore(const Choices& choices);

 public:
  // The dates as the boxes hold them.
  void SetDates(platform::DateTime due, platform::DateTime cheque) {
    due_box_->Show(due);
    cheque_box_->Show(cheque);
  }

 private:
  ApplicationContext& context_;
  std::unique_ptr<DateBox> due_box_, cheque_box_;
  std::unique_ptr<PeriodYearBox> period_box_;
  std::vector<int32_t> currency_ids_, vendor_ids_;  // beside the lists' items (0: none)
  Choices shown_;
  platform::Button* btnCancel_ = nullptr;
  int created_ = 0;
};

}  // namespace kestal
