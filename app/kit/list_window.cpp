/*
 * Shows one table in a read-only grid and runs the commands on its rows. The constructor opens the
 * table and builds the menus, which AddRecordsCommand and SetSortOrders later extend. Entry
 * windows receive only a key and report a save through OnSaved, which leads back to ShowRecord.
 * Deleting passes through the table's BeforeDelete and AfterDelete events, which hand the key of
 * dependent lines along in deleting_. The check mark of the filter item is the filter's state, and
 * the show handlers renew the caption from it.
 */
#include "app/kit/list_window.h"

#include <QMenuBar>
#include <QToolBar>

#include "app/kit/entry_window.h"
#include "app/kit/filter_dialog.h"
#include "app/kit/find_dialog.h"
#include "app/kit/posting_dialog.h"
#include "app/kit/report_design.h"
#include "app/kit/screen_scale.h"
#include "platform/os/abort.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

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

ListWindow::ListWindow(ApplicationContext& context, std::string_view form_name, std::string title,
                       std::string_view table_name, const FieldList* fields, std::string_view index_name)
    : platform::Form(form_name, platform::FormKind::kList),
      context_(context),
      read_(context),
      title_(std::move(title)),
      table_(context.NewTable(table_name)) {
  SetCaption(title_);
  // Field presentation, index and events are all in place before Open, so the grid, connected
  // afterwards, never shows the table half set up.
  ApplyFieldList(*table_, fields, context_, read_);
  if (!index_name.empty()) table_->SetIndexName(index_name);
  context_.AttachEditError(*table_, true);
  table_events_ = std::make_unique<DataSetEvents>(*table_);
  table_events_->BeforeDelete.Add([this](platform::TDataSet&) { BeforeDelete(); });
  table_events_->AfterDelete.Add([this](platform::TDataSet&) { AfterDelete(); });
  table_->Open();
  source_.SetDataSet(table_.get());
  grid_ = new platform::DBGrid(this);
  grid_->SetOptions({.editing = false, .row_select = true, .read_only = true});
  grid_->SetDataSource(&source_);
  grid_->OnDblClick = [this] { Edit(); };
  grid_->OnKeyDown = [this](platform::KeyEvent& key) {
    // Only a plain Enter opens the record; with a modifier held the key stays with the grid.
    // Marking it handled keeps the grid from acting on it too.
    if ((key.key == Qt::Key_Return || key.key == Qt::Key_Enter) && key.modifiers == Qt::NoModifier) {
      key.handled = true;
      Edit();
    }
  };
  ContentLayout()->addWidget(grid_);
  BuildMenus();
  StatusBar();
  OnFirstShow.Add([this] { SizeForScreen(); });
  // This handler also runs through RunOnShow when the filter is switched, which is how the list
  // returns to its first row and gets its new caption.
  OnShow.Add([this] {
    if (table_->Active()) table_->First();
    UpdateCaption();
  });
}

ListWindow::~ListWindow() {
  // The event handlers capture this window, so they go first; then grid and source let go of the
  // table before it closes, and nothing is called back during the teardown.
  table_events_->Clear();
  table_events_.reset();
  grid_->SetDataSource(nullptr);
  source_.SetDataSet(nullptr);
  table_->Close();
}

void ListWindow::BuildMenus() {
  QMenuBar* bar = MenuBar();
  QMenu* file = platform::AddSubmenu(*bar, "&File");
  platform::AddMenuItem(*file, "&Print...", [this] { Print(); });
  platform::AddMenuItem(*file, "-");
  platform::AddMenuItem(*file, "E&xit", [this] { Close(); });
  records_menu_ = platform::AddSubmenu(*bar, "&Records");
  platform::MenuItem* new_item = platform::AddMenuItem(*records_menu_, "&New", [this] { New(); });
  platform::MenuItem* edit_item = platform::AddMenuItem(*records_menu_, "&Edit", [this] { Edit(); });
  platform::MenuItem* delete_item = platform::AddMenuItem(*records_menu_, "&Delete", [this] { Delete(); });
  platform::MenuItem* find_item = platform::AddMenuItem(
      *records_menu_, "&Find...", [this] { ShowFind(); }, "Ctrl+F");
  find_action_ = find_item;
  QMenu* view = platform::AddSubmenu(*bar, "&View");
  filter_item_ = platform::AddMenuItem(*view, "&Filter...", [this] { ShowFilter(); });
  filter_item_->setCheckable(true);
  sort_menu_ = platform::AddSubmenu(*view, "&Sort by");
  platform::MenuItem* refresh_item = platform::AddMenuItem(
      *view, "&Refresh", [this] { Refresh(); }, "F5");

  QToolBar* tools = ToolBar();
  for (QAction* action :
       {static_cast<QAction*>(new_item), static_cast<QAction*>(edit_item), static_cast<QAction*>(delete_item),
        static_cast<QAction*>(find_item), static_cast<QAction*>(filter_item_), static_cast<QAction*>(refresh_item)}) {
    tools->addAction(action);
  }
  popup_ = new platform::PopupMenu(grid_);
  popup_->addActions({new_item, edit_item, delete_item, find_item, refresh_item});
}

platform::MenuItem* ListWindow::AddRecordsCommand(std::string_view caption, std::function<void()> handler,
                                                  std::string_view shortcut, bool tool_and_popup) {
  auto* item = new platform::MenuItem(caption, records_menu_);
  item->OnClick = std::move(handler);
  if (!shortcut.empty()) item->SetShortCut(shortcut);
  // Added commands go in front of Find, so they stand after Delete in the order they were added.
  // On the toolbar and in the popup they go to the end.
  records_menu_->insertAction(find_action_, item);
  if (tool_and_popup) {
    ToolBar()->addAction(item);
    popup_->addAction(item);
  }
  return item;
}

// Only stores the recipe. ShowFilter uses it when it first makes the dialog, so a call after that
// has no effect on the existing one.
void ListWindow::UseFilterDialog(std::string caption, std::function<void(FilterDialog&)> build) {
  filter_caption_ = std::move(caption);
  build_filter_ = std::move(build);
}

// The key field is read from the list's own table. The lines table must have that key as the first
// field of the index it opens with, since AfterDelete sets a range on it.
void ListWindow::DeleteLinesWith(std::string table_name, std::string key_field) {
  lines_table_ = std::move(table_name);
  lines_key_field_ = std::move(key_field);
}

// The width is set first, because the second step keeps the width it finds. The height changes by
// the difference of the grid alone: a window 500 high with a grid of 400 whose rows need 300
// becomes 400 high. A visible_rows_ of 0 leaves the height as it is.
void ListWindow::SizeForScreen() {
  const double scale = context_.ScreenScale();
  if (grid_->ColumnCount() > 0) {
    FitColumns(*grid_, scale);
    SetClientSize(QSize(GridClientWidth(*grid_, scale, 4, *ContentLayout()), height()));
  }
  if (visible_rows_ > 0)
    SetClientSize(QSize(width(), height() - grid_->height() + grid_->HeightForRows(visible_rows_)));
  RememberClientSize();
}

void ListWindow::OfferPostingOnClose(std::function<PostingDialog&()> make_dialog, std::function<void()> after_posting) {
  OnClose.Add(
      [this, make_dialog = std::move(make_dialog), after_posting = std::move(after_posting)](platform::CloseAction&) {
        // Any answer but OK leaves the list as it is. After posting, the list is refreshed first,
        // so after_posting finds the current rows.
        if (OfferPosting(make_dialog()) != platform::mrOk) return;
        Refresh();
        if (after_posting) after_posting();
      });
}

void ListWindow::SetColumns(std::vector<platform::GridColumn> columns) { grid_->SetColumns(std::move(columns)); }

void ListWindow::SetSortOrders(std::vector<SortOrder> orders, std::string_view initial_index) {
  QActionGroup* group = platform::NewRadioGroup(this);
  std::vector<std::pair<std::string, QMenu*>> submenus;
  for (SortOrder& order : orders) {
    QMenu* menu = sort_menu_;
    if (!order.submenu.empty()) {
      menu = nullptr;
      // Orders naming the same submenu share one, made when the first of them comes up. Orders
      // with submenus "", "Date", "Date" give one item directly under Sort by and one Date submenu
      // with two items.
      for (auto& [caption, submenu] : submenus) {
        if (caption == order.submenu) menu = submenu;
      }
      if (menu == nullptr) {
        menu = platform::AddSubmenu(*sort_menu_, order.submenu);
        submenus.emplace_back(order.submenu, menu);
      }
    }
    // The click handler keeps its own copy, because the order itself is moved into sort_items_ at
    // the end of this pass.
    SortOrder copy = order;
    platform::MenuItem* item = platform::AddMenuItem(*menu, order.caption);
    item->SetRadioGroup(group);
    item->OnClick = [this, copy] { SortBy(copy); };
    if (order.index_name == initial_index) item->SetChecked(true);
    sort_items_.emplace_back(std::move(order), item);
  }
  // Skipped when the table already has the index, which spares a needless switch. An initial index
  // that matches no order is still set, but no item is checked.
  if (table_->IndexName() != initial_index) {
    platform::HourglassCursor hourglass;
    table_->SetIndexName(initial_index);
  }
}

platform::MenuItem* ListWindow::SortItem(std::string_view index_name) const {
  for (const auto& [order, item] : sort_items_) {
    if (order.index_name == index_name) return item;
  }
  return nullptr;
}

void ListWindow::SortBy(const SortOrder& order) {
  platform::HourglassCursor hourglass;
  table_->SetIndexName(order.index_name);
  // Sets the mark here as well, so that it is right when code calls SortBy without a click on the
  // menu.
  if (platform::MenuItem* item = SortItem(order.index_name)) item->SetChecked(true);
  table_->First();
}

// The default makes the window named by entry_form_; a list can override it. The qualified name is
// needed because this method hides the free function of the same name.
EntryWindow& ListWindow::MakeEntryWindow() { return kestal::MakeEntryWindow(context_, entry_form_); }

void ListWindow::New() {
  EntryWindow& entry = MakeEntryWindow();
  // Connected before the window is shown, so even the first save brings the list to the new
  // record.
  entry.OnSaved.Add([this](const platform::Variant& key) { ShowRecord(key); });
  entry.Insert();
  entry.Show();
}

void ListWindow::Edit() {
  // With no row there is no key to edit, so Edit, a double click and Enter all start a new record
  // on an empty list.
  if (!table_->Active() || table_->IsEmpty()) {
    New();
    return;
  }
  platform::Variant key = table_->FieldValues(key_fields_);
  EntryWindow& entry = MakeEntryWindow();
  entry.OnSaved.Add([this](const platform::Variant& saved) { ShowRecord(saved); });
  entry.LocateKey(key);
  entry.Show();
}

void ListWindow::BeforeDelete() {
  // Cleared at the start, so that a delete refused by the question or by CheckDelete leaves no key
  // behind from an earlier one.
  deleting_ = {};
  const std::string question = DeleteQuestion();
  if (!question.empty() && platform::MessageBox(question, platform::MessageIcon::kConfirmation,
                                                platform::MessageButtons::kOkCancel) != platform::mrOk) {
    platform::Abort();
  }
  CheckDelete();
  // The key is taken while the row still exists; in AfterDelete the table already stands on
  // another row.
  if (!lines_table_.empty()) deleting_ = table_->FieldByName(lines_key_field_).Value();
}

void ListWindow::AfterDelete() {
  // Copied and cleared before any line is deleted, so a failure below cannot leave the key set for
  // the next delete.
  const platform::Variant key = deleting_;
  deleting_ = {};
  if (lines_table_.empty() || key.IsNullOrEmpty()) return;
  std::unique_ptr<cairn::TCairnTable> lines = context_.NewTable(lines_table_);
  lines->Open();
  lines->SetRange({key}, {key});
  while (!lines->IsEmpty()) {
    lines->First();
    lines->Delete();
  }
  lines->FlushBuffers();
}

void ListWindow::Delete() {
  if (!table_->Active() || table_->IsEmpty()) return;
  // The question, the checks and the removal of the lines all run inside this call through the
  // table's events. A refusal leaves by an exception, so the flush below is not reached.
  table_->Delete();
  table_->FlushBuffers();
}

void ListWindow::Refresh() { table_->Refresh(); }

void ListWindow::ShowFilter() {
  if (filter_ == nullptr && build_filter_) {
    // Made once and kept, so the selections last from one showing to the next. A list named
    // frmVouchers names its dialog frmVouchersFilter.
    filter_ = &platform::Application::Instance().CreateForm<FilterDialog>(*this, Name() + "Filter", filter_caption_);
    build_filter_(*filter_);
  }
  if (filter_ != nullptr) filter_->ShowModal();
}

void ListWindow::ShowFind() {
  if (find_ == nullptr && make_find_) find_ = &make_find_();
  if (find_ != nullptr) find_->ShowModal();
}

void ListWindow::Print() {
  if (report_) PrintList(context_, *table_, report_());
}

bool ListWindow::FilterOn() const { return filter_item_->isChecked(); }

void ListWindow::SetFilterOn(const std::string& filter_text) {
  // The check mark comes before RunOnShow, because UpdateCaption reads it through FilterOn.
  filter_item_->setChecked(true);
  table_->SetFilterText(filter_text);
  table_->SetFiltered(true);
  RunOnShow();
}

void ListWindow::SetFilterOff() {
  filter_item_->setChecked(false);
  // The filter text stays in the table but no longer applies; the next SetFilterOn replaces it.
  table_->SetFiltered(false);
  RunOnShow();
}

// Built from title_ each time, so the suffix is never added twice.
void ListWindow::UpdateCaption() { SetCaption(FilterOn() ? title_ + " (Filtered)" : title_); }

void ListWindow::ShowRecord(const platform::Variant& key) {
  try {
    // The refresh comes first, so that a record just inserted by the entry window can be found.
    table_->Refresh();
    table_->Locate(key_fields_, key, {});
  } catch (const std::exception&) {
    // Not finding the saved record (filtered out, say) leaves the list where it is.
  }
}

void ListWindow::TakeArguments(const WindowArguments& arguments) {
  const platform::Variant key = arguments.Get(key_fields_);
  // Without a key, or with one the list does not contain, the list opens on its first row.
  if (key.IsNullOrEmpty() || !table_->Locate(key_fields_, key, {})) table_->First();
}

}  // namespace kestal
