// The statement designer ("frmFinancialStmt", "Financial Statement"): the window a financial
// statement is laid out in: its title and column format, its lines (headings, detail lines that
// add up ranges of accounts, total lines that add up chosen detail lines), each detail line's
// account ranges and the totals it adds into.
//
// Opening it. Registered under "frmFinancialStmt" as an entry window: the GL reports window makes
// it through the window registry and calls EntryWindow::Insert() (a new statement) or
// EntryWindow::LocateKey(Variant(StmtID)), then Show(); the saved statement's key reaches
// EntryWindow::OnSaved.
//
// What must stay true:
//   - Every change is written at once, to `FStmt`, `FStmtLin`, `FStmtLAc` and `FStmtLTo`; before
//     the first change of each of the three tables of lines, ranges and links the window copies
//     the statement's rows of it, and Cancel (or No to "Do you want to save changes?") puts every
//     copy back, row by row (a restored link gets a new entry number). A new statement cancelled
//     leaves no row behind, whether or not its title was typed.
//   - A new statement's StmtID is drawn from `FStmtCtl` (the first of a new company is 0), past
//     any identifier a statement or a row of one already holds; an identifier drawn is never
//     given back.
//   - A line's `Seq` never changes once given, and is unique in its statement, as is its
//     `LineNo`: new lines take the next of each, counted from the largest stored when the
//     statement goes into edit; moving a line swaps two `LineNo`s through the parking value 0.
//   - Ranges and links belong to detail lines: the property pages show only for a "Detail" line,
//     and a detail line with ranges or links cannot become another type. Deleting a line takes
//     its ranges and links, and deleting a total line every link that points to it.
//   - A range of one line starts at one account once ("'From Account' has already been
//     specified"); a line adds into one total once ("'Total' has already been specified"); a link
//     without a total is never stored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/kit/controls/control_hooks.h"
#include "app/kit/controls/dialog_buttons.h"
#include "app/kit/core/application_context.h"
#include "app/kit/entry/entry_window.h"
#include "app/kit/registry/window_opener.h"
#include "app/ledger/statements/statement_rows.h"
#include "platform/dataset/data_source.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"

class QGroupBox;
class QTabWidget;

namespace kestal {

class TfrmFinancialStmt : public EntryWindow {
  Q_OBJECT

 public:
  explicit TfrmFinancialStmt(ApplicationContext& context);

  // The statement's lines, the ranges and the links of the current line.
  cairn::TCairnTable& LineTable() const { return *Lines(); }
  StatementRows& Ranges() const { return *ranges_; }
  StatementRows& Links() const { return *links_; }

  // Appends a line and selects its first column.
  void NewLine();
  // "Move Up", "Move Down": the current line changes place with the one before (after) it.
  void MoveUp() { MoveLine(-1); }
  void MoveDown() { MoveLine(1); }
  // The ranges grid's "New" and "Delete"; the account picker over a column of the current range.
  void NewRange();
  void DeleteRange();
  void PickRangeAccount(int column);
  // The totals grid's "New" and "Delete".
  void NewLink();
  void DeleteLink();

  platform::DBEdit* editStmtTitle = nullptr;
  platform::ComboBox* cboColumnFormat = nullptr;
  platform::DBGrid* DBGrid1 = nullptr;
  QGroupBox* grpDetail = nullptr;
  platform::DBText* txtLineHeading = nullptr;
  QTabWidget* PageControl1 = nullptr;
  platform::DBGrid* gridAccounts = nullptr;
  platform::DBGrid* gridTotals = nullptr;
  platform::Button* btnUp = nullptr;
  platform::Button* btnDown = nullptr;
  DialogButtons buttons;
  platform::Button* btnHelp = nullptr;

  // The grids' columns.
  static constexpr int kTypeColumn = 1;

 private:
  void BuildHeader();
  void BuildLines();
  void BuildProperties();
  void BuildButtons();
  platform::DBGrid& RowsGrid(QWidget* parent, StatementRows& rows, std::vector<platform::GridColumn> columns,
                             bool titles, void (TfrmFinancialStmt::*append)(), void (TfrmFinancialStmt::*remove)());

  int32_t StmtID() const;
  // A new statement: its identifier drawn, the line counters at 1.
  void NewStatement(platform::TDataSet& header);
  bool StatementIdUsed(int32_t stmt_id);
  // The statement goes into edit: the line counters follow the largest stored Seq and LineNo.
  void CountStoredLines();
  void NumberLine();
  void CheckLineType(platform::TField& type);
  bool LineHasRows();
  // The current line changed (moved to, stored, its type typed): its ranges and links shown, the
  // property pages only for a detail line.
  void LineReached();
  // Before a range or a link changes: a line being typed is stored first (for a new row), the
  // statement edited, the table's copy taken.
  void BeforeRowChange(StatementRows& rows, bool inserting);
  void NewRow(platform::TDataSet& row);
  void CheckRange();
  void CheckLink();
  void DropEmptyLink();
  void DeleteLineRows();
  void StoreRows();
  void PutBackRows();
  void MoveLine(int step);
  void TypeKey(platform::KeyEvent& key);
  void ShowCaption();
  void ShowFormat();
  void FormatChosen();

  std::unique_ptr<cairn::TCairnTable> total_lines_;  // the statement's total lines, the links' pick list
  std::unique_ptr<StatementRows> ranges_, links_;
  platform::TDataSource line_watch_;
  std::unique_ptr<DataSourceEvents> line_events_;
  int32_t next_line_seq_ = 1;
  int32_t next_line_no_ = 1;
  std::string line_type_before_edit_;
  bool showing_format_ = false;
  bool moving_ = false;
  ControlHooks hooks_;  // last: the controls' handlers go before anything they reach
};

// Registers the designer under "frmFinancialStmt": each make gives a new window (freed when
// closed).
void RegisterStatementWindows(WindowRegistry& windows);

}  // namespace kestal
