#include "app/kit/controls/screen_scale.h"

#include <QLayout>
#include <algorithm>
#include <vector>

namespace kestal {
namespace {

// The designed rule, or what the grid needs inside the layout's margins when that is more.
int ClientWidth(int column_widths, int columns, double scale, int frame, int needed, const QLayout& around) {
  const int designed = column_widths + columns + Scaled(16, scale) + frame;
  const QMargins margins = around.contentsMargins();
  return std::max(designed, needed + margins.left() + margins.right());
}

}  // namespace

void FitColumns(platform::DBGrid& grid, double scale) {
  std::vector<platform::GridColumn> columns = grid.Columns();
  bool changed = false;
  for (size_t i = 0; i < columns.size(); ++i) {
    platform::GridColumn& column = columns[i];
    int width = scale != 1.0 ? Scaled(column.width, scale) : column.width;
    width = std::max(width, grid.TitleWidth(static_cast<int>(i)));
    changed = changed || width != column.width;
    column.width = width;
  }
  if (changed) grid.SetColumns(std::move(columns));
}

int GridClientWidth(const platform::DBGrid& grid, double scale, int frame, const QLayout& around) {
  int widths = 0;
  for (const platform::GridColumn& column : grid.Columns()) widths += column.width;
  return ClientWidth(widths, grid.ColumnCount(), scale, frame, grid.WidthForColumns(), around);
}

void FitColumns(platform::StringGrid& grid, double scale) {
  if (scale != 1.0) {
    std::vector<platform::StringGridColumn> columns = grid.Columns();
    for (platform::StringGridColumn& column : columns) column.width = Scaled(column.width, scale);
    grid.SetColumns(columns);
    grid.SetDefaultRowHeight(Scaled(grid.DefaultRowHeight(), scale));
  }
  grid.WidenToTexts();
}

int GridClientWidth(const platform::StringGrid& grid, double scale, int frame, const QLayout& around) {
  int widths = 0;
  for (const platform::StringGridColumn& column : grid.Columns()) widths += column.width;
  return ClientWidth(widths, static_cast<int>(grid.Columns().size()), scale, frame, grid.WidthForColumns(), around);
}

}  // namespace kestal
