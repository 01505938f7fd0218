/*
 * Fills two lists from database tables and turns the confirmed choices into a batch of cheques.
 * Ask() notes the current choices, shows the dialog modally and puts them back unless it ended in
 * OK; while it is open, the OK button calls Run(), which checks, counts and then writes. Run()
 * answers through the modal result and created_, and a refusal before the batch starts is thrown
 * with no modal result set. The two id vectors run parallel to the list items, so an item's index
 * is also the index of its key.
 */
#include "app/payables/cheques/ap_cheque_new_dialog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFormLayout>
#include <QGroupBox>
#include <cctype>
#include <optional>
#include <stdexcept>

#include "app/kit/controls/dialog_buttons.h"
#include "app/kit/controls/period_year_box.h"
#include "app/kit/core/company_table.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/gl_period.h"
#include "app/kit/documents/posting_dialog.h"
#include "app/kit/entry/entry_window.h"
#include "app/payables/ap_cheque_batch.h"
#include "platform/os/abort.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

// The names of `table` in `index` order, with their keys; the first item names nothing.
void FillChoices(ApplicationContext& context, platform::ComboBox& box, std::vector<int32_t>& ids,
                 std::string_view table, std::string_view index, std::string_view key, std::string_view name) {
  std::unique_ptr<cairn::TCairnTable> rows = OpenReadOnlyTable(context, table, index);
  std::vector<std::string> items{""};
  // Resetting to the single 0 keeps the keys level with the blank first item. If the first row has
  // key 7, item 1 shows its name and ids[1] is 7.
  ids = {0};
  for (rows->First(); !rows->Eof(); rows->Next()) {
    items.push_back(rows->FieldByName(name).AsString());
    ids.push_back(IntegerOf(rows->FieldByName(key)));
  }
  box.SetItems(items);
  box.SetItemIndex(0);
  box.SetDeleteClears(true);
}

}  // namespace

APChequeNewDialog::APChequeNewDialog(ApplicationContext& context)
    : platform::Form("frmAPChequeNew", platform::FormKind::kDialog), context_(context) {
  SetCaption("New Cheque(s) Selection");
  UseDialogMargins(*this);
  QBoxLayout* layout = ContentLayout();
  optAutoCreate = new platform::RadioButton("AutoCreate Batch", this);
  optSingleCheque = new platform::RadioButton("Single Cheque", this);
  layout->addWidget(optAutoCreate);
  layout->addWidget(optSingleCheque);
  grpSelection = new QGroupBox("AutoCreate Selection", this);
  auto* form = new QFormLayout(grpSelection);
  cboCurrency = new platform::ComboBox(grpSelection);
  cboVendor = new platform::ComboBox(grpSelection);
  // A date is read on leaving its box, but not for Cancel, which drops what was typed.
  const DateBox::Options dates{.reads_on_leaving = [this] { return QApplication::focusWidget() != btnCancel_; }};
  // The options read btnCancel_ when a box is left, not here, where the button does not exist yet.
  due_box_ = std::make_unique<DateBox>(context_, grpSelection, "Due Date", dates);
  cheque_box_ = std::make_unique<DateBox>(context_, grpSelection, "Cheque Date", dates);
  editDueDate = &due_box_->DateEdit();
  editChequeDate = &cheque_box_->DateEdit();
  btnDueDate = &due_box_->CalendarButton();
  btnChequeDate = &cheque_box_->CalendarButton();
  // The period boxes are read when the batch is asked for, not on leaving them (Cancel leaves them
  // too).
  period_box_ = std::make_unique<PeriodYearBox>(
      grpSelection, PeriodYearBox::Options{.reads_on_leaving = [](const QWidget&) { return false; }});
  editPeriod = &period_box_->PeriodEdit();
  editYear = &period_box_->YearEdit();
  form->addRow("Currency:", cboCurrency);
  form->addRow("Vendor:", cboVendor);
  form->addRow("Due Date:", &due_box_->Row());
  form->addRow("Cheque Date:", &cheque_box_->Row());
  form->addRow("Period:", editPeriod);
  form->addRow("Year:", editYear);
  layout->addWidget(grpSelection);
  btnCancel_ = AddOkCancelRow(*this, [this] { Run(); }).cancel;
  // Only the change of state is wired, so Restore() also enables or disables the group merely by
  // checking a radio button.
  connect(optSingleCheque, &QRadioButton::toggled, this, [this](bool single) { grpSelection->setEnabled(!single); });

  FillChoices(context_, *cboCurrency, currency_ids_, "Currency", "CurrencyName1", "CurrencyID", "CurrencyName");
  FillChoices(context_, *cboVendor, vendor_ids_, "Vendor", "VendorName1", "VendorID", "VendorName");
  const platform::DateTime today = platform::Date();
  SetDates(today, today);
  period_box_->ShowCompanyDefault(context_.Company());
  optAutoCreate->SetChecked(true);
}

platform::ModalResult APChequeNewDialog::Ask() {
  // Index 0 is the blank item and -1 is no selection; a currency already chosen is kept. With
  // currency_ids_ {0, 4, 9} and a company default of 9, index 2 is selected. A default of 0, or
  // one not in the list, leaves the box as it was.
  if (cboCurrency->ItemIndex() <= 0) {
    const int32_t fallback = IntegerOf(context_.Company().FieldByName("DefaultCurrencyID"));
    for (size_t n = 1; fallback > 0 && n < currency_ids_.size(); ++n) {
      if (currency_ids_[n] == fallback) cboCurrency->SetItemIndex(static_cast<int>(n));
    }
  }
  // Taken after the default currency is filled in, so a cancelled dialog goes back to that
  // currency and not to the blank.
  shown_ = Current();
  const platform::ModalResult result = ShowModal();
  // A run that found nothing to pay ends in mrCancel, so it restores the choices just as the
  // Cancel button does.
  if (result != platform::mrOk && GetModalResult() != platform::mrOk) Restore(shown_);
  return result;
}

APChequeNewDialog::Choices APChequeNewDialog::Current() const {
  // The order must match the fields of Choices. List positions can stand for the rows because the
  // lists are filled only once, in the constructor.
  return {cboCurrency->ItemIndex(), cboVendor->ItemIndex(), due_box_->Date(),          cheque_box_->Date(),
          period_box_->Period(),    period_box_->Year(),    optSingleCheque->Checked()};
}

void APChequeNewDialog::Restore(const Choices& choices) {
  cboCurrency->SetItemIndex(choices.currency);
  cboVendor->SetItemIndex(choices.vendor);
  SetDates(choices.due, choices.cheque);
  period_box_->Show(choices.period, choices.year);
  (choices.single ? optSingleCheque : optAutoCreate)->SetChecked(true);
}

int32_t APChequeNewDialog::GetCurrencyID() const {
  const int index = cboCurrency->ItemIndex();
  // The blank item and no selection both give 0, which also keeps -1 from being used as a vector
  // index.
  return index > 0 ? currency_ids_[static_cast<size_t>(index)] : 0;
}

int32_t APChequeNewDialog::GetVendorID() const {
  const int index = cboVendor->ItemIndex();
  return index > 0 ? vendor_ids_[static_cast<size_t>(index)] : 0;
}

void APChequeNewDialog::Run() {
  // Cleared first, so that a single cheque or a refused batch does not leave Created() with the
  // previous batch's count.
  created_ = 0;
  // Returns before any box is read, so what stands in the disabled group cannot hold up a single
  // cheque.
  if (SingleCheque()) {
    SetModalResult(platform::mrOk);
    return;
  }
  ChequeBatch batch;
  batch.due_date = due_box_->Read();
  batch.cheque_date = cheque_box_->Read();
  const int32_t period = period_box_->ReadPeriod();
  const int32_t year = period_box_->ReadYear();
  try {
    const CompanyPeriods company = CompanyPeriods::Of(context_.Company());
    // The check has two unhappy ends: a refusal is thrown, while a period outside the expected
    // range only asks, with Cancel as the default button. Both put the focus on the period box.
    if (CheckGLPeriod(company, year, period) == PeriodVerdict::kOutsideExpected &&
        platform::MessageBox(kExpectedRangeWarning, platform::MessageIcon::kWarning,
                             platform::MessageButtons::kOkCancel,
                             {.caption = "Warning", .default_button = platform::mrCancel}) != platform::mrOk) {
      FocusShown(editPeriod);
      platform::Abort();
    }
  } catch (const PeriodRefused&) {
    FocusShown(editPeriod);
    throw;
  }
  batch.period = {year, period};
  batch.currency_id = GetCurrencyID();
  batch.vendor_id = GetVendorID();
  try {
    // Called only for its refusal; the bank it finds is not used here. Doing this before the count
    // reports a currency without a bank as such, not as 0 cheques.
    ChequeBatchBank(context_.Database(), batch.currency_id);
  } catch (const ChequeBatchRefusal&) {
    FocusShown(cboCurrency);
    throw;
  }
  if (CountChequeBatchInvoices(context_.Database(), batch) == 0) {
    platform::MessageBox("0 cheque(s) were created.", platform::MessageIcon::kInformation);
    SetModalResult(platform::mrCancel);
    return;
  }
  try {
    created_ = CreateChequeBatch(context_.Database(), batch, AskRetry);
  } catch (const ChequeBatchFailed& failure) {
    // Cheques written before the failure still count. With 3 written, the user is told of 3 and
    // the result is mrOk; with none, no count is shown and the result is mrCancel.
    created_ = failure.created;
    if (created_ > 0) {
      platform::MessageBox(std::to_string(created_) + " cheque(s) were created.", platform::MessageIcon::kInformation);
    }
    SetModalResult(created_ > 0 ? platform::mrOk : platform::mrCancel);
    // The result is set before throwing, since nothing after this line runs. Only the failure's
    // text goes on: a caller cannot catch this as ChequeBatchFailed and must use Created() for the
    // count.
    throw std::runtime_error(failure.what());
  }
  platform::MessageBox(std::to_string(created_) + " cheque(s) were created.", platform::MessageIcon::kInformation);
  SetModalResult(platform::mrOk);
}

}  // namespace kestal
