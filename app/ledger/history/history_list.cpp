/*
 * Shows the posted ledger rows, narrows them through a filter dialog and opens the document behind
 * a row. The dialog's choices are read as numbers into a HistorySelection, which HistoryView turns
 * into an index, a range on it and a filter text. An account type adds nothing to range or text:
 * it becomes a record test that looks up the row's account in a cache the list shares with the
 * test. That cache has to be forgotten before rows are tested anew, which TypeTest and Refresh
 * both do. Opening a row goes by its source and type to an entry window, or to the voucher window
 * for ledger vouchers.
 */
#include "app/ledger/history/history_list.h"

#include <QLineEdit>
#include <array>
#include <stdexcept>

#include "app/kit/controls/number_name_box.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/filter_text.h"
#include "app/kit/entry/entry_window.h"
#include "app/kit/lists/drill_down.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/reports/report_design.h"
#include "app/ledger/ledger_fields.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

// HistoryView fills the range in the order of the index fields: year, then period, with the
// account ahead of them on kAccountIndex. Values in another order would be compared with the wrong
// fields.
constexpr char kOwnIndex[] = "PeriodDateJVDESC";
constexpr char kAccountIndex[] = "GLAccntIDPeriodDateJVDESC";

// The selections of the filter dialog, by name.
constexpr char kAccount[] = "GLAccountID";
constexpr char kType[] = "Type:";
constexpr char kYear[] = "GLYear";
constexpr char kPeriod[] = "GLPeriod";
constexpr char kSource[] = "Source:";

// The sources a history row comes from, as the filter offers them and the documents they open.
struct SourceKind {
  const char* caption;
  const char* source;
  const char* trans_type;  // empty: every type of the source
  const char* form;        // the entry window of the document; empty: the voucher itself
  // The field of the history row that holds the document's key; OpenSourceDocument reads it from
  // the current row.
  const char* key_field;
  SourceAccess access;
};

// The order counts: a position here is both the place in the drop-down and
// HistorySelection::source, so 1 is AP Cheques and 3 is AR Payments. A kind inserted in the middle
// shifts the numbers after it.
const std::array<SourceKind, 5>& SourceKinds() {
  static const std::array<SourceKind, 5> kinds = {{
      {"AP Invoices", "AP", "Inv", "frmAPInvoice", "APInvoiceID", {"APInvoices", "AP Invoices"}},
      {"AP Cheques", "AP", "Chq", "frmAPCheque", "ChequeID", {"APCheques", "AP Cheques"}},
      {"AR Invoices", "AR", "Inv", "frmARInvoice", "ARInvoiceID", {"ARInvoices", "AR Invoices"}},
      {"AR Payments", "AR", "Pmt", "frmARPayment", "PaymentID", {"ARPayments", "AR Payments"}},
      {"GL JVs", "GL", "", "", "", {}},
  }};
  return kinds;
}

// For AP Cheques this gives "(Source = 'AP') AND (TransType = 'Chq')"; for GL JVs, whose type is
// empty, only "(Source = 'GL')", so reversals are included.
std::string SourceCondition(const SourceKind& kind) {
  std::string condition = FilterTerm("Source", platform::Variant(kind.source));
  if (kind.trans_type[0] != '\0') {
    condition = JoinFilterTerms({condition, FilterTerm("TransType", platform::Variant(kind.trans_type))});
  }
  return condition;
}

// Types count from 1 and drop-down positions from 0, so the fourth entry (3) becomes type 4 and no
// choice (-1) becomes 0. The source keeps its position, with -1 for none.
HistorySelection SelectionOf(const FilterDialog& filter) {
  return HistorySelection{.account = filter.Key(kAccount),
                          .type = filter.ChoiceIndex(kType) + 1,
                          .year = filter.Number(kYear),
                          .period = filter.Number(kPeriod),
                          .source = filter.ChoiceIndex(kSource)};
}

// The filter dialog: an account or a type, a year, a period and a source.
void BuildFilter(FilterDialog& filter, ApplicationContext& context, const std::function<RecordTest(int)>& type_test) {
  NumberNameBox& account =
      filter.AddNumberNameBox("Account:", kAccount, AccountLookups(),
                              [](const std::string& typed) { return "Account no. '" + typed + "' not found"; });
  std::vector<FilterChoice> types;
  // Must run upwards from 1, because SelectionOf derives the type from the position. The condition
  // stays empty since the record test does the narrowing.
  for (int type = 1; type <= 5; ++type) types.push_back({AccountTypeName(type), ""});
  platform::ComboBox& type = filter.AddDropDown(kType, types);
  filter.AddUpDownBox("Year:", kYear, {.what = "Year", .min = 0, .max = 2050, .unticked = [&context] {
                                         return UntickedFilterYear(context);
                                       }});
  filter.AddUpDownBox("Period:", kPeriod, {.what = "Period", .min = 1, .max = 12, .unticked = [] { return 1; }});
  std::vector<FilterChoice> sources;
  for (const SourceKind& kind : SourceKinds()) sources.push_back({kind.caption, SourceCondition(kind)});
  filter.AddDropDown(kSource, sources);
  // An account and a type exclude each other: choosing one clears the other.
  account.Box().OnChange = [&account, &type] {
    // The two handlers cannot chase each other: each acts only while the other control holds a
    // value, and clearing leaves none.
    if (!account.Box().Text().empty() && type.ItemIndex() >= 0) type.SetItemIndex(-1);
  };
  type.OnChange = [&account, &type] {
    if (type.ItemIndex() >= 0 && !account.Box().Text().empty()) account.Clear();
  };
  filter.SetViewBuilder([](const FilterDialog& dialog) { return HistoryView(SelectionOf(dialog)); });
  // Reads the selection when it is called, not when the dialog is built. With an account chosen it
  // returns an empty test, matching HistoryView, where the account wins over the type.
  filter.SetRecordFilter([&filter, type_test] {
    const HistorySelection selection = SelectionOf(filter);
    return selection.account > 0 ? RecordTest{} : type_test(selection.type);
  });
}

std::optional<int32_t> IntegerIn(const platform::TField& field) {
  if (field.IsNull()) return std::nullopt;
  return field.AsInteger();
}

}  // namespace

ListView HistoryView(const HistorySelection& selection) {
  const bool type = selection.account <= 0 && selection.type > 0;
  // A type alone still switches the filter on, although it yields neither range nor text; without
  // that the list would count as unfiltered while rows are being tested.
  if (selection.account <= 0 && !type && !selection.year && !selection.period && selection.source < 0) return {};
  ListView view{.filter_on = true};
  if (selection.account > 0) {
    view.index = kAccountIndex;
    view.range.emplace_back(selection.account);
  } else {
    view.index = kOwnIndex;
  }
  // A range can only use leading fields of the index, so the period joins it only behind a year:
  // account 7, 2005 and 12 give {7, 2005, 12}. Period 3 without a year becomes the text "(GLPeriod
  // = 3)" below.
  if (selection.year) {
    view.range.emplace_back(*selection.year);
    if (selection.period) view.range.emplace_back(*selection.period);
  }
  std::vector<std::string> terms;
  if (!selection.year && selection.period)
    terms.push_back(FilterTerm("GLPeriod", platform::Variant(*selection.period)));
  if (selection.source >= 0 && selection.source < static_cast<int>(SourceKinds().size())) {
    terms.push_back(SourceCondition(SourceKinds()[static_cast<size_t>(selection.source)]));
  }
  view.filter_text = JoinFilterTerms(terms);
  return view;
}

int AccountTypes::TypeOf(int32_t account) {
  // The whole chart is read in one pass at the first question, so testing many rows costs one
  // table scan. An account with a null type and one missing from the chart both give 0, which
  // matches no type that can be chosen.
  if (!types_) {
    types_ = std::make_unique<std::map<int32_t, int>>();
    auto accounts = OpenReadOnlyTable(context_, "GLAccnt");
    for (accounts->First(); !accounts->Eof(); accounts->Next()) {
      const platform::TField& type = accounts->FieldByName("AccountType");
      (*types_)[accounts->FieldByName("GLAccountID").AsInteger()] = type.IsNull() ? 0 : type.AsInteger();
    }
  }
  const auto found = types_->find(account);
  return found == types_->end() ? 0 : found->second;
}

HistoryList::HistoryList(ApplicationContext& context)
    : ListWindow(context, kHistoryForm, "GL History", "GLHist", &HistoryFields(), kOwnIndex),
      types_(std::make_shared<AccountTypes>(context)) {
  SetReadOnly();
  HideFind();
  // The designed widths, where a period ("12/2026") and a date ("30 Sep 26") show whole.
  platform::GridColumn period = Column("Periodppyyyy", 56);
  period.alignment = platform::taRightJustify;
  SetColumns({period, Column("TransDate", 72), Column("JVNumber", 47), Column("SourceType", 52),
              Column("TransDescription", 189), Column("Amount", 82), Column("GLAccount", 70),
              Column("AccountName", 231)});
  SetVisibleRows(12);
  SetKeyFields("GLHistID");
  mnuSource = AddViewCommand(
      "&Source", [this] { OpenSourceDocument(); }, {}, true);
  mnuJV = AddViewCommand(
      "&JV", [this] { OpenVoucher(); }, {}, true);
  SetDefaultAction([this] { OpenSourceDocument(); });
  UseFilterDialog("GL History Filter", [this, &context](FilterDialog& filter) {
    BuildFilter(filter, context, [this](int type) { return TypeTest(type); });
  });
  SetReport([] {
    constexpr auto kRight = platform::ReportAlignment::kRight;
    return ReportDesign{.title = "GL History",
                        .table = "GLHist",
                        .fields = &HistoryFields(),
                        .columns = {{.field = "Periodppyyyy", .width = 52, .alignment = kRight},
                                    {.field = "TransDate", .width = 66},
                                    {.field = "JVNumber", .width = 64, .alignment = kRight},
                                    {.field = "SourceType", .width = 56},
                                    {.field = "TransDescription", .width = 160},
                                    {.field = "Amount", .width = 84, .alignment = kRight, .sum = true},
                                    {.field = "GLAccount", .width = 72},
                                    {.field = "AccountName", .width = 132}},
                        .totals = true,
                        .totals_caption = "Report Total:"};
  });
}

// Forgets the types even when no test results, so each new test starts from the chart as it
// stands.
RecordTest HistoryList::TypeTest(int type) {
  types_->Forget();
  if (type <= 0) return {};
  // The test holds the cache by shared pointer, so it stays valid apart from the list, and a later
  // Forget by Refresh reaches the same object.
  return [types = types_, type](platform::TDataSet& row) {
    const platform::TField& account = row.FieldByName("GLAccountID");
    return !account.IsNull() && types->TypeOf(account.AsInteger()) == type;
  };
}

void HistoryList::Refresh() {
  types_->Forget();
  ListWindow::Refresh();
  // Without a record test there is nothing to repeat, and an empty table has no key to come back
  // to.
  if (!Table().Filtered() || !Table().OnFilterRecord() || Table().IsEmpty()) return;
  // The rows the type test let through are tested again with the types read afresh.
  const platform::Variant row = Table().FieldByName("GLHistID").Value();
  // Switching the filter off and on makes the table put its rows to the test again. The key was
  // taken beforehand because the current row may move, or may no longer pass; then the list goes
  // to its first row.
  Table().SetFiltered(false);
  Table().SetFiltered(true);
  if (!Table().Locate("GLHistID", row, {})) Table().First();
}

void HistoryList::TakeArguments(const WindowArguments& arguments) {
  const platform::Variant account = arguments.Get(kAccount);
  if (account.IsNullOrEmpty()) {
    ListWindow::TakeArguments(arguments);
    return;
  }
  // Goes through the dialog rather than straight to HistoryView, so that the filter shows the
  // account when it is opened next. The key must be set first, since both the record filter and
  // the view are worked out from the dialog's selections.
  FilterDialog* filter = MakeFilterDialog();
  filter->SetKey(kAccount, account.AsInteger());
  SetRecordFilter(filter->RecordFilter());
  ApplyView(filter->View());
}

void HistoryList::OpenSourceDocument() {
  if (!Table().Active() || Table().IsEmpty() || Table().FieldByName("JVNumber").IsNull()) return;
  const std::string source = Table().FieldByName("Source").AsString();
  const std::string trans_type = Table().FieldByName("TransType").AsString();
  // Decided before the loop, on the source alone: the GL entry of SourceKinds names no window, and
  // reversals differ from plain vouchers in their type.
  if (source == "GL") {
    OpenVoucher();
    return;
  }
  for (const SourceKind& kind : SourceKinds()) {
    if (source == kind.source && trans_type == kind.trans_type) {
      OpenSource(Context(), kind.form, kind.access, Table().FieldByName(kind.key_field).Value());
      return;
    }
  }
}

void HistoryList::OpenVoucher() {
  if (!Table().Active() || Table().IsEmpty() || Table().FieldByName("JVNumber").IsNull()) return;
  if (!WindowRegistered(Context(), kVoucherForm)) return;
  const int32_t number = Table().FieldByName("JVNumber").AsInteger();
  const std::optional<int32_t> jv_id = IntegerIn(Table().FieldByName("JVID"));
  int32_t year = Table().FieldByName("GLYear").AsInteger();
  int32_t period = Table().FieldByName("GLPeriod").AsInteger();
  // An automatic reversal is booked in the period after its voucher's.
  if (!jv_id && Table().FieldByName("TransType").AsString() == "JVR") {
    // Only the period moves, the voucher number stays: a reversal in 5/2026 is sought in 4/2026,
    // one in 1/2026 in 12/2025.
    if (period > 1) {
      --period;
    } else {
      period = 12;
      --year;
    }
  }
  EntryWindow* voucher = nullptr;
  bool found = false;
  {
    // Ends with this block, so the waiting cursor is gone before the message below is shown.
    platform::HourglassCursor hourglass;
    voucher = &kestal::MakeEntryWindow(Context(), kVoucherForm);
    try {
      found = jv_id ? voucher->LocateKey(platform::Variant(*jv_id))
                    : voucher->Header().Locate("GLYear;GLPeriod;JVNumber",
                                               platform::VarArrayOf({platform::Variant(year), platform::Variant(period),
                                                                     platform::Variant(number)}),
                                               {});
    } catch (...) {
      // The window exists but was never shown, so it is released here before the error goes on;
      // otherwise it would stay behind hidden.
      voucher->Release();
      throw;
    }
    if (!found) voucher->Release();
  }
  if (!found) {
    platform::MessageBox("JV '" + std::to_string(number) + "' not found...\rIt may have been unposted and deleted.",
                         platform::MessageIcon::kWarning);
    return;
  }
  voucher->Show();
}

void RegisterHistoryWindows(WindowRegistry& windows) { windows.AddList<HistoryList>(kHistoryForm); }

}  // namespace kestal
