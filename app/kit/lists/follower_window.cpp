/*
 * Links a read-only table to the list's data source as its master, so a move in the list changes
 * the rows here without any call from the list. Those data changes reach ShowCaption through
 * source_events_, which makes the caption again. The width is set once, at the first showing,
 * while the height is worked out at each showing from the row count given to SetColumns.
 */
#include "app/kit/lists/follower_window.h"

#include "app/kit/controls/screen_scale.h"
#include "app/kit/lists/data_list_window.h"

namespace kestal {

FollowerWindow::FollowerWindow(DataListWindow& list, std::string_view form_name, std::string_view table_name,
                               const FieldList* fields, std::string master_fields, std::string order)
    : platform::Form(form_name, platform::FormKind::kEntry),
      read_(list.Context()),
      table_(list.Context().NewTable(table_name)) {
  SetStaysOnTop();
  SetPosition(platform::FormPosition::kScreenTopRight);
  ApplicationContext& context = list.Context();
  ApplyFieldList(*table_, fields, context, read_);
  table_->SetReadOnly(true);
  table_->SetIndexFieldNames(order);
  table_->SetMasterSource(&list.Source());
  table_->SetMasterFields(std::move(master_fields));
  table_->Open();
  if (!context.Session().StrictChangeDetection()) table_->Refresh();
  source_.SetDataSet(table_.get());
  source_events_ = std::make_unique<DataSourceEvents>(source_);
  source_events_->DataChange.Add([this](platform::TField*) { ShowCaption(); });
  grid_ = new platform::DBGrid(this);
  grid_->SetOptions({.editing = false, .row_select = true, .read_only = true});
  grid_->SetDataSource(&source_);
  ContentLayout()->addWidget(grid_);
  OnFirstShow.Add([this, &context] {
    const double scale = context.ScreenScale();
    FitColumns(*grid_, scale);
    SetClientSize(QSize(GridClientWidth(*grid_, scale, 4, *ContentLayout()), height()));
  });
  OnShow.Add([this] { SizeForRows(); });
}

// The change handler goes first, so closing the table can't call back into a window being
// destroyed. The grid is a child widget that outlives the members, so it must let go of source_
// here.
FollowerWindow::~FollowerWindow() {
  source_events_->Clear();
  grid_->SetDataSource(nullptr);
  source_events_.reset();
  source_.SetDataSet(nullptr);
  table_->Close();
}

void FollowerWindow::SetColumns(std::vector<platform::GridColumn> columns, int rows) {
  grid_->SetColumns(std::move(columns));
  rows_ = rows;
}

void FollowerWindow::SetCaptionText(std::function<std::string()> caption) {
  caption_ = std::move(caption);
  ShowCaption();
}

void FollowerWindow::ShowCaption() {
  if (!caption_) return;
  try {
    SetCaption(caption_());
  } catch (const std::exception&) {
    // The list closing its rows (the program ending) leaves the caption as it was.
  }
}

void FollowerWindow::SizeForRows() {
  // Keeps the space around the grid and swaps only the grid's own height: a window 200 high with a
  // grid of 120 that needs 80 for its rows becomes 160.
  SetClientSize(QSize(width(), height() - grid_->height() + grid_->HeightForRows(rows_)));
}

}  // namespace kestal
