// FollowerWindow: a small window beside a list that shows the rows of another table belonging to
// the row the list stands on (the cheques that paid the current invoice), and follows the list as
// it moves.
//
// The list opens it through a command of its own (DataListWindow::AddFollower): while the list
// stands on a row and after the command's access check, the window is made (or, while it is open,
// found again) and shown, and the focus goes back to the list. It stays on top of the program's
// other windows, in the screen's top-right corner, its frame with only a close button. Its table
// is read-only, in the order of `order`, and kept to the list's row by the master fields (the same
// names in both tables); its grid is read-only and shows `rows` rows at every showing, its
// columns fitted to the screen (screen_scale.h). Its caption is the module's text, made again
// whenever its rows change with the list's row. Closing frees it; closing the list closes it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/dataset_events.h"
#include "app/kit/core/field_formats.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/data_source.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace kestal {

class DataListWindow;

class FollowerWindow : public platform::Form {
  Q_OBJECT

 public:
  // The rows of the company table `table_name` (presented by `fields`) whose `master_fields` hold
  // the values of the same fields of the list's current row, in `order` (index fields, the master
  // fields first).
  FollowerWindow(DataListWindow& list, std::string_view form_name, std::string_view table_name, const FieldList* fields,
                 std::string master_fields, std::string order);
  ~FollowerWindow() override;

  cairn::TCairnTable& Table() const { return *table_; }
  platform::DBGrid& Grid() const { return *grid_; }

  // ---- What the module says.
  // The grid's columns, and the rows it shows at every showing.
  void SetColumns(std::vector<platform::GridColumn> columns, int rows);
  // The caption, made again whenever the rows change.
  void SetCaptionText(std::function<std::string()> caption);

 private:
  void SizeForRows();
  void ShowCaption();

  ReadTables read_;
  std::unique_ptr<cairn::TCairnTable> table_;
  platform::TDataSource source_;
  std::unique_ptr<DataSourceEvents> source_events_;
  platform::DBGrid* grid_ = nullptr;
  int rows_ = 3;
  std::function<std::string()> caption_;
};

}  // namespace kestal
