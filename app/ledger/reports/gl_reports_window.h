// "GL Reports" ("frmGLReports"): where the general ledger, the trial balance and the financial
// statements are printed, on the kit's report selection window with a page of its own between
// the report list and the options: the statements, by title, with New, Edit and Delete (the
// statement designer, "frmFinancialStmt", opened by form name).
//
// The period and the year are numbers, given to the reports as such (the general ledger's query
// takes the year as a parameter). A preview returns one page: to the report list after the
// general ledger or the trial balance, to the statements after a statement.
//
// Deleting a statement asks "Delete statement '<title>'?", then takes the statement's row with
// its ranges, links and lines in one transaction, so a failure, or a kill at any moment, leaves
// the statement whole or absent, never a statement without its lines.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/kit/controls/lookup_source.h"
#include "app/kit/core/application_context.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_selection.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/data_source.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"

namespace kestal {

class TfrmGLReports : public ReportSelectionWindow {
  Q_OBJECT

 public:
  explicit TfrmGLReports(ApplicationContext& context);

  int32_t GetGLPeriod() const { return Period(); }
  int32_t GetGLYear() const { return Year(); }
  // The statements, by title (`tblFStmt`).
  cairn::TCairnTable& Statements() const { return statements_.Table(); }

  // "Ne&w", "&Edit", "&Delete" of the statement page.
  void NewStatement();
  void EditStatement();
  void DeleteStatement();

  QWidget* PanelStmts = nullptr;
  platform::DBGrid* grdStmts = nullptr;
  platform::Button* btnNew = nullptr;
  platform::Button* btnEdit = nullptr;
  platform::Button* btnDelete = nullptr;

 private:
  void BuildStatementPage();
  // The title of the current statement; nothing when the list has none.
  std::optional<std::string> ChosenStatement() const;
  void OpenDesigner(bool new_statement);
  std::unique_ptr<PreviewableReport> MakeGeneralLedger();
  std::unique_ptr<PreviewableReport> MakeTrialBalance();
  std::unique_ptr<PreviewableReport> MakeStatement();

  LookupSource statements_;
};

// Registers "GL Reports" under "frmGLReports" (made once, hidden when closed).
void RegisterGLReports(WindowRegistry& windows);

}  // namespace kestal
