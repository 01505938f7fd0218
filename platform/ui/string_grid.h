// StringGrid: a grid of texts the window fills itself (the bank book's register): a title
// row, columns with widths and alignments, whole-row selection.
//
// Columns keep the widths they are given; WidenToTexts widens a column whose title or cells would
// be cut (the designed widths assume a smaller font than the screen may have), never narrows one.
#pragma once

#include <QTableWidget>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/db_types.h"
#include "platform/ui/controls.h"

namespace platform {

struct StringGridColumn {
  std::string title;
  int width = 64;
  TAlignment alignment = taLeftJustify;
  TAlignment title_alignment = taLeftJustify;
};

class StringGrid : public QTableWidget {
  Q_OBJECT

 public:
  explicit StringGrid(QWidget* parent = nullptr);
  void SetColumns(const std::vector<StringGridColumn>& columns);
  const std::vector<StringGridColumn>& Columns() const { return columns_; }
  // Widens each column to its title and its widest cell (see the file comment).
  void WidenToTexts();
  // The width that shows every column whole without scrolling sideways: the columns, the frame
  // and the vertical scroll bar.
  int WidthForColumns() const;
  // The height that shows the title row and `rows` rows.
  int HeightForRows(int rows) const;
  // Rows below the title row.
  int RowCount() const { return rowCount(); }
  void SetRowCount(int rows);
  std::string Cell(int row, int column) const;
  void SetCell(int row, int column, std::string_view text);
  void ClearRow(int row);
  int DefaultRowHeight() const;
  void SetDefaultRowHeight(int height);
  // Scrolls the last rows into view and selects the last row.
  void ShowLastRow();
  int SelectedRow() const { return currentRow(); }

  NotifyEvent OnDblClick;

 private:
  std::vector<StringGridColumn> columns_;
};

}  // namespace platform
