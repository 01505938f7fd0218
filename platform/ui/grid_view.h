// The parts a DBGrid is made of (internal to the grid): the table model over the grid's rows,
// the delegate that draws the cells, the view that turns keys and clicks into the grid's
// moves, and the view of the frozen leading columns.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

namespace platform {

class DBGrid;

class GridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit GridModel(DBGrid& grid) : QAbstractTableModel(nullptr), grid_(grid) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  void Reset();
  // Every row drawn again (the rows stay).
  void Refresh();
  void RefreshRow(int row);

 private:
  DBGrid& grid_;
};

class GridDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  GridDelegate(DBGrid& grid, QObject* parent) : QStyledItemDelegate(parent), grid_(grid) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  DBGrid& grid_;
};

// What both views of the grid do with the mouse: a click or double-click goes to the grid's
// cell, the wheel moves the dataset.
class GridTable : public QTableView {
  Q_OBJECT

 public:
  GridTable(DBGrid& grid, QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

  DBGrid& grid_;
};

class GridView : public GridTable {
  Q_OBJECT

 public:
  GridView(DBGrid& grid, QWidget* parent);

 protected:
  // In a grid one types into, Tab and Shift+Tab go to the grid's keys first (moving between
  // columns, leaving the grid past its ends); the window's focus chain takes them only when the
  // grid leaves them.
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void updateGeometries() override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

// The leading columns, drawn over the left of the main view and never scrolled sideways.
class FrozenGridView : public GridTable {
  Q_OBJECT

 public:
  FrozenGridView(DBGrid& grid, QWidget* parent);
};

}  // namespace platform
