// DBGrid: the data grid, a table of the records of a data source's dataset.
//
// What it shows. The rows are the dataset's window of records (platform/dataset/dataset.h):
// the grid asks for as many records as its rows show and draws each row by making it the
// active record for a moment; it never holds copies of the data. The scroll bar beside the
// rows moves the dataset (by record number where the dataset has them, else First, Prior,
// Next, Last and pages). The current row is always the dataset's active record, so it stays on
// its record across a refresh, and the current column is SelectedIndex.
//
// Columns are bound to fields by name (stored, look-up and calculated fields alike); without
// columns the grid shows every visible field. A column has a title (the field's label by
// default), a width, an alignment, and may be read-only, offer a pick list, or show an
// ellipsis button (OnEditButtonClick). A look-up column's drop-down lists the values of its
// look-up dataset, and a chosen or typed value sets the key field; an empty text clears it,
// and a text no record has is refused ("'<text>' is not a valid value for field '<label>'"),
// the key staying as it was.
//
// Editing (when Options().editing and the dataset can be modified): typing in an editable
// cell puts the dataset into edit mode and opens the in-place editor with the typed
// character; F2 opens it with the cell's text. A cell the open editor reaches by keys or a click
// has its whole text selected, so that typing replaces it; F2 puts the caret at the end of the
// text, and a click on the current cell where the click was, so that typing changes it. The
// editor's text goes into the field (its set-text handling), once, when the cell is left or the
// record posted; a refused text shows its error and the cell stays. Escape first takes a changed text back, then
// cancels the record. Moving to another record posts the edited one; Down on the last record appends one. With
// enter_moves_to_next_column, Enter moves to the next column, and from the last column to
// the first column of the next record, appending one after the last.
//
// Keys reach OnKeyDown first (handled consumes them), printable ones then OnKeyPress (which
// may replace or drop them), whether or not the editor is open. Cells can be drawn by the
// window (OnDrawColumnCell). Leading columns can be frozen: they stay at the left while the
// others scroll.
#pragma once

#include <QFrame>
#include <QPainter>
#include <QPoint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/ui/controls.h"
#include "platform/ui/grid_editor.h"

class QScrollBar;

namespace platform {

class GridEditor;
class GridModel;
class GridView;
class FrozenGridView;

enum class ColumnButton { kAuto, kEllipsis, kNone };

struct GridColumn {
  std::string field_name{};
  std::string title{};                    // empty: the field's display label
  int width = 0;                          // pixels; 0: from the field's display width
  std::optional<TAlignment> alignment{};  // default: the field's
  TAlignment title_alignment = taLeftJustify;
  bool read_only = false;
  bool visible = true;
  std::vector<std::string> pick_list{};
  ColumnButton button = ColumnButton::kAuto;  // kAuto: a drop-down for look-up and pick-list columns
};

struct GridOptions {
  bool editing = true;
  bool always_show_editor = false;
  bool row_select = false;
  bool titles = true;
  bool indicator = true;
  bool tabs = true;            // Tab moves between columns
  bool cancel_on_exit = true;  // leaving the grid cancels an inserted record that was not changed
  bool enter_moves_to_next_column = false;
  bool read_only = false;
};

// What a window's cell drawing gets: it may change the colours and the text and leave the
// drawing to the grid, or draw the cell itself (default_drawing = false).
struct DrawCell {
  QPainter& painter;
  QRect rect;
  int row;     // row of the grid
  int column;  // index among the columns
  TField* field;
  bool selected;
  bool focused;
  QColor background;
  QColor foreground;
  std::string text;
  bool default_drawing = true;
};

class DBGrid : public QFrame {
  Q_OBJECT

 public:
  explicit DBGrid(QWidget* parent = nullptr);
  ~DBGrid() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;

  const std::vector<GridColumn>& Columns() const { return columns_; }
  void SetColumns(std::vector<GridColumn> columns);
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  // Changes one column (its field, title, width, flags) while the grid runs.
  void UpdateColumn(int index, const GridColumn& column);
  TField* ColumnField(int index) const;

  const GridOptions& Options() const { return options_; }
  void SetOptions(const GridOptions& options);
  void SetReadOnly(bool read_only);

  int SelectedIndex() const { return column_; }
  void SetSelectedIndex(int index);
  TField* SelectedField() const { return ColumnField(column_); }
  // The grid row of the active record (-1 without records), and the rows with records.
  int Row() const;
  int RowCount() const;
  int VisibleRowCount() const { return visible_rows_; }

  bool EditorMode() const;
  void SetEditorMode(bool show);
  GridEditor& InplaceEditor() const { return *editor_; }
  // Writes the editor's changed text into the field now; false (the error shown) when refused.
  bool CommitEditor();

  // Leading columns that stay at the left when the others scroll.
  void SetFrozenColumns(int count);
  int FrozenColumns() const { return frozen_columns_; }

  // Sizes for a window that shows a number of rows.
  int RowHeight() const;
  int GridLineWidth() const { return 1; }
  int TitleHeight() const;
  // The height of the grid that shows `rows` rows below the titles.
  int HeightForRows(int rows) const;
  // The width of the grid that shows every visible column without scrolling sideways: their
  // widths, the indicator, the scroll bar and the frame.
  int WidthForColumns() const;
  // The width column `index` needs for its whole title.
  int TitleWidth(int index) const;

  // The cell's shown text (what a row of the grid reads for that column).
  std::string CellText(int row, int column) const;

  // As the user's keys do.
  bool MoveBy(int distance);
  void SelectNextColumn(bool forward);

  KeyHandler OnKeyDown;
  KeyHandler OnKeyPress;
  NotifyEvent OnDblClick;
  NotifyEvent OnCellClick;
  NotifyEvent OnColEnter;
  NotifyEvent OnEditButtonClick;
  NotifyEvent OnEnter;
  NotifyEvent OnExit;
  std::function<void(DrawCell& cell)> OnDrawColumnCell;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class GridTable;
  friend class GridView;
  friend class FrozenGridView;
  friend class GridModel;
  friend class GridDelegate;
  class Link;

  // The first visible column from `start` on, going by `step` (1 or -1); -1 when none.
  int VisibleColumnFrom(int start, int step) const;
  bool ColumnEditable(int index) const;
  bool GridEditable() const;
  EditorButton ButtonOf(int index) const;
  std::vector<std::string> DropDownItems(int index) const;
  void BindColumns();
  void ApplyColumnLayout();
  // Brings the view, the scroll bar and the editor in line with the dataset.
  void Sync();
  void UpdateScrollBar();
  void UpdateBufferCount();
  void PlaceEditor();
  void ShowEditor(const QString* typed);
  void HideEditor();
  // Writes the editor's changed text into the field; raises what the field raises.
  void WritePending();
  void WriteCell(int column, const std::string& text);
  bool KeyPress(QKeyEvent& event, bool in_editor);
  bool Navigate(QKeyEvent& event);
  // `at`: where the click was, on the screen.
  void ClickCell(int row, int column, QPoint at, bool double_click);
  void FocusMoved(QWidget* old_focus, QWidget* new_focus);
  bool Contains(const QWidget* widget) const;
  void EnterKey();

  // The cell the editor shows: a record by its bookmark, or by its row where it has none.
  struct EditorCell {
    int column = -1;
    TBookmark record{};
    int row = -1;
    bool operator==(const EditorCell&) const = default;
  };
  EditorCell CurrentCell() const;

  std::unique_ptr<Link> link_;
  std::vector<GridColumn> columns_;
  std::vector<TField*> fields_;
  bool default_columns_ = true;
  GridOptions options_;
  int column_ = 0;
  int visible_rows_ = 1;
  int frozen_columns_ = 0;
  bool syncing_ = false;
  bool inside_ = false;
  bool writing_ = false;  // a pending text is going into its field
  EditorCell editor_cell_{};
  GridModel* model_ = nullptr;
  GridView* view_ = nullptr;
  FrozenGridView* frozen_ = nullptr;
  QScrollBar* scroll_bar_ = nullptr;
  GridEditor* editor_ = nullptr;
};

}  // namespace platform
