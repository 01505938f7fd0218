/*
 * Offers three reports for a chosen period and year, and keeps a page on which financial
 * statements are picked and maintained. The grid, the buttons, the popup menu and the statement
 * report all work on one open table, so its current row is the selection that gets edited, deleted
 * or printed. Each report is made by a method that passes on the period and year and, for a
 * statement, the fields of that row. The designer is a window of its own and reports back through
 * `OnSaved`, which brings the list up to date.
 */
#include "app/ledger/reports/gl_reports_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/kit/controls/screen_scale.h"
#include "app/kit/core/record_references.h"
#include "app/kit/core/report_options.h"
#include "app/kit/entry/entry_window.h"
#include "app/ledger/ledger_tables.h"
#include "app/ledger/period_amounts.h"
#include "app/ledger/reports/general_ledger_report.h"
#include "app/ledger/reports/trial_balance_report.h"
#include "app/ledger/statements/financial_statement_report.h"
#include "platform/ui/application.h"
#include "platform/ui/menus.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

// These titles also serve as keys: `SetChoicePage` finds its report by the same `kStatements` that
// `AddOwnReport` was given, so both must use the constant.
constexpr char kGeneralLedger[] = "General Ledger";
constexpr char kTrialBalance[] = "Trial Balance";
constexpr char kStatements[] = "Financial Statements";

// The statements, by title; the window deletes through them too.
std::unique_ptr<cairn::TCairnTable> OpenStatements(ApplicationContext& context) {
  auto statements = context.NewTable("FStmt");
  statements->SetIndexName("StmtTitle1");
  context.AttachEditError(*statements);
  statements->Open();
  return statements;
}

}  // namespace

TfrmGLReports::TfrmGLReports(ApplicationContext& context)
    : ReportSelectionWindow(context, "frmGLReports", "GL Reports"), statements_(OpenStatements(context)) {
  AddPeriodOption();
  // The lambdas make the report when they are called, so the period and year are read at that
  // moment and not while the window is being built.
  AddOwnReport(kGeneralLedger, {kPeriod}, [this] { return MakeGeneralLedger(); });
  AddOwnReport(kTrialBalance, {kPeriod}, [this] { return MakeTrialBalance(); });
  AddOwnReport(kStatements, {kPeriod}, [this] { return MakeStatement(); });
  // Must come before `SetChoicePage`, which is handed `PanelStmts`; until the page is built that
  // pointer is null.
  BuildStatementPage();
  SetChoicePage(kStatements, PanelStmts, [this] { return ChosenStatement(); });
  // The window is hidden rather than destroyed on closing, so its table stays open between
  // showings. The refresh picks up statements changed meanwhile, and the selection starts again at
  // the first title.
  OnShow.Add([this] {
    Statements().Refresh();
    Statements().First();
  });
}

void TfrmGLReports::BuildStatementPage() {
  PanelStmts = new QWidget(this);
  auto* column = new QVBoxLayout(PanelStmts);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new QLabel("Choose a financial statement.", PanelStmts));
  // Made without a parent: `column->addLayout` below takes ownership of it, as `row->addLayout`
  // does for the button column. The widgets belong to `PanelStmts` and go with it.
  auto* row = new QHBoxLayout;
  grdStmts = new platform::DBGrid(PanelStmts);
  statements_.Show(*grdStmts);
  grdStmts->SetColumns({platform::GridColumn{.field_name = "StmtTitle", .title = "Statement", .width = 250}});
  // The grid only selects whole rows; changes to a statement go through the designer or Delete.
  grdStmts->SetOptions({.editing = false, .row_select = true, .indicator = false, .read_only = true});
  grdStmts->OnDblClick = [this] { Next(); };
  FitColumns(*grdStmts, Context().ScreenScale());
  grdStmts->setMinimumWidth(grdStmts->WidthForColumns());
  // Focus given to the page lands on the list, so the arrow keys choose a statement at once.
  PanelStmts->setFocusProxy(grdStmts);
  row->addWidget(grdStmts, 1);
  auto* buttons = new QVBoxLayout;
  btnNew = new platform::Button("Ne&w", PanelStmts);
  btnEdit = new platform::Button("&Edit", PanelStmts);
  btnDelete = new platform::Button("&Delete", PanelStmts);
  btnNew->OnClick = [this] { NewStatement(); };
  btnEdit->OnClick = [this] { EditStatement(); };
  btnDelete->OnClick = [this] { DeleteStatement(); };
  for (platform::Button* button : {btnNew, btnEdit, btnDelete}) buttons->addWidget(button);
  buttons->addStretch();
  row->addLayout(buttons);
  column->addLayout(row, 1);
  auto* popup = new platform::PopupMenu(grdStmts);
  popup->AddItem("New", [this] { NewStatement(); });
  popup->AddItem("Edit", [this] { EditStatement(); });
  popup->AddItem("Delete", [this] { DeleteStatement(); });
}

std::optional<std::string> TfrmGLReports::ChosenStatement() const {
  // A row without a title counts as no choice, just like an empty list.
  if (Statements().IsEmpty() || Statements().FieldByName("StmtTitle").IsNull()) return std::nullopt;
  return Statements().FieldByName("StmtTitle").AsString();
}

void TfrmGLReports::OpenDesigner(bool new_statement) {
  platform::RunHandler([this, new_statement] {
    grdStmts->setFocus();
    EntryWindow* designer = nullptr;
    {
      // The inner block ends the hourglass before the designer is shown.
      platform::HourglassCursor hourglass;
      designer = &MakeEntryWindow(Context(), "frmFinancialStmt");
      designer->OnSaved.Add([this](const platform::Variant& stmt_id) {
        // The refresh comes first so that a statement just added can be found; `Locate` then makes
        // the saved statement the current row, ready to print.
        Statements().Refresh();
        Statements().Locate("StmtID", stmt_id, {});
      });
      if (new_statement) {
        designer->Insert();
      } else {
        designer->LocateKey(Statements().FieldByName("StmtID").Value());
      }
    }
    designer->Show();
  });
}

void TfrmGLReports::NewStatement() { OpenDesigner(true); }

// With an empty list there is no `StmtID` to locate, so Edit opens the designer on a new statement
// instead.
void TfrmGLReports::EditStatement() { OpenDesigner(Statements().IsEmpty()); }

void TfrmGLReports::DeleteStatement() {
  platform::RunHandler([this] {
    // Leaves before the question, which needs the title of a current row.
    if (Statements().IsEmpty()) return;
    const std::string question = "Delete statement '" + Statements().FieldByName("StmtTitle").AsString() + "'?";
    if (platform::MessageBox(question, platform::MessageIcon::kConfirmation, platform::MessageButtons::kOkCancel) !=
        platform::mrOk) {
      return;
    }
    platform::HourglassCursor hourglass;
    // Redraws the window at once, as the delete below keeps the event loop from painting until it
    // is done.
    repaint();
    // Each pair names a dependent table and the field in it that holds the statement's key.
    DeleteWithDependents(Context().Database(), Statements(),
                         {{"FStmtLAc", "StmtID"}, {"FStmtLTo", "StmtID"}, {"FStmtLin", "StmtID"}}, nullptr);
  });
}

// The report takes its captions as ready text and does not derive them from the numbers, so all
// four values must come from the same `Period()` and `Year()`, or the headings would disagree with
// the amounts.
std::unique_ptr<PreviewableReport> TfrmGLReports::MakeGeneralLedger() {
  auto report = std::make_unique<TrptGeneralLedger>(Context());
  report->SetGLPeriod(Period());
  report->SetGLYear(Year());
  report->SetPeriodCaption(PeriodLabel(Period(), Year()));
  report->SetPeriodTotalsCaption(PeriodTotalsCaption(Period()));
  return report;
}

std::unique_ptr<PreviewableReport> TfrmGLReports::MakeTrialBalance() {
  auto report = std::make_unique<TrptTrialBalance>(Context());
  report->SetGLPeriod(Period());
  report->SetGLYear(Year());
  report->SetPeriodCaption(PeriodLabel(Period(), Year()));
  return report;
}

// The id, title and column format come from the list's current row, the one `ChosenStatement`
// names, so the list must still stand on the chosen statement when this runs.
std::unique_ptr<PreviewableReport> TfrmGLReports::MakeStatement() {
  auto report = std::make_unique<TrptFinancialStmt>(Context());
  report->SetGLPeriod(Period());
  report->SetGLYear(Year());
  report->SetStmtID(IntegerOf(Statements().FieldByName("StmtID")));
  report->SetStmtTitle(Statements().FieldByName("StmtTitle").AsString());
  report->SetColumnFormat(Statements().FieldByName("ColumnFormat").AsString());
  report->SetupColumns();
  return report;
}

void RegisterGLReports(WindowRegistry& windows) { windows.AddReportSelection<TfrmGLReports>("frmGLReports"); }

}  // namespace kestal
