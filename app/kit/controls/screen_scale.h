// The one screen-scale rule: sizes are designed at 96 pixels per inch and multiplied by the
// screen's scale (pixels per inch / 96), rounded to the nearest pixel, when that scale is not 1.
//
// A grid's columns are scaled one by one, and a column is never narrower than its whole title
// (the designed widths assume a smaller font than the screen's). A column designed without a
// width takes its field's display width (the field list's, else the field's own). The window
// around a grid is as wide as the designed rule gives (the scaled columns, a pixel of rule per
// column, the scaled width of the scroll bar (16) and its frame), or as the grid needs to show
// every column without scrolling sideways when that is more.
#pragma once

#include <cmath>

#include "platform/ui/db_grid.h"
#include "platform/ui/string_grid.h"

class QLayout;

namespace kestal {

inline int Scaled(double pixels, double scale) { return static_cast<int>(std::lround(pixels * scale)); }

// Scales the columns of `grid` (when `scale` is not 1) and widens each to its whole title, and a
// date column to the widest date of its format.
void FitColumns(platform::DBGrid& grid, double scale);

// The client width that shows every column of `grid` in a window whose contents `around` lays
// out: the designed rule with `frame` pixels of the window's own, or the grid's need and the
// layout's margins when that is more.
int GridClientWidth(const platform::DBGrid& grid, double scale, int frame, const QLayout& around);

// The same for a grid of texts the window fills itself: its columns and row height scaled, each
// column widened to its title and its texts; the window around it by the same rule.
void FitColumns(platform::StringGrid& grid, double scale);
int GridClientWidth(const platform::StringGrid& grid, double scale, int frame, const QLayout& around);

}  // namespace kestal
