/*
 * Shows texts in a Qt table widget under a row of column descriptions. SetColumns comes first,
 * since SetCell ignores cells outside the columns and takes each text's alignment from columns_.
 * WidenToTexts measures what the cells hold at that moment, so it follows the filling; it writes
 * the new widths back to columns_, from which WidthForColumns adds up its result.
 */
#include "platform/ui/string_grid.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "platform/ui/application.h"
#include "platform/ui/qt_text.h"

namespace platform {
namespace {

// Room beside a text in a cell or a title: the item view's margins and a pixel of rule.
constexpr int kTextPadding = 10;

}  // namespace

StringGrid::StringGrid(QWidget* parent) : QTableWidget(parent) {
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  // OnDblClick is read at each double click, so it may be assigned after construction; the handler
  // is not told the row and can ask SelectedRow.
  connect(this, &QTableWidget::cellDoubleClicked, this, [this] { RunHandler(OnDblClick); });
}

void StringGrid::SetColumns(const std::vector<StringGridColumn>& columns) {
  columns_ = columns;
  setColumnCount(static_cast<int>(columns.size()));
  for (int c = 0; c < columnCount(); ++c) {
    const StringGridColumn& column = columns_[static_cast<size_t>(c)];
    auto* title = new QTableWidgetItem(ToQt(column.title));
    title->setTextAlignment(QtAlignment(column.title_alignment));
    setHorizontalHeaderItem(c, title);
    setColumnWidth(c, column.width);
  }
}

// A text 80 pixels wide needs 90 with the padding: a column of 64 becomes 90, one of 120 stays.
void StringGrid::WidenToTexts() {
  const QFontMetrics cells(font());
  const QFontMetrics titles(horizontalHeader()->font());
  for (int c = 0; c < columnCount(); ++c) {
    StringGridColumn& column = columns_[static_cast<size_t>(c)];
    int needed = titles.horizontalAdvance(ToQt(column.title)) + kTextPadding;
    for (int r = 0; r < rowCount(); ++r) {
      if (const QTableWidgetItem* cell = item(r, c)) {
        needed = std::max(needed, cells.horizontalAdvance(cell->text()) + kTextPadding);
      }
    }
    if (needed > column.width) {
      column.width = needed;
      setColumnWidth(c, needed);
    }
  }
}

int StringGrid::WidthForColumns() const {
  int width = 2 * frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  for (const StringGridColumn& column : columns_) width += column.width;
  return width;
}

int StringGrid::HeightForRows(int rows) const {
  return 2 * frameWidth() + horizontalHeader()->sizeHint().height() + rows * DefaultRowHeight();
}

void StringGrid::SetRowCount(int rows) { setRowCount(std::max(0, rows)); }

std::string StringGrid::Cell(int row, int column) const {
  const QTableWidgetItem* cell = item(row, column);
  return cell != nullptr ? FromQt(cell->text()) : std::string();
}

void StringGrid::SetCell(int row, int column, std::string_view text) {
  if (row < 0 || column < 0 || column >= columnCount()) return;
  // A row past the end grows the grid: writing row 5 of a grid with 3 rows makes 6.
  if (row >= rowCount()) setRowCount(row + 1);
  auto* cell = new QTableWidgetItem(ToQt(text));
  cell->setTextAlignment(QtAlignment(columns_[static_cast<size_t>(column)].alignment));
  // The table owns the new item and deletes the one it replaces.
  setItem(row, column, cell);
}

// Goes through SetCell, so a row past the end is created, not skipped.
void StringGrid::ClearRow(int row) {
  for (int c = 0; c < columnCount(); ++c) SetCell(row, c, "");
}

int StringGrid::DefaultRowHeight() const { return verticalHeader()->defaultSectionSize(); }

void StringGrid::SetDefaultRowHeight(int height) {
  // Lowers the header's minimum where the height needs it, never raises it: from a minimum of 20,
  // height 16 makes it 16 and height 24 leaves it.
  verticalHeader()->setMinimumSectionSize(std::min(height, verticalHeader()->minimumSectionSize()));
  verticalHeader()->setDefaultSectionSize(height);
}

void StringGrid::ShowLastRow() {
  if (rowCount() == 0) return;
  setCurrentCell(rowCount() - 1, 0);
  scrollToBottom();
}

}  // namespace platform
