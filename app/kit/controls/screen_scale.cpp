#include "app/kit/controls/screen_scale.h"

#include <QFontMetrics>
#include <QLayout>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/dataset/field_classes.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/date_text.h"
#include "platform/ui/qt_text.h"

namespace kestal {
namespace {

// The designed rule, or what the grid needs inside the layout's margins when that is more.
int ClientWidth(int column_widths, int columns, double scale, int frame, int needed, const QLayout& around) {
  const int designed = column_widths + columns + Scaled(16, scale) + frame;
  const QMargins margins = around.contentsMargins();
  return std::max(designed, needed + margins.left() + margins.right());
}

// What a date column needs to show any date whole in its field's format: month and day names
// differ in width (a week of each month gives every day name), digits do not. 0 for other columns.
int WidestDateWidth(const platform::DBGrid& grid, int column) {
  const auto* field = dynamic_cast<const platform::TDateTimeField*>(grid.ColumnField(column));
  if (field == nullptr || field->DataType() != platform::ftDate) return 0;
  const std::string format = field->DisplayFormat().empty() ? "ddddd" : field->DisplayFormat();
  const QFontMetrics metrics = grid.fontMetrics();
  int widest = 0;
  for (int month = 1; month <= 12; ++month) {
    for (int day = 22; day <= 28; ++day) {
      const std::string text = platform::FormatDateTime(format, platform::EncodeDate(2000, month, day));
      widest = std::max(widest, metrics.horizontalAdvance(platform::ToQt(text)));
    }
  }
  return widest + 8;  // the cell's margins, as a title's
}

}  // namespace

void FitColumns(platform::DBGrid& grid, double scale) {
  std::vector<platform::GridColumn> columns = grid.Columns();
  bool changed = false;
  for (size_t i = 0; i < columns.size(); ++i) {
    platform::GridColumn& column = columns[i];
    int width = scale != 1.0 ? Scaled(column.width, scale) : column.width;
    width = std::max({width, grid.TitleWidth(static_cast<int>(i)), WidestDateWidth(grid, static_cast<int>(i))});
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
