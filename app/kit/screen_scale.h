// The one screen-scale rule: sizes are designed at 96 pixels per inch and multiplied by the
// screen's scale (pixels per inch / 96), rounded to the nearest pixel, when that scale is not 1.
// A grid's columns are scaled one by one, and the window around a grid is as wide as its scaled
// columns, a pixel of rule per column, the scaled width of the scroll bar (16) and its frame.
#pragma once

#include <cmath>
#include <vector>

#include "platform/ui/db_grid.h"

namespace kestal {

inline int Scaled(double pixels, double scale) { return static_cast<int>(std::lround(pixels * scale)); }

// Multiplies each column's width by the scale; answers the sum of the widths.
inline int ScaleColumns(std::vector<platform::GridColumn>& columns, double scale) {
  int width = 0;
  for (platform::GridColumn& column : columns) {
    if (scale != 1.0) column.width = Scaled(column.width, scale);
    width += column.width;
  }
  return width;
}

// The client width that shows every column of `grid`: their widths, one pixel of rule each, the
// scroll bar, and `frame` pixels of the window's own.
inline int GridClientWidth(const platform::DBGrid& grid, double scale, int frame) {
  int width = 0;
  for (const platform::GridColumn& column : grid.Columns()) width += column.width;
  return width + grid.ColumnCount() + Scaled(16, scale) + frame;
}

}  // namespace kestal
