/*
 * Connects a data grid to Qt's table views: the model reads cells and titles from the grid on
 * demand, the delegate paints them, and the views turn mouse, wheel and key events into calls on
 * the grid. The grid holds the current row and column; Qt's own selection and editing are switched
 * off. Because the model stores nothing, the grid has to call Reset or Refresh when its contents
 * change. Handlers that may fail run inside RunHandler, so no exception passes into Qt's event
 * code.
 */
#include "platform/ui/grid_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/qt_text.h"

namespace platform {
namespace {}  // namespace

// ---- GridModel

int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : grid_.RowCount(); }

// A valid parent means a cell, and cells have no children in a table, so the answer there is 0.
int GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : grid_.ColumnCount(); }

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return ToQt(grid_.CellText(index.row(), index.column()));
    case Qt::TextAlignmentRole: {
      const GridColumn& column = grid_.columns_[static_cast<size_t>(index.column())];
      TField* field = grid_.ColumnField(index.column());
      // An alignment set on the column wins, then the field's own, and a column without a field is
      // left-aligned.
      TAlignment alignment = column.alignment.value_or(field != nullptr ? field->Alignment() : taLeftJustify);
      return static_cast<int>(QtAlignment(alignment));
    }
    default:
      return {};
  }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) {
    // Only the current row has a mark in the vertical header; the mark depends on the state of the
    // dataset.
    if (role != Qt::DisplayRole || section != grid_.Row()) return {};
    TDataSet* dataset = grid_.DataSet();
    TDataSetState state = dataset != nullptr ? dataset->State() : dsInactive;
    if (state == dsInsert) return QStringLiteral("*");
    if (state == dsEdit) return QStringLiteral("I");
    return QString(QChar(0x25B8));
  }
  if (section < 0 || section >= grid_.ColumnCount()) return {};
  const GridColumn& column = grid_.columns_[static_cast<size_t>(section)];
  if (role == Qt::DisplayRole) {
    // The title falls back step by step: the column's title, the field's display label, then the
    // bare field name when there is no field.
    if (!column.title.empty()) return ToQt(column.title);
    TField* field = grid_.ColumnField(section);
    return ToQt(field != nullptr ? field->DisplayLabel() : column.field_name);
  }
  if (role == Qt::TextAlignmentRole) return static_cast<int>(QtAlignment(column.title_alignment));
  return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void GridModel::Reset() {
  // Nothing happens between the two calls, since the data lives in the grid; they make the views
  // drop what they know and read everything again.
  beginResetModel();
  endResetModel();
}

void GridModel::Refresh() {
  int rows = rowCount();
  int columns = columnCount();
  // Without this, the last index would have row or column -1, which is no valid range to report.
  if (rows == 0 || columns == 0) return;
  emit dataChanged(index(0, 0), index(rows - 1, columns - 1));
  emit headerDataChanged(Qt::Vertical, 0, rows - 1);
}

void GridModel::RefreshRow(int row) {
  int columns = columnCount();
  if (row < 0 || row >= rowCount() || columns == 0) return;
  emit dataChanged(index(row, 0), index(row, columns - 1));
  // The row header is reported too, because its mark can change while the cells stay the same.
  emit headerDataChanged(Qt::Vertical, row, row);
}

// ---- GridDelegate

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  int row = index.row();
  int column = index.column();
  bool current_row = row == grid_.Row();
  bool focused = grid_.Contains(QApplication::focusWidget());
  bool selected = current_row && (grid_.options_.row_select || column == grid_.column_);
  // With row select the current row stays highlighted even when the focus is elsewhere; otherwise
  // only the current cell is, and only while the grid has the focus.
  bool highlighted = selected && (focused || grid_.options_.row_select);
  const QPalette& palette = option.palette;
  DrawCell cell{*painter,
                option.rect,
                row,
                column,
                grid_.ColumnField(column),
                selected,
                focused,
                highlighted ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base),
                highlighted ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text),
                grid_.CellText(row, column),
                true};
  painter->save();
  if (grid_.OnDrawColumnCell) {
    // The handler runs before the default drawing, and what the cell holds afterwards decides
    // whether and how that is done. If it fails, RunHandler ends it here and the painting still
    // reaches restore().
    RunHandler([&] { grid_.OnDrawColumnCell(cell); });
  }
  if (cell.default_drawing) {
    painter->fillRect(option.rect, cell.background);
    painter->setPen(cell.foreground);
    QRect text_rect = option.rect.adjusted(2, 0, -2, 0);
    auto alignment = static_cast<Qt::Alignment>(index.data(Qt::TextAlignmentRole).toInt());
    QString text = option.fontMetrics.elidedText(ToQt(cell.text), Qt::ElideRight, text_rect.width());
    painter->drawText(text_rect, static_cast<int>(alignment), text);
    if (selected && focused && !grid_.options_.row_select) {
      painter->setPen(palette.color(QPalette::Text));
      // An outline drawn with drawRect extends one pixel past the right and bottom of its
      // rectangle, so both sides are taken in by one to stay inside the cell.
      painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
  }
  painter->restore();
}

// ---- GridTable

GridTable::GridTable(DBGrid& grid, QWidget* parent) : QTableView(parent), grid_(grid) {
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::NoSelection);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setMinimumSectionSize(0);
}

void GridTable::mousePressEvent(QMouseEvent* event) {
  RunHandler([&] {
    QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) grid_.ClickCell(index.row(), index.column(), event->globalPosition().toPoint(), false);
  });
}

void GridTable::mouseDoubleClickEvent(QMouseEvent* event) {
  RunHandler([&] {
    QModelIndex index = indexAt(event->position().toPoint());
    // Unlike a single click, a double click outside the cells is passed on too, with -1 for row
    // and column.
    grid_.ClickCell(index.isValid() ? index.row() : -1, index.isValid() ? index.column() : -1,
                    event->globalPosition().toPoint(), true);
  });
}

// Accepted and dropped, so dragging with the button held does not start Qt's own handling of the
// movement.
void GridTable::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void GridTable::wheelEvent(QWheelEvent* event) {
  RunHandler([&] {
    // One notch of a common wheel is 120. A delta of 240 gives 2 steps and so MoveBy(-2), towards
    // the top; a delta under 120 moves nothing.
    int steps = event->angleDelta().y() / 120;
    if (steps != 0) grid_.MoveBy(-steps);
    event->accept();
  });
}

// ---- GridView

GridView::GridView(DBGrid& grid, QWidget* parent) : GridTable(grid, parent) {
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setTabKeyNavigation(false);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  verticalHeader()->setFixedWidth(12);
  verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
}

bool GridView::event(QEvent* event) {
  // Only a key press reads the grid: other events (the focus leaving) reach the view while its
  // grid is being destroyed.
  if (event->type() != QEvent::KeyPress) return GridTable::event(event);
  const GridOptions& options = grid_.Options();
  if (options.tabs && options.editing && !options.row_select) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      // QWidget::event would use Tab to move the focus before keyPressEvent sees it, so the grid
      // is offered the key here. The event starts as ignored, so if the handler fails before it
      // decides, the key still takes Qt's usual way.
      event->ignore();
      keyPressEvent(key);
      if (event->isAccepted()) return true;
    }
  }
  return GridTable::event(event);
}

void GridView::keyPressEvent(QKeyEvent* event) {
  RunHandler([&] {
    if (grid_.KeyPress(*event, false)) {
      event->accept();
    } else {
      // An ignored key goes on to the parent widget, so keys the grid has no use for are not lost.
      event->ignore();
    }
  });
}

void GridView::mousePressEvent(QMouseEvent* event) {
  // The focus is taken first, so the grid handles the click with the view already focused.
  setFocus(Qt::MouseFocusReason);
  GridTable::mousePressEvent(event);
}

void GridView::resizeEvent(QResizeEvent* event) {
  RunHandler([&] {
    QTableView::resizeEvent(event);
    // Comes after the base call, when the view has been laid out for its new size.
    grid_.UpdateBufferCount();
  });
}

void GridView::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  // Scrolling moves the cells under the in-place editor, so it is placed again; updateGeometries
  // does the same after a change of layout.
  grid_.PlaceEditor();
}

void GridView::updateGeometries() {
  QTableView::updateGeometries();
  grid_.PlaceEditor();
}

void GridView::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  // The highlight and the focus outline depend on the focus, so the cells are painted again when
  // it comes or goes.
  viewport()->update();
}

void GridView::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  viewport()->update();
}

// ---- FrozenGridView

FrozenGridView::FrozenGridView(DBGrid& grid, QWidget* parent) : GridTable(grid, parent) {
  // Clicks here still reach the grid through GridTable, but this view never takes the focus.
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  verticalHeader()->hide();
}

}  // namespace platform
