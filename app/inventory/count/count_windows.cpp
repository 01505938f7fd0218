/*
 * Runs a physical stock count: a list where counted quantities are typed beside the system's, and
 * dialogs that start, delete or apply a count. A list command opens its dialog through RunDialog,
 * which first stores the row being edited and rereads the list when the dialog answers mrOk. The
 * dialogs take their warehouse, and for two of them an item type, from a shared base and hand that
 * scope to functions working on the database. Applying variances checks the date, period and count
 * before anything is written, and afterwards offers posting to users with that right.
 */
#include "app/inventory/count/count_windows.h"

#include <QFormLayout>
#include <QVBoxLayout>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/inventory/adjustments/adjustment_list.h"
#include "app/inventory/inventory_fields.h"
#include "app/kit/controls/dialog_buttons.h"
#include "app/kit/controls/period_year_box.h"
#include "app/kit/core/gl_period.h"
#include "app/kit/core/leap_day_date.h"
#include "app/kit/documents/posting_dialog.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/reports/report_design.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/date_text.h"
#include "platform/os/abort.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

// Null in this field means not counted yet, which differs from a counted 0; the Counted filter and
// EnterPressed both rely on the difference.
constexpr char kPhysicalQty[] = "PhysicalQtyOnHand";
constexpr char kCounted[] = "Counted";
// Position of "No" among the Counted choices (Yes 0, No 1, All 2). It must change with their
// order, or EnterPressed misjudges which rows leave the view.
constexpr int kCountedNo = 1;
constexpr double kNoVariance = 0.00000001;

double QuantityOrZero(const platform::TField& field) { return field.IsNull() ? 0 : field.AsFloat(); }

// A null quantity is read as 0, so an uncounted row with 5 in the system has a variance of 5,
// while an uncounted row with 0 in the system has none.
bool HasVariance(const platform::TDataSet& row) {
  return std::fabs(QuantityOrZero(row.FieldByName(kPhysicalQty)) -
                   QuantityOrZero(row.FieldByName("SystemQtyOnHand"))) >= kNoVariance;
}

ReportDesign CountSheet() {
  using platform::ReportAlignment;
  return ReportDesign{.title = "Physical Count",
                      .table = "ICount",
                      .fields = &CountFields(),
                      .columns = {{.field = "ItemNo", .width = 128},
                                  {.field = "ItemDescription", .width = 172},
                                  {.field = "WarehouseName", .width = 120},
                                  {.field = "SystemQtyOnHand", .width = 80, .alignment = ReportAlignment::kRight},
                                  {.field = kPhysicalQty, .width = 80, .alignment = ReportAlignment::kRight},
                                  {.field = "Variance", .width = 80, .alignment = ReportAlignment::kRight},
                                  {.field = "CountDate", .width = 70}}};
}

// True for OK or Yes; any other answer counts as a refusal.
bool Ask(const std::string& question, platform::MessageIcon icon, platform::MessageButtons buttons) {
  const platform::ModalResult answer = platform::MessageBox(question, icon, buttons);
  return answer == platform::mrOk || answer == platform::mrYes;
}

}  // namespace

// The caller supplies the parser, so typed dates follow its rules; the apply dialog passes the
// context's ParseDateText.
platform::DateTime ParseCountDate(std::string_view text,
                                  const std::function<platform::DateTime(std::string_view)>& parse) {
  return ParseDateOrLeapDay(text, parse);
}

// ---- The count window.

TfrmPhysicalCount::TfrmPhysicalCount(ApplicationContext& context)
    : ListWindow(context, kPhysicalCountForm, "Physical Count", "ICount", &CountFields()) {
  SetReadOnly();
  SetColumns({Column("ItemNo", 80), Column("ItemDescription", 200), Column("WarehouseName", 110),
              Column("CountDate", 76), Column("SystemQtyOnHand", 70), Column(kPhysicalQty, 70),
              Column("Variance", 70)});
  // The one exception to SetReadOnly above: only the counted quantity can be typed, and Enter in
  // the grid goes to EnterPressed.
  SetEditableColumn(kPhysicalQty, [this] { EnterPressed(); });
  SetKeyFields("ICountID");
  SetVisibleRows(12);
  // Rows are made and removed by the count's commands only; a saved count is written at once.
  TableEvents().BeforeInsert.Add([](platform::TDataSet&) { platform::Abort(); });
  // The start and delete commands are not stopped by these handlers because they work on the
  // database, not through this table.
  TableEvents().BeforeDelete.Add([](platform::TDataSet&) { platform::Abort(); });
  TableEvents().AfterPost.Add([this](platform::TDataSet&) { Table().FlushBuffers(); });

  AddRecordsCommand(
      "&Start Count...", [this] { StartCount(); }, {}, true);
  AddRecordsCommand("&Delete Count...", [this] { DeleteCount(); });
  AddRecordsCommand(
      "&Apply Variances...", [this] { ApplyVariances(); }, {}, true);
  UseFilterDialog("Physical Count Filter", [](FilterDialog& filter) {
    filter.AddLookupList("Warehouse:", "WarehouseID", WarehouseLookups());
    filter.AddRadioGroup(
        kCounted, {{"Yes", "(PhysicalQtyOnHand <> null)"}, {"No", "(PhysicalQtyOnHand = null)"}, {"All", ""}}, 2);
    // The two lambdas below keep a reference to this check box and run long after this function
    // returns, so they must not outlive the filter dialog that holds it.
    platform::CheckBox& variances_only = filter.AddCheckBox("Variances Only", "VariancesOnly", platform::Variant(true));
    // "Variances Only" is a test of each row, never a term of the filter text.
    filter.SetViewBuilder([&variances_only](const FilterDialog& dialog) {
      ListView view;
      for (const std::string& term : {dialog.Term("WarehouseID"), dialog.Term(kCounted)}) {
        if (term.empty()) continue;
        // With one term the text is that term alone; with two they are joined, as in "<warehouse
        // term> AND (PhysicalQtyOnHand = null)".
        view.filter_text += (view.filter_text.empty() ? "" : " AND ") + term;
      }
      // The filter must also be on when the text is empty but the box is checked, since the row
      // test is then all that narrows the list.
      view.filter_on = !view.filter_text.empty() || variances_only.Checked();
      return view;
    });
    filter.SetRecordFilter([&variances_only]() -> RecordTest {
      // An empty test means rows are not tested at all. EnterPressed reads this emptiness as
      // "Variances Only" being off, so do not return a test that accepts everything instead.
      if (!variances_only.Checked()) return {};
      return [](platform::TDataSet& row) { return HasVariance(row); };
    });
  });
  UseRegisteredFind("frmItemsFind", "ItemID");
  history = AddDrillDown("&History", "frmInvHistory", {{"ItemID", "ItemID"}, {"WarehouseID", "WarehouseID"}});
  SetReport(CountSheet);
}

// Shows dialog D over the list and returns its answer. The row being edited is posted first, so
// the dialog's work on the database includes the quantity just typed. The list is reread only on
// mrOk, so a dialog that changed rows has to end with that result.
template <class D>
platform::ModalResult TfrmPhysicalCount::RunDialog() {
  if (Table().State() == platform::dsEdit) Table().Post();
  D dialog(Context());
  const platform::ModalResult result = dialog.ShowModal();
  if (result == platform::mrOk) ReadAnew();
  return result;
}

void TfrmPhysicalCount::StartCount() {
  // RunHandler shows an exception as a message, so a failure while posting the edited row reaches
  // the user and does not escape the command.
  platform::RunHandler([this] { RunDialog<TfrmStartCount>(); });
}

void TfrmPhysicalCount::DeleteCount() {
  platform::RunHandler([this] { RunDialog<TfrmDeleteCount>(); });
}

void TfrmPhysicalCount::ApplyVariances() {
  platform::RunHandler([this] {
    // Anything but mrOk means the variances were not applied, so there is nothing new to offer for
    // posting.
    if (RunDialog<TfrmApplyVariances>() != platform::mrOk) return;
    // Posting stock changes is a right of its own, apart from counting.
    if (Context().HasAccess("InvAdjustments", "Inventory Adjustments")) {
      OfferPostingOf(Context(), kAdjustmentPosting.form_name);
    }
  });
}

// Makes Enter walk down the counted column. From a column to its left it only moves there; on it,
// the row is stored and the next one taken. A filter may drop the stored row from the view, and
// that case needs its own way of finding the next row.
void TfrmPhysicalCount::EnterPressed() {
  // Looked up by field name, so the columns can be reordered in SetColumns without touching this
  // code.
  int physical = 0;
  for (int n = 0; n < Grid().ColumnCount(); ++n) {
    if (Grid().Columns()[static_cast<size_t>(n)].field_name == kPhysicalQty) physical = n;
  }
  if (Grid().SelectedIndex() < physical) {
    Grid().SetSelectedIndex(physical);
    return;
  }
  cairn::TCairnTable& table = Table();
  if (table.IsEmpty()) return;
  // Decided before posting, while the typed value is still at hand in the current row.
  bool leaves_view = false;
  if (FilterOn()) {
    // There may be no filter dialog yet; both flags are then false and the row is treated as
    // staying.
    FilterDialog* filter = FilterDialogMade();
    const bool uncounted_only = filter != nullptr && filter->ChoiceIndex(kCounted) == kCountedNo;
    const bool variances_only = filter != nullptr && static_cast<bool>(filter->RecordFilter());
    // Under Counted "No", any entered quantity, 0 included, takes the row out. Under "Variances
    // Only", with 12 in the system, typing 12 takes it out and typing 11 leaves it in.
    leaves_view = (uncounted_only && !table.FieldByName(kPhysicalQty).IsNull()) ||
                  (!uncounted_only && variances_only && !HasVariance(table));
  }
  if (!leaves_view) {
    if (table.State() == platform::dsEdit) table.Post();
    table.Next();
  } else {
    // The row goes from the view once saved: stand on the one after it (the list is in count
    // order).
    const int32_t saved = table.FieldByName("ICountID").AsInteger();
    if (table.State() == platform::dsEdit) table.Post();
    table.Refresh();
    platform::TField& id = table.FieldByName("ICountID");
    // Finds the first row with a higher ICountID. With rows 3, 8 and 11 in view and 8 just saved,
    // 3 and 11 remain and the loop stops at 11. If 11 was the one saved, the end is reached and
    // the last remaining row is taken.
    table.First();
    while (!table.Eof() && id.AsInteger() <= saved) table.Next();
    if (table.Eof()) table.Last();
  }
  Grid().SetSelectedIndex(physical);
}

// ---- The dialogs.

CountScopeDialog::CountScopeDialog(ApplicationContext& context, std::string_view form_name, std::string_view caption,
                                   bool with_type)
    : platform::Form(form_name, platform::FormKind::kDialog),
      context_(context),
      warehouses_(context, "Warehse", "WarehouseName1") {
  SetCaption(caption);
  UseDialogMargins(*this);
  rows_ = new QWidget(this);
  // Has to be a QFormLayout and in place before the first AddRow, which casts the layout to that
  // type without checking.
  rows_->setLayout(new QFormLayout);
  ContentLayout()->addWidget(rows_);
  warehouse_box_ = new platform::DBLookupComboBox(this);
  warehouse_box_->setObjectName("cboWarehouse");
  warehouses_.Bind(*warehouse_box_, "WarehouseID", "WarehouseName");
  AddRow("Warehouse:", warehouse_box_);
  // Without a type box, types_ and type_box_ stay null, and Scope and TypeName test for that.
  if (with_type) {
    types_ = std::make_unique<LookupSource>(context, "ItemType", "TypeName1");
    type_box_ = new platform::DBLookupComboBox(this);
    type_box_->setObjectName("cboItemType");
    types_->Bind(*type_box_, "ItemTypeID", "TypeName");
    AddRow("Item Type:", type_box_);
  }
}

CountScopeDialog::~CountScopeDialog() = default;

void CountScopeDialog::AddRow(std::string_view label, QWidget* control) {
  static_cast<QFormLayout*>(rows_->layout())->addRow(QString::fromStdString(std::string(label)), control);
}

// A box left empty keeps the default id in CountScope. The dialogs compare ids with 0 to tell
// whether a choice was made.
CountScope CountScopeDialog::Scope() const {
  CountScope scope;
  const platform::Variant warehouse = warehouse_box_->KeyValue();
  if (!warehouse.IsNull()) scope.warehouse_id = warehouse.AsInteger();
  if (type_box_ != nullptr && !type_box_->KeyValue().IsNull()) scope.item_type_id = type_box_->KeyValue().AsInteger();
  return scope;
}

std::string CountScopeDialog::WarehouseName() const { return warehouse_box_->Text(); }

std::string CountScopeDialog::TypeName() const { return type_box_ == nullptr ? std::string() : type_box_->Text(); }

TfrmStartCount::TfrmStartCount(ApplicationContext& context)
    : CountScopeDialog(context, "frmStartCount", "Start Count", true) {
  AddOkCancelRow(*this, OkCancelRow{.on_ok = [this] { btnOKClick(); }});
}

void TfrmStartCount::btnOKClick() {
  const CountScope scope = Scope();
  if (CountExists(Context().Database(), scope)) {
    std::string what = "Count already exists";
    platform::DBLookupComboBox* concerned = &WarehouseBox();
    // The item type takes precedence: with both a type and a warehouse chosen, only the type is
    // named in the question. With neither, the text has no addition.
    if (scope.item_type_id != 0) {
      what += " for item type '" + TypeName() + "'";
      concerned = TypeBox();
    } else if (scope.warehouse_id != 0) {
      what += " for warehouse '" + WarehouseName() + "'";
    }
    const std::string question = what + "...\rIt will be deleted and a new count started if you continue.";
    // Cancel is the default button, so pressing Enter by habit does not throw away an existing
    // count.
    if (platform::MessageBox(question, platform::MessageIcon::kWarning, platform::MessageButtons::kOkCancel,
                             {.caption = "Warning", .default_button = platform::mrCancel}) != platform::mrOk) {
      concerned->setFocus();
      SetModalResult(platform::mrCancel);
      return;
    }
  }
  platform::HourglassCursor hourglass;
  const int made = kestal::StartCount(Context().Database(), scope, platform::Variant(platform::Date()));
  SetModalResult(made > 0 ? platform::mrOk : platform::mrCancel);
}

TfrmDeleteCount::TfrmDeleteCount(ApplicationContext& context)
    : CountScopeDialog(context, "frmDeleteCount", "Delete Count", true) {
  AddOkCancelRow(*this, OkCancelRow{.on_ok = [this] { btnOKClick(); }});
}

void TfrmDeleteCount::btnOKClick() {
  DeletedCount deleted;
  {
    // The inner block ends the hourglass before the result is shown, so the message box has the
    // normal cursor.
    platform::HourglassCursor hourglass;
    deleted = kestal::DeleteCount(Context().Database(), Scope());
  }
  platform::MessageBox(DescribeDeletedCount(deleted),
                       deleted.error.empty() ? platform::MessageIcon::kInformation : platform::MessageIcon::kError);
  // Given even when the deletion reported an error, so that RunDialog rereads the list and shows
  // what is really left.
  SetModalResult(platform::mrOk);
}

// Variances are applied by warehouse only, hence no item type box.
TfrmApplyVariances::TfrmApplyVariances(ApplicationContext& context)
    : CountScopeDialog(context, "frmApplyVariances", "Apply Variances", false) {
  // The lambdas hold the context by reference, so it has to outlive this dialog.
  date_box_ = std::make_unique<DateBox>(
      context, this, "Adjustment Date", DateBox::Options{.parse = [&context](std::string_view typed) {
        return ParseCountDate(typed, [&context](std::string_view text) { return context.ParseDateText(text); });
      }});
  date_box_->DateEdit().setObjectName("editDate");
  date_box_->CalendarButton().setObjectName("btnDate");
  date_box_->Show(platform::Date());
  AddRow("Date:", &date_box_->Row());
  auto* period_row = new QWidget(this);
  auto* period_layout = new QHBoxLayout(period_row);
  period_layout->setContentsMargins(0, 0, 0, 0);
  period_box_ = std::make_unique<PeriodYearBox>(period_row);
  period_box_->ShowCompanyDefault(context.Company());
  period_layout->addWidget(&period_box_->PeriodEdit());
  period_layout->addWidget(&period_box_->YearEdit());
  AddRow("Period:", period_row);
  AddOkCancelRow(*this, OkCancelRow{.on_ok = [this] { btnOKClick(); }});
}

// Checks run from cheap to final: entries, existing count, period, then the user's confirmations.
// Until ApplyVariances is called near the end, each early return leaves the dialog open with its
// entries, because no modal result has been set.
void TfrmApplyVariances::btnOKClick() {
  // A box still focused is read as if it were left, so what was typed just before OK counts.
  const platform::DateTime date = date_box_->Read();
  period_box_->ReadFocused();
  const int32_t year = period_box_->Year();
  const int32_t period = period_box_->Period();

  cairn::TCairnDatabase& database = Context().Database();
  const CountScope scope = Scope();
  // An empty scope asks whether there is any count at all. Asking this first gives the general
  // message when nothing was started, and the warehouse message only when other counts exist.
  if (!CountExists(database, {})) {
    WarehouseBox().setFocus();
    SetModalResult(platform::mrCancel);
    throw std::runtime_error("No count exists...\rYou must start a count before you can apply the variances");
  }
  if (scope.warehouse_id != 0 && !CountExists(database, scope)) {
    throw std::runtime_error("Count does not exist for warehouse '" + WarehouseName() + "'");
  }
  const CompanyPeriods company = CompanyPeriods::Of(Context().Company());
  try {
    // A 0 from either box is passed on as no value, not as year 0 or period 0.
    const std::optional<int32_t> checked_year = year == 0 ? std::nullopt : std::optional<int32_t>(year);
    const std::optional<int32_t> checked_period = period == 0 ? std::nullopt : std::optional<int32_t>(period);
    // Two strengths of objection: a period outside the expected range is only a warning the user
    // may accept with OK, while a refused one arrives as PeriodRefused and cannot be overridden.
    if (CheckGLPeriod(company, checked_year, checked_period, {}) == PeriodVerdict::kOutsideExpected &&
        platform::MessageBox(kExpectedRangeWarning, platform::MessageIcon::kWarning,
                             platform::MessageButtons::kOkCancel, {.caption = "Warning"}) != platform::mrOk) {
      // Ends the handler without a further message, as the user has just answered one.
      platform::Abort();
    }
  } catch (const PeriodRefused&) {
    (year == 0 ? period_box_->YearEdit() : period_box_->PeriodEdit()).setFocus();
    // Rethrown so the reason is still reported once the focus is on the box to correct: the year
    // if it is 0, otherwise the period.
    throw;
  }
  if (!Ask("Apply variances for period " + std::to_string(period) + "/" + std::to_string(year) + "?",
           platform::MessageIcon::kConfirmation, platform::MessageButtons::kYesNo)) {
    return;
  }
  // Uses the same warehouse as the options below, so the questions describe the rows about to be
  // applied.
  const CountReview review = ReviewCount(database, scope.warehouse_id);
  VarianceOptions options{
      .warehouse_id = scope.warehouse_id, .gl_year = year, .gl_period = period, .adj_date = platform::Variant(date)};
  if (review.uncounted > 0) {
    options.uncounted_as_zero =
        Ask(std::to_string(review.uncounted) + " item(s) were not counted and will be set to 0. Continue?",
            platform::MessageIcon::kConfirmation, platform::MessageButtons::kYesNo);
  }
  // The moved items are listed one to a line under the warning. Cancel returns before
  // ApplyVariances, so no variance is applied.
  if (!review.moved.empty()) {
    std::string warning = std::to_string(review.moved.size()) +
                          " item(s) moved in stock since the count was started; their variances are taken "
                          "against the quantity when the count started:";
    for (const std::string& moved : review.moved) warning += "\r" + moved;
    if (platform::MessageBox(warning, platform::MessageIcon::kWarning, platform::MessageButtons::kOkCancel,
                             {.caption = "Warning"}) != platform::mrOk) {
      return;
    }
  }
  VarianceOutcome outcome;
  {
    platform::HourglassCursor hourglass;
    outcome = kestal::ApplyVariances(database, options, AskRetry);
  }
  // Full success is silent; the user gets a message only if something was refused, failed or
  // skipped.
  if (!outcome.refused.empty() || !outcome.warehouses.failures.empty() || !outcome.warehouses.skipped.empty()) {
    platform::MessageBox(DescribeVarianceOutcome(outcome), platform::MessageIcon::kError);
  }
  // Also set after such a message, so the list is reread and the command goes on to the posting
  // offer.
  SetModalResult(platform::mrOk);
}

void RegisterCountWindows(WindowRegistry& windows) { windows.AddList<TfrmPhysicalCount>(kPhysicalCountForm); }

}  // namespace kestal
