/*
 * Joins a grid, a data set, menus, filters and attached dialogs into a list window. Most commands
 * are passed on to commands_ and attachments_, while view_filter_ holds the current filter and
 * view marks. A change of view goes through ApplyFilter and then RunOnShow, which moves to the
 * first record and redraws the caption. The data set is held by pointer and must be given by
 * SetData before the view or record methods are called, since they dereference it unchecked.
 */
#include "app/kit/lists/data_list_window.h"

#include <QToolBar>
#include <algorithm>
#include <stdexcept>

#include "app/kit/controls/focus_keys.h"
#include "app/kit/controls/screen_scale.h"
#include "app/kit/reports/report_design.h"

namespace kestal {

platform::GridColumn Column(std::string field_name, int width, std::string title, bool centred) {
  platform::GridColumn column;
  column.field_name = std::move(field_name);
  column.title = std::move(title);
  column.width = width;
  if (centred) {
    column.alignment = platform::taCenter;
    column.title_alignment = platform::taCenter;
  }
  return column;
}

platform::GridColumn Aligned(platform::GridColumn column, platform::TAlignment alignment) {
  column.alignment = alignment;
  return column;
}

// Members are initialized in the order the class declares them, whatever the order written here.
// view_filter_ takes the filter item out of commands_, and commands_ takes the grid, so the
// declarations must keep grid_, commands_, view_filter_ in that order.
DataListWindow::DataListWindow(ApplicationContext& context, std::string_view form_name, std::string title)
    : platform::Form(form_name, platform::FormKind::kList),
      context_(context),
      title_(std::move(title)),
      grid_(new platform::DBGrid(this)),
      commands_(*this, *grid_,
                {.print = [this] { Print(); },
                 .exit = [this] { Close(); },
                 .find = [this] { ShowFind(); },
                 .filter = [this] { ShowFilter(); },
                 .refresh = [this] { Refresh(); }}),
      view_filter_(*commands_.FilterItem()),
      attachments_(*this, context_, source_, key_fields_, commands_) {
  SetCaption(title_);
  grid_->SetOptions({.editing = false, .row_select = true, .read_only = true});
  grid_->SetDataSource(&source_);
  grid_->OnDblClick = [this] { RunDefaultAction(); };
  grid_->OnKeyDown = [this](platform::KeyEvent& key) {
    const bool enter = IsPlainEnter(key);
    // Enter in an editable list commits the cell first and runs the module's action only if the
    // commit succeeds. That action takes precedence over the default one; with neither set, the
    // key is left unhandled for the grid.
    if (enter && editable_enter_) {
      key.handled = true;
      platform::RunHandler([this] {
        if (grid_->CommitEditor()) editable_enter_();
      });
    } else if (enter && default_action_) {
      key.handled = true;
      RunDefaultAction();
    }
  };
  ContentLayout()->addWidget(grid_);
  StatusBar();
  OnFirstShow.Add([this] {
    SizeForScreen();
    HideEmptyMenus();
  });
  // This also runs without a real showing, through RunOnShow after a view change, so a handler
  // added to OnShow must bear being repeated. It accepts a list that has no data yet or whose data
  // is closed.
  OnShow.Add([this] {
    if (data_ != nullptr && data_->Active()) data_->First();
    UpdateCaption();
  });
  OnClose.Add([this](platform::CloseAction&) { attachments_.CloseFollowers(); });
}

// The grid and the source are unhooked before the members are destroyed, so neither is left
// pointing at data that goes first.
DataListWindow::~DataListWindow() { DetachData(); }

void DataListWindow::SetData(platform::TDataSet& data) {
  data_ = &data;
  source_.SetDataSet(data_);
}

void DataListWindow::DetachData() {
  grid_->SetDataSource(nullptr);
  source_.SetDataSet(nullptr);
}

// ---- Commands.

void DataListWindow::PutFirstInRecords(const std::vector<QAction*>& commands) { commands_.PutFirstInRecords(commands); }

platform::MenuItem* DataListWindow::AddRecordsCommand(std::string_view caption, std::function<void()> handler,
                                                      std::string_view shortcut, bool tool_and_popup) {
  return commands_.AddRecordsCommand(caption, std::move(handler), shortcut, tool_and_popup);
}

platform::MenuItem* DataListWindow::AddFileCommand(std::string_view caption, std::function<void()> handler,
                                                   std::string_view popup) {
  // The rename happens only here, so a list without file commands of its own keeps the original
  // print caption.
  commands_.PrintItem()->SetCaption("&Print List...");
  return commands_.AddFileCommand(caption, std::move(handler), popup);
}

platform::MenuItem* DataListWindow::AddViewCommand(std::string_view caption, std::function<void()> handler,
                                                   std::string_view shortcut, bool popup) {
  return commands_.AddViewCommand(caption, std::move(handler), shortcut, popup);
}

void DataListWindow::BuildSortMenu(const std::vector<SortOrder>& orders, std::string_view initial,
                                   const std::function<void(const SortOrder&)>& choose) {
  commands_.BuildSortMenu(orders, initial, choose);
}

void DataListWindow::HideFind() { commands_.HideFind(); }

void DataListWindow::RunDefaultAction() {
  if (default_action_) default_action_();
}

void DataListWindow::Print() {
  // A print action replaces the report entirely, and a list with neither prints nothing.
  if (print_action_) {
    print_action_();
    return;
  }
  if (!report_) return;
  ReportDesign design = report_();
  const std::string mark = ViewMarkOn();
  // The mark goes into this copy of the design only: the title "Cheques" with the mark
  // "Outstanding" on prints as "Cheques (Outstanding)".
  if (!mark.empty()) design.title += " (" + mark + ")";
  PrintDesign(std::move(design));
}

// ---- Attached parts.

void DataListWindow::UseFilterDialog(std::string caption, std::function<void(FilterDialog&)> build) {
  attachments_.UseFilterDialog(std::move(caption), std::move(build));
}

void DataListWindow::UseSharedFilterDialog(std::function<FilterDialog&()> find_or_make) {
  attachments_.UseSharedFilterDialog(std::move(find_or_make));
}

FilterDialog* DataListWindow::MakeFilterDialog() { return attachments_.MakeFilterDialog(*this); }

void DataListWindow::ShowFilter() { attachments_.ShowFilter(*this); }

void DataListWindow::UseCallerFind(std::string form_name, std::function<CallerFindDialog&()> make,
                                   std::string key_field) {
  attachments_.UseCallerFind(std::move(form_name), std::move(make), std::move(key_field));
}

void DataListWindow::UseRegisteredFind(std::string form_name, std::string key_field) {
  attachments_.UseRegisteredFind(std::move(form_name), std::move(key_field));
}

void DataListWindow::ShowFind() { attachments_.ShowFind(); }

platform::MenuItem* DataListWindow::AddDrillDown(std::string_view caption, std::string form,
                                                 std::vector<DrillKey> keys) {
  return attachments_.AddDrillDown(caption, std::move(form), std::move(keys));
}

platform::MenuItem* DataListWindow::AddFollower(std::string_view caption, const SourceAccess& access,
                                                std::function<FollowerWindow&()> make) {
  return attachments_.AddFollower(caption, access, std::move(make));
}

void DataListWindow::EnableOnPopup(platform::MenuItem& item, std::function<bool(const platform::TDataSet& row)> when) {
  attachments_.EnableOnPopup(item, std::move(when));
}

DataListWindow::PhoneAndMail DataListWindow::AddPhoneAndMail(std::string name_field, std::string phone_field,
                                                             std::string mail_field) {
  return attachments_.AddPhoneAndMail(std::move(name_field), std::move(phone_field), std::move(mail_field));
}

// ---- The view.

platform::MenuItem* DataListWindow::AddViewMark(ViewMark mark) {
  platform::MenuItem* item = commands_.AddViewMarkItem(mark.caption, mark.shortcut);
  // The name is copied into the handler before the mark is moved away on the next line. Unticking
  // the item passes an empty name, which means that no mark is on.
  item->OnClick = [this, item, name = mark.name] { SetViewMark(item->Checked() ? name : std::string()); };
  view_filter_.AddMark(std::move(mark), *item);
  return item;
}

std::string DataListWindow::ViewMarkOn() const { return view_filter_.MarkOn(); }

void DataListWindow::SetViewMark(std::string_view name) {
  view_filter_.TickMark(name);
  platform::HourglassCursor hourglass;
  ApplyFilter();
  RunOnShow();
}

bool DataListWindow::FilterOn() const { return view_filter_.FilterOn(); }

void DataListWindow::SetFilterOn(const std::string& filter_text) {
  ApplyView(ListView{.filter_on = true, .filter_text = filter_text});
}

void DataListWindow::SetFilterOff() {
  ClearView();
  RunOnShow();
}

void DataListWindow::SetIndexAndRange(const ListView& view) {
  // An empty view passes, which lets ClearView and a plain text filter call this on a list that
  // has neither index nor range.
  if (!view.index.empty() || !view.range.empty()) throw std::logic_error("only a table list reads by index and range");
}

void DataListWindow::ApplyView(const ListView& view) {
  commands_.FilterItem()->setChecked(view.filter_on);
  SetIndexAndRange(view);
  view_filter_.SetView(view);
  ApplyFilter();
  // This comes last because the first record and the caption depend on the filter just applied.
  RunOnShow();
}

void DataListWindow::ApplyFilter() { view_filter_.Apply(*data_); }

// Unlike SetFilterOff, this does not run the OnShow handlers, so the caption and position stay as
// they were until something else does.
void DataListWindow::ClearView() {
  view_filter_.Reset();
  SetIndexAndRange({});
  ListViewFilter::Unfilter(*data_);
}

void DataListWindow::OpenFromCommand(bool existed, std::string_view opening_mark) {
  if (existed) {
    try {
      RefreshOnOpen();
    } catch (const std::exception&) {
      // An open that could not refresh shows what the list holds.
    }
  }
  // The dialog and the view are cleared before the opening mark is set; in the other order
  // ClearView would undo the mark's filter.
  attachments_.ResetFilterDialog();
  ClearView();
  if (!opening_mark.empty()) SetViewMark(opening_mark);
}

void DataListWindow::UpdateCaption() {
  const std::string marks = view_filter_.CaptionMarks();
  SetCaption(marks.empty() ? title_ : title_ + " (" + marks + ")");
}

// ---- Size and records.

void DataListWindow::SizeForScreen() {
  const double scale = context_.ScreenScale();
  if (grid_->ColumnCount() > 0) {
    FitColumns(*grid_, scale);
    // Never narrower than the tool bar: a command that does not fit would hide behind its "»".
    SetClientSize(
        QSize(std::max(GridClientWidth(*grid_, scale, 4, *ContentLayout()), ToolBar()->sizeHint().width()), height()));
  }
  // The height around the grid is kept and only the grid's share changes: a 600 high window with a
  // 500 high grid that needs 220 for its rows becomes 320.
  if (visible_rows_ > 0)
    SetClientSize(QSize(width(), height() - grid_->height() + grid_->HeightForRows(visible_rows_)));
  RememberClientSize();
}

void DataListWindow::SetColumns(std::vector<platform::GridColumn> columns) { grid_->SetColumns(std::move(columns)); }

// Call this after SetColumns, which would replace the flags set here. The grid as a whole becomes
// editable, so these flags alone protect the other columns; a field name matching no column leaves
// them all read-only.
void DataListWindow::SetEditableColumn(std::string_view field_name, std::function<void()> enter) {
  std::vector<platform::GridColumn> columns = grid_->Columns();
  for (platform::GridColumn& column : columns) column.read_only = column.field_name != field_name;
  grid_->SetColumns(std::move(columns));
  grid_->SetOptions({.editing = true, .always_show_editor = true, .row_select = false, .read_only = false});
  editable_enter_ = std::move(enter);
}

void DataListWindow::ShowRecord(const platform::Variant& key) {
  try {
    // The rows are read again first, so that a record just saved can be found among them.
    ReadAnew();
    data_->Locate(key_fields_, key, {});
  } catch (const std::exception&) {
    // Not finding the saved record (filtered out, say) leaves the list where it is.
  }
}

void DataListWindow::TakeArguments(const WindowArguments& arguments) {
  const platform::Variant key = arguments.Get(key_fields_);
  // Locate is tried only when a key was given. The position lasts until the OnShow handlers next
  // run, as they go back to the first record.
  if (key.IsNullOrEmpty() || !data_->Locate(key_fields_, key, {})) data_->First();
}

}  // namespace kestal
