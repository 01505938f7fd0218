/*
 * Scales a grid's columns without cutting off their titles, and measures the client width a window
 * needs for those columns inside its layout's margins.
 */
#include "app/kit/screen_scale.h"

#include <QLayout>
#include <algorithm>
#include <vector>

namespace kestal {

// Multiplies the widths the grid holds now, so a second call at scale 1.5 would widen the columns
// again.
void FitColumns(platform::DBGrid& grid, double scale) {
  std::vector<platform::GridColumn> columns = grid.Columns();
  bool changed = false;
  for (size_t i = 0; i < columns.size(); ++i) {
    platform::GridColumn& column = columns[i];
    int width = scale != 1.0 ? Scaled(column.width, scale) : column.width;
    // A column of 40 at scale 1.5 becomes 60, or 72 if its title needs 72.
    width = std::max(width, grid.TitleWidth(static_cast<int>(i)));
    changed = changed || width != column.width;
    column.width = width;
  }
  if (changed) grid.SetColumns(std::move(columns));
}

int GridClientWidth(const platform::DBGrid& grid, double scale, int frame, const QLayout& around) {
  int designed = 0;
  for (const platform::GridColumn& column : grid.Columns()) designed += column.width;
  designed += grid.ColumnCount() + Scaled(16, scale) + frame;
  const QMargins margins = around.contentsMargins();
  return std::max(designed, grid.WidthForColumns() + margins.left() + margins.right());
}

}  // namespace kestal
