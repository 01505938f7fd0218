/*
 * Prints a bank's unprinted cheques in two passes, because the numbers depend on how many forms
 * the cheques fill. The first pass lays the cheques out without numbers, counts their forms and
 * looks for used numbers in the range they would take. The second writes the numbers, reads the
 * cheques again by that range and compares the page counts with the plan before it hands out
 * pages. The dialog's Prepare makes the run and plans it; its Print and TakeBack only forward to
 * that run, so Prepare must have succeeded first.
 */
#include "app/payables/cheques/ap_cheques_print.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/kit/core/field_formats.h"
#include "app/kit/core/report_source.h"
#include "app/kit/reports/defined_report.h"
#include "app/ledger/ledger_tables.h"
#include "app/payables/ap_cheque_report.h"
#include "app/payables/cheques/ap_cheque_windows.h"
#include "platform/locale/number_text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/qt_text.h"

namespace kestal {

namespace {

const DocumentPrintSetup kChequePrintSetup{
    .form_name = kAPChequesPrintForm,
    .caption = "Print AP Cheques",
    .documents = "cheque(s)",
    .entry_form = "frmAPCheque",
    .entry_caption = "AP Cheque",
    .table_prompt_name = "Cheques",
    .updated = "cheque(s)",
    .copies = 1,
    .collate = false,
    .single_copy_message = "Multiple copies is not supported for printing cheques"};

constexpr char kFirstChequePrompt[] = "Please enter the number of the first cheque...";

}  // namespace

// ---- The run.

APChequePrintRun::APChequePrintRun(ApplicationContext& context, int32_t bank_id) : context_(context) {
  run_.bank_id = bank_id;
}

// Defined here because the header only declares RowsLayout, and destroying the unique_ptr to it
// needs the full type.
APChequePrintRun::~APChequePrintRun() = default;

const ChequePrintRun& APChequePrintRun::Plan(int32_t first_number) {
  if (first_number < 1) {
    throw ChequeNumberRefusal("'" + std::to_string(first_number) + "' is not a valid cheque no");
  }
  const ReportDefinition unprinted = APChequeReport(context_, {.bank_id = run_.bank_id});
  // The records are read once and used for both the layout and the loop below, so forms[at]
  // belongs to records[at].
  const std::vector<ReportRecord> records = ReadRecords(context_, unprinted);
  RowsLayout layout(unprinted, RowsOf(unprinted, records), platform::ReportPaper::kLetter);
  layout.Report().Prepare();
  const std::vector<int>& forms = layout.DocumentPageCounts();
  if (forms.size() != records.size()) throw std::logic_error("every cheque prints as a document");
  const std::vector<std::string> names = unprinted.source.ValueNames();
  const size_t id_at = std::find(names.begin(), names.end(), "ChequeID") - names.begin();
  run_.first_number = first_number;
  run_.cheques.clear();
  // Starts one below the first number so that adding the forms gives the last number used: from
  // 600 with forms 1, 2 and 1, 599 + 4 = 603. It is 64 bits wide so the sum cannot overflow.
  // Without cheques it stays below first_number and there is no range to look up.
  int64_t last = first_number - 1;
  for (size_t at = 0; at < records.size(); ++at) {
    run_.cheques.push_back(
        {.cheque_id = static_cast<int32_t>(records[at].values.at(id_at).AsInteger()), .forms = forms[at]});
    last += forms[at];
  }
  if (last >= first_number && last <= INT32_MAX) {
    if (const std::optional<int32_t> used =
            FirstUsedChequeNumber(context_.Database(), run_.bank_id, first_number, static_cast<int32_t>(last))) {
      throw ChequeNumberRefusal(ChequeNumberUsedMessage(*used));
    }
  }
  return run_;
}

std::shared_ptr<const platform::ReportPages> APChequePrintRun::Print() {
  // Stands before the try: if the numbering itself throws, there is no new numbered_ to take back.
  // A failure after it goes through the catch, which undoes the numbers and rethrows.
  numbered_ = NumberChequeRun(context_.Database(), run_);
  try {
    // Void numbers count too, since a last cheque whose stub runs over ends the range with a void
    // form.
    int32_t last = run_.first_number;
    for (int32_t number : numbered_.numbers) last = std::max(last, number);
    for (int32_t number : numbered_.void_numbers) last = std::max(last, number);
    definition_ = std::make_unique<ReportDefinition>(
        APChequeReport(context_, {.bank_id = run_.bank_id, .numbers = std::pair{run_.first_number, last}}));
    layout_ =
        std::make_unique<RowsLayout>(*definition_, ComputeRows(context_, *definition_), platform::ReportPaper::kLetter);
    std::shared_ptr<const platform::ReportPages> pages = layout_->Report().Prepare();
    std::vector<int> planned;
    for (const PrintedCheque& cheque : run_.cheques) planned.push_back(cheque.forms);
    // The numbers were given by the planned forms: pages that came out otherwise would print
    // numbers the stock does not carry.
    if (layout_->DocumentPageCounts() != planned) {
      throw std::runtime_error("The cheques changed while they were printed; nothing was printed");
    }
    return pages;
  } catch (...) {
    TakeBack();
    throw;
  }
}

// Clearing numbered_ afterwards leaves no numbers behind for a second call to undo.
void APChequePrintRun::TakeBack() {
  TakeBackChequeRun(context_.Database(), numbered_);
  numbered_ = {};
}

// ---- The dialog.

APChequesPrintParts::APChequesPrintParts(ApplicationContext& context)
    : context(context), cheques(context.NewTable("APCheq")) {
  cheques->Open();
}

APChequesPrintParts::~APChequesPrintParts() = default;

APChequesPrint::APChequesPrint(ApplicationContext& context)
    : APChequesPrintParts(context), DocumentPrintDialog(kChequePrintSetup, *this, *cheques, 0) {
  cboBank = new platform::ComboBox(this);
  cboBank->setObjectName("cboBank");
  cboBank->setMinimumWidth(240);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Bank:", this));
  row->addWidget(cboBank, 1);
  ContentLayout()->insertLayout(0, row);

  // The company's currency's first bank by name is chosen; the first bank without one.
  std::vector<std::string> names;
  int chosen = -1;
  const platform::TField& default_currency = context.Company().FieldByName("DefaultCurrencyID");
  const int32_t currency = default_currency.IsNull() ? 0 : default_currency.AsInteger();
  auto banks = OpenReadOnlyTable(context, "Bank", "BankName1");
  for (banks->First(); !banks->Eof(); banks->Next()) {
    // A company without a default currency gives 0 here, so no bank matches and chosen stays -1,
    // which becomes index 0 below. The size of bank_ids before this bank is added is the bank's
    // index.
    if (chosen < 0 && currency >= 1 && IntegerOf(banks->FieldByName("CurrencyID")) == currency) {
      chosen = static_cast<int>(bank_ids.size());
    }
    names.push_back(banks->FieldByName("BankName").AsString());
    bank_ids.push_back(IntegerOf(banks->FieldByName("BankID")));
  }
  cboBank->SetItems(names);
  cboBank->OnChange = [this] { ChooseBank(cboBank->ItemIndex()); };
  ChooseBank(names.empty() ? -1 : std::max(chosen, 0));
}

void APChequesPrint::ChooseBank(int index) {
  bank_id = index >= 0 && index < static_cast<int>(bank_ids.size()) ? bank_ids[index] : 0;
  // Setting the index fires OnChange, which calls this method again; the comparison ends that
  // round, as the box then already holds the index.
  if (cboBank->ItemIndex() != index) cboBank->SetItemIndex(index);
  SetCount(bank_id == 0 ? 0 : static_cast<int>(ChequesToPrint(context.Database(), bank_id).size()));
}

// Returns false when the input box is cancelled. Text that is no integer, a number below 1 or a
// refused plan throws instead, before anything is numbered.
bool APChequesPrint::Prepare() {
  std::string typed;
  if (!platform::InputQuery({}, kFirstChequePrompt, typed)) return false;
  const int32_t first = platform::StrToInt(typed);
  if (first < 1) throw std::runtime_error("'" + typed + "' is not a valid cheque no");
  run = std::make_unique<APChequePrintRun>(context, bank_id);
  run->Plan(first);
  // A run before this one closed the table when it ended.
  if (!cheques->Active()) cheques->Open();
  return true;
}

std::shared_ptr<const platform::ReportPages> APChequesPrint::Print() { return run->Print(); }

void APChequesPrint::TakeBack() { run->TakeBack(); }

void RegisterAPChequesPrint(WindowRegistry& windows) { windows.AddDialog<APChequesPrint>(kChequePrintSetup.form_name); }

}  // namespace kestal
