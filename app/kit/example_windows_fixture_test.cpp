// The example windows (example_windows_fixture_test_support.h): each window says only what differs.
#include <QFormLayout>
#include <QHBoxLayout>

#include "app/kit/core/control_record.h"
#include "app/kit/core/filter_text.h"
#include "app/kit/core/gl_period.h"
#include "app/kit/entry/detail_lines.h"
#include "app/kit/example_windows_fixture_test_support.h"
#include "app/kit/lists/drill_down.h"
#include "app/kit/reports/report_design.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/controls.h"

namespace kestal::kit_testing {

// Builds a set of voucher windows on the kit: an entry window, browse lists, pickers, a report
// selection window and a find dialog. Field lists and lookup tables come first, and the window
// constructors pass them to the kit with their columns, filters, keys, checks and reports. Most of
// the code runs later, in callbacks that the constructors hand over, so what those capture has to
// outlive the constructor call. Windows reach one another through form names such as frmVoucher,
// which RegisterExampleWindows ties to classes. From the balances list, control passes to the
// history list and from there to the voucher itself.
const FieldList& VoucherFields() {
  static const FieldList fields{
      "Voucher",
      {Labelled("Number", "Voucher no."), TypedDate("VoucherDate", "Voucher Date"), TwoDigitYear("GLYear", "Year"),
       PeriodField("GLPeriod", "Period"), YesNo("Posted", "Posted"),
       Calculated("PeriodText", "Period", 7, [](platform::TDataSet& voucher, platform::TField& text) {
         // The period goes in first and the year second, both read from the same row the text is
         // written to.
         text.SetAsString(PeriodText(voucher.FieldByName("GLPeriod"), voucher.FieldByName("GLYear")));
       })}};
  return fields;
}

// The list is a function-local static, so it is built on the first call and lives until the
// program ends. That is what lets VoucherWindow and the report design keep its address.
const FieldList& VoucherLineFields() {
  // The third entry is a lambda called on the spot, because the lookup needs more set on it than
  // the arguments of LookUp cover and the list is initialised in one expression.
  static const FieldList fields{"VoucherLine", {Labelled("Seq", "Line"), MoneyField("Amount", "Amount"), [] {
                                                  FieldFormat other =
                                                      LookUp("OtherNumber", "Other voucher", 10, "Voucher", "OtherID");
                                                  // The line holds the other voucher's id in OtherID,
                                                  // while the Voucher table calls its key VoucherID.
                                                  // As the names differ, the key on the far side has
                                                  // to be named here; VoucherHistoryFields joins on
                                                  // equal names and leaves it out.
                                                  other.lookup_key_fields = "VoucherID";
                                                  // The shown field is OtherNumber but the value comes
                                                  // from Number in the found voucher. A line with
                                                  // OtherID 7 therefore shows the Number of the
                                                  // voucher whose VoucherID is 7.
                                                  other.lookup_result = "Number";
                                                  other.type = platform::ftInteger;
                                                  return other;
                                                }()}};
  return fields;
}

// Sets up the lines first, then the header controls, then the grid, then the rules. The order
// matters: AddGrid needs the detail object and the description control, and the checks below take
// pointers to controls that must already exist. The handlers capture this and the context by
// reference, so both must still be alive whenever a record is started or saved.
VoucherWindow::VoucherWindow(ApplicationContext& context)
    : EntryWindow(context, "frmVoucher", "Voucher", "Voucher", &VoucherFields()) {
  DetailLines& detail = SetLines("VoucherLine", &VoucherLineFields(), "VoucherID", "VoucherID;Seq", "Seq");
  auto* body = new QWidget(this);
  auto* form = new QFormLayout(body);
  number = AddField(form, "Voucher no.", "Number");
  // The user can't type a voucher number, since the new-record handler below draws it from the
  // control record.
  number->SetReadOnly(true);
  date = AddField(form, "Date", "VoucherDate");
  calendar = new platform::SpeedButton("...", body);
  form->addRow("", calendar);
  year = AddField(form, "Year", "GLYear");
  period = AddField(form, "Period", "GLPeriod");
  description = AddField(form, "Description", "Description");
  ContentLayout()->addWidget(body);
  // The OtherNumber column opens the form registered as frmVoucherSearch and names OtherID as the
  // field for the picked key. The number shown is then the lookup's result, not something stored
  // in the line.
  lines =
      &detail.AddGrid(ContentLayout(),
                      {{.field = "Seq", .width = 50},
                       {.field = "Amount", .width = 100},
                       {.field = "OtherNumber", .width = 80, .picker = "frmVoucherSearch", .picked_key = "OtherID"}},
                      description);
  AddOkCancelRow();

  AddRequired(description, "Description");
  detail.AddRequired("Amount");
  SetPostedField("Posted", "This voucher has been posted and cannot be changed.");
  SetKey("VoucherID", number, "Voucher no. already exists for this period");
  UseCalendarButton(Header().FieldByName("VoucherDate"), calendar);
  CheckPeriodOnSave("GLYear", "GLPeriod", period);
  // A save check refuses by throwing. The comparison is exact and case-sensitive: a description of
  // "unbalanced" is refused, while "Unbalanced" or "unbalanced " gets past this check.
  OnSaveChecks.Add([this] {
    if (Header().FieldByName("Description").AsString() == "unbalanced") {
      throw std::runtime_error("Voucher does not balance");
    }
  });
  // Fills in a new header before the user sees it. Both counters, the hidden VoucherID and the
  // visible Number, are drawn from one VoucherCtl record and followed by a single Post, so a
  // further counter belongs before that call.
  HeaderEvents().OnNewRecord.Add([this, &context](platform::TDataSet& header) {
    ControlRecord control(context.Database(), "VoucherCtl");
    header.FieldByName("VoucherID").SetAsInteger(control.Next("NextID", NumberFamily{1, INT32_MAX}));
    header.FieldByName("Number").SetAsInteger(control.Next("NextNumber", NumberFamily{1001, 10'000'000}));
    control.Post();
    // Asked once and kept, so that year and period come from the same answer. They derive from the
    // company record and the date from today's date, so the date does not decide the period here.
    const DefaultPeriod period_default = NewDocumentPeriod(context.Company());
    header.FieldByName("VoucherDate").SetAsDateTime(platform::Date());
    header.FieldByName("GLYear").SetAsInteger(period_default.year);
    header.FieldByName("GLPeriod").SetAsInteger(period_default.period);
    header.FieldByName("Posted").SetAsBoolean(false);
  });
}

VouchersList::VouchersList(ApplicationContext& context)
    : ListWindow(context, "frmVouchers", "Vouchers", "Voucher", &VoucherFields()) {
  SetColumns({Column("Number", 0), Column("VoucherDate", 0, "Date"), Column("Description", 0), Column("Posted", 0)});
  SetSortOrders({{"&Number", "Number", ""}, {"&Description", "ByDescription", ""}}, "Number");
  SetKeyFields("VoucherID");
  SetEntryForm("frmVoucher");
  DeleteLinesWith("VoucherLine", "VoucherID");
  UseFilterDialog("Filter", [](FilterDialog& filter) {
    filter.AddDropDown("Period:", {{"Period 1", FilterTerm("GLPeriod", 1)}, {"Period 2", FilterTerm("GLPeriod", 2)}});
    filter.AddRadioGroup("Posted",
                         {{"Yes", FilterTerm("Posted", true)}, {"No", FilterTerm("Posted", false)}, {"All", ""}}, 2);
  });
  // This local struct hides the VoucherFind class of the surrounding namespace for the rest of the
  // constructor, so UseFindDialog below gets this one. The other one serves VoucherBalancesList.
  struct VoucherFind : FindDialog {
    explicit VoucherFind(ListWindow& list)
        : FindDialog(list, "frmVouchersFind", "Find Voucher", [](const std::vector<std::string>& typed) {
            // Index 0 is the single input added in the body below. The at call throws if the list
            // is empty, and more inputs would need their own place in the message.
            return "Voucher no. '" + typed.at(0) + "' not found";
          }) {
      AddInput("Voucher no.", "Number");
    }
  };
  UseFindDialog<VoucherFind>();
  SetReport([] {
    return ReportDesign{.title = "Vouchers",
                        .table = "Voucher",
                        .fields = &VoucherFields(),
                        .columns = {{.field = "Number", .width = 96}, {.field = "Description", .width = 240}}};
  });
}

// Lets the base class make the window, then remembers it with its concrete type in last_entry,
// which each later call overwrites. The cast is to a reference, so it throws std::bad_cast if the
// entry form is anything but a VoucherWindow. SetEntryForm and the registration of frmVoucher must
// therefore keep agreeing.
EntryWindow& VouchersList::MakeEntryWindow() {
  last_entry = &dynamic_cast<VoucherWindow&>(ListWindow::MakeEntryWindow());
  return *last_entry;
}

std::string VouchersList::DeleteQuestion() {
  return "Delete voucher '" + Table().FieldByName("Number").AsString() + "'?";
}

// Refuses by throwing and allows by returning. It looks at the current row of the table, as
// DeleteQuestion does, so the row must not move between the question and the check.
void VouchersList::CheckDelete() {
  if (Table().FieldByName("Posted").AsBoolean()) {
    throw std::runtime_error("Unable to delete voucher '" + Table().FieldByName("Number").AsString() +
                             "'...\rIt has already been posted.");
  }
}

VoucherPicker::VoucherPicker(ApplicationContext& context)
    : Picker(context, "frmVoucherSearch", "Voucher", "Voucher", &VoucherFields(), "VoucherID", "Number") {
  AddSearch("Number", "Number", false, 60);
  AddSearch("Description", "ByDescription", true, 150);
  SetFilterList({{"Posted", FilterTerm("Posted", true)}, {"Not posted", FilterTerm("Posted", false)}}, 80);
  SetColumns({Column("Number", 60), Column("Description", 150), Column("Posted", 50)});
}

// The report is built by a callback that captures this, because the year and the Posted choice are
// read from the window when the design is made, not when the window is constructed.
VoucherReports::VoucherReports(ApplicationContext& context)
    : ReportSelectionWindow(context, "frmVoucherReports", "Voucher Reports") {
  AddPeriodOption();
  // The choices carry boolean variants, which is what the callback below relies on when it reads
  // the answer with AsBoolean.
  AddChoiceOption("Posted", "Posted:", {{"Yes", platform::Variant(true)}, {"No", platform::Variant(false)}});
  AddReport("Vouchers by Period", {"Period", "Posted"}, [this] {
    ReportDesign design{
        .title = "Vouchers by Period",
        .table = "VoucherLine",
        .fields = &VoucherLineFields(),
        .sql =
            "SELECT v.GLPeriod, v.Number, v.Description, l.Amount FROM Voucher v, VoucherLine l "
            "WHERE v.VoucherID = l.VoucherID AND v.GLYear = :Year",
        .parameters = {{"Year", platform::Variant(Year())}},
        .columns = {{.field = "Number", .width = 80},
                    {.field = "Description", .width = 200},
                    {.field = "Amount", .width = 100, .alignment = platform::ReportAlignment::kRight, .sum = true}},
        .groups = {{.field = "GLPeriod", .caption = "Period ", .footer_caption = "Period total"}},
        .totals = true};
    // Three outcomes: Yes adds the condition for posted vouchers, No the one for unposted, and no
    // choice leaves the query open to both. The text starts with AND because the query already has
    // a WHERE.
    const platform::Variant posted = Choice("Posted");
    if (!posted.IsNullOrEmpty()) design.sql += posted.AsBoolean() ? " AND v.Posted = true" : " AND v.Posted = false";
    // Has to be appended last, since a condition after ORDER BY would not be valid SQL. GLPeriod
    // leads the sort because the report groups on it, and rows of one period must be adjacent to
    // give one group and one total.
    design.sql += " ORDER BY v.GLPeriod, v.Number";
    return design;
  });
}

// Returns Code where VoucherPicker returns Number, with the same VoucherID key. The two search
// boxes and the book filter are kept as members, so they stay reachable after construction.
VoucherCodePicker::VoucherCodePicker(ApplicationContext& context)
    : Picker(context, "frmVoucherCodeSearch", "Voucher", "Voucher", &VoucherFields(), "VoucherID", "Code") {
  by_code = &AddSearch("Code", "Code", false, 60, "Code");
  by_description = &AddSearch("Description", "ByDescription", true, 150, "Description");
  book = &SetFilterLookup("BookID", Books(), 100, "No books yet");
  SetColumns({Column("Code", 60), Column("Description", 150), Column("Posted", 100)});
  SearchesOverColumns();
}

// Shared by both voucher filter boxes and by the VoucherFind dialog, so a change here reaches all
// three.
LookupTable VoucherCodes() {
  return LookupTable{.table = "Voucher",
                     .key_field = "VoucherID",
                     .number_field = "Code",
                     .list_fields = "Description",
                     .name_index = "ByDescription",
                     .what = "Voucher",
                     .drop_down_width = 200};
}

// Books are known by name alone, so BookName serves both as the number and as the listed text.
LookupTable Books() {
  return LookupTable{.table = "Book",
                     .key_field = "BookID",
                     .number_field = "BookName",
                     .list_fields = "BookName",
                     .name_index = "ByName",
                     .what = "Book"};
}

namespace {

std::string VoucherNotFound(const std::string& typed) { return "Voucher no. '" + typed + "' not found"; }

// Counts a null quantity as zero, so that sums and comparisons on it need no null test of their
// own.
double QuantityOf(const platform::TField& field) { return field.IsNull() ? 0 : field.AsFloat(); }

}  // namespace

// BookName is only labelled here, because the balances query already joins the book in;
// VoucherHistoryFields has to look it up. QtyLeft is computed per row and typed as a float to
// match what its callback writes.
const FieldList& VoucherBalanceFields() {
  static const FieldList fields{
      "VoucherBalance",
      {Labelled("Number", "Voucher no."), Labelled("BookName", "Book"),
       Typed(Calculated("QtyLeft", "Left", 0,
                        [](platform::TDataSet& row, platform::TField& left) {
                          // With QtyIn 12 and QtyOut null the row shows 12; with 5 in and 8 out it
                          // shows -3, as nothing clips the result at zero.
                          left.SetAsFloat(QuantityOf(row.FieldByName("QtyIn")) - QuantityOf(row.FieldByName("QtyOut")));
                        }),
             platform::ftFloat)}};
  return fields;
}

// Reads from a joined query instead of a table. The outer joins keep a balance row even when its
// voucher or book can't be found, leaving the joined columns null. The aliases B, V and K are used
// again in the sort orders below, so renaming one means changing both places.
VoucherBalancesList::VoucherBalancesList(ApplicationContext& context)
    : QueryListWindow(context, "frmVoucherBalances", "Voucher Balances",
                      {"SELECT B.VoucherID, B.BookID, B.QtyIn, B.QtyOut, V.Number, V.Description, K.BookName",
                       "FROM VoucherBalance B", "LEFT OUTER JOIN Voucher V ON B.VoucherID = V.VoucherID",
                       "LEFT OUTER JOIN Book K ON B.BookID = K.BookID", "ORDER BY V.Number, K.BookName"},
                      &VoucherBalanceFields()) {
  // The column is adjusted before it goes into the list below, because the braces copy it; a later
  // change to this variable would not reach the grid.
  platform::GridColumn left = Column("QtyLeft", 60);
  left.title_alignment = platform::taCenter;
  SetColumns({Column("Number", 70), Column("Description", 150), Column("BookName", 80), left});
  // The 4 is the position of the ORDER BY line among the query strings, counted from zero: SELECT,
  // FROM, two joins, then ORDER BY. Adding a join line above it means raising this number.
  SetSortOrders(4,
                {{"&Number", "ORDER BY V.Number, K.BookName"}, {"&Description", "ORDER BY V.Description, K.BookName"}},
                "ORDER BY V.Number, K.BookName");
  // Both ids are needed, because the same voucher can have a balance in more than one book. The
  // drill-down below passes the same pair.
  SetKeyFields("VoucherID;BookID");
  SetVisibleRows(8);
  UseFilterDialog("Voucher Balances Filter", [](FilterDialog& filter) {
    filter.AddLookupList("Book:", "BookID", Books());
    filter.AddNumberNameBox("Voucher no.:", "VoucherID", VoucherCodes(), VoucherNotFound);
    // Names the voucher before the book, as the key fields do, although the boxes were added the
    // other way round.
    filter.SetTermOrder({"VoucherID", "BookID"});
  });
  // Inside this constructor VoucherFind means the namespace-level dialog, made on demand by the
  // factory. The context is captured by reference and must outlive the list.
  UseCallerFind(
      "frmVoucherFind",
      [&context]() -> CallerFindDialog& { return platform::Application::Instance().CreateForm<VoucherFind>(context); },
      "VoucherID");
  platform::MenuItem* history =
      AddDrillDown("&History", "frmVoucherHistory", {{"VoucherID", "VoucherID"}, {"BookID", "BookID"}});
  // The default action triggers the History menu item itself, so both ways in follow one path. The
  // item must exist first, as its pointer is copied into the lambda.
  SetDefaultAction([history] { history->trigger(); });
  SetReport([] {
    return ReportDesign{.title = "Voucher Balances",
                        .columns = {{.field = "Number", .width = 80},
                                    {.field = "Description", .width = 200},
                                    {.field = "BookName", .width = 100},
                                    {.field = "QtyLeft", .width = 80, .alignment = platform::ReportAlignment::kRight}}};
  });
}

// Number and BookName are both looked up, since a history row holds only the ids. The key names
// match on both sides here, so only the type of Number has to be set by hand.
const FieldList& VoucherHistoryFields() {
  static const FieldList fields{
      "VoucherHistory",
      {[] {
         FieldFormat number = LookUp("Number", "Voucher no.", 0, "Voucher", "VoucherID");
         number.type = platform::ftInteger;
         return number;
       }(),
       LookUp("BookName", "Book", 20, "Book", "BookID"), Labelled("TransType", "Type"),
       Calculated("PeriodText", "Period", 7, [](platform::TDataSet& row, platform::TField& text) {
         text.SetAsString(PeriodText(row.FieldByName("GLPeriod"), row.FieldByName("GLYear")));
       })}};
  return fields;
}

VoucherHistoryList::VoucherHistoryList(ApplicationContext& context)
    : ListWindow(context, "frmVoucherHistory", "Voucher History", "VoucherHistory", &VoucherHistoryFields()) {
  SetReadOnly();
  HideFind();
  SetColumns({Column("PeriodText", 50), Column("Number", 70), Column("BookName", 80), Column("TransType", 40),
              Column("Quantity", 60), Column("Note", 160)});
  SetKeyFields("HistID");
  // The command and the default action below both end in Source, so its guard covers either way
  // in.
  source = AddViewCommand(
      "&Source", [this] { Source(); }, {}, true);
  SetDefaultAction([this] { Source(); });
  UseFilterDialog("Voucher History Filter", [&context](FilterDialog& filter) {
    filter.AddLookupList("Book:", "BookID", Books());
    filter.AddNumberNameBox("Voucher no.:", "VoucherID", VoucherCodes(), VoucherNotFound);
    filter.AddDropDown("Type:", {{"In", FilterTerm("TransType", 1)}, {"Out", FilterTerm("TransType", 2)}});
    // The company record is read each time the callback runs, so a changed fiscal year is picked
    // up. A FiscalYear of 2024 gives 2024; zero or a negative value falls back to 1997.
    filter.AddUpDownBox("Year:", "GLYear", {.what = "Year", .min = 0, .max = 2050, .unticked = [&context] {
                                              const int32_t fiscal =
                                                  context.Company().FieldByName("FiscalYear").AsInteger();
                                              return fiscal >= 1 ? fiscal : 1997;
                                            }});
    filter.AddUpDownBox("Period:", "GLPeriod", {.what = "Period", .min = 1, .max = 12, .unticked = [] { return 1; }});
    filter.AddCheckBox("Corrections only", "Corrected", true);
    filter.AddTextBox("Note:", "Note", 30);
    filter.AddDropDown("Size:", {{"Large", ""}, {"Small", ""}});
    filter.SetTermOrder({"VoucherID", "BookID"});
    // The size choice is applied row by row in code. The outer callback reads the dialog and
    // returns an empty test when nothing is chosen; the returned test holds its own copy of the
    // index and no longer needs the dialog.
    filter.SetRecordFilter([&filter]() -> RecordTest {
      const int size = filter.ChoiceIndex("Size:");
      if (size < 0) return {};
      return [size](platform::TDataSet& row) {
        const double quantity = QuantityOf(row.FieldByName("Quantity"));
        // Index 0 is Large and 1 is Small, following the order of the drop-down entries, so
        // reordering them would swap the meaning. Exactly 10 counts as Small, 10.5 as Large, and a
        // null quantity as Small because it is read as zero.
        return size == 0 ? quantity > 10 : quantity <= 10;
      };
    });
  });
  SetReport([] {
    return ReportDesign{.title = "Voucher History",
                        .table = "VoucherHistory",
                        .fields = &VoucherHistoryFields(),
                        .columns = {{.field = "PeriodText", .width = 60},
                                    {.field = "Number", .width = 80},
                                    {.field = "BookName", .width = 120},
                                    {.field = "TransType", .width = 60},
                                    {.field = "Quantity", .width = 80, .alignment = platform::ReportAlignment::kRight},
                                    {.field = "Note", .width = 400}},
                        .landscape = true};
  });
}

// Opens the voucher behind the current history row. Active is tested first so that IsEmpty is not
// asked of a closed table; with no row to read, the method does nothing.
void VoucherHistoryList::Source() {
  if (!Table().Active() || Table().IsEmpty()) return;
  OpenSource(Context(), "frmVoucher", SourceAccess{"Vouchers", "Vouchers"}, Table().FieldByName("VoucherID").Value());
}

VoucherFind::VoucherFind(ApplicationContext& context)
    : CallerFindDialog(context, "frmVoucherFind", "Find Voucher", "Voucher no.:", VoucherCodes(), VoucherNotFound) {}

// These names are the ones other windows use to find their targets: the entry form, the grid's
// picker, the drill-down and OpenSource all pass them as plain strings. A renamed form must be
// changed in each place, as the compiler won't notice a mismatch. The find dialog is absent
// because VoucherBalancesList creates it directly by type.
void RegisterExampleWindows(WindowRegistry& windows) {
  windows.AddList<VouchersList>("frmVouchers");
  windows.AddEntry<VoucherWindow>("frmVoucher");
  windows.AddPicker<VoucherPicker>("frmVoucherSearch");
  windows.AddPicker<VoucherCodePicker>("frmVoucherCodeSearch");
  windows.AddReportSelection<VoucherReports>("frmVoucherReports");
  windows.AddList<VoucherBalancesList>("frmVoucherBalances");
  windows.AddList<VoucherHistoryList>("frmVoucherHistory");
}

}  // namespace kestal::kit_testing
