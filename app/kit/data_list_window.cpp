/*
 * Runs a list window: a grid over a data set, with menus, tool bar and popup made in the
 * constructor and filled by later Add and Use calls. Which rows show depends on two separate
 * parts, the view_ taken by ApplyView and the mark ticked in marks_. ApplyFilter joins both into
 * the data set's filter, and the OnShow handlers then go to the first row and renew the caption.
 * SetData has to come before the filter calls, which use data_ without testing it. Filter, find
 * and follower windows are made when first asked for.
 */
#include "app/kit/data_list_window.h"

#include <QMenuBar>
#include <QToolBar>
#include <algorithm>
#include <stdexcept>

#include "app/kit/caller_find_dialog.h"
#include "app/kit/core/filter_text.h"
#include "app/kit/drill_down.h"
#include "app/kit/filter_dialog.h"
#include "app/kit/find_dialog.h"
#include "app/kit/follower_window.h"
#include "app/kit/outside_links.h"
#include "app/kit/report_design.h"
#include "app/kit/screen_scale.h"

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

DataListWindow::DataListWindow(ApplicationContext& context, std::string_view form_name, std::string title)
    : platform::Form(form_name, platform::FormKind::kList), context_(context), title_(std::move(title)) {
  SetCaption(title_);
  grid_ = new platform::DBGrid(this);
  grid_->SetOptions({.editing = false, .row_select = true, .read_only = true});
  grid_->SetDataSource(&source_);
  grid_->OnDblClick = [this] { RunDefaultAction(); };
  grid_->OnKeyDown = [this](platform::KeyEvent& key) {
    const bool enter = (key.key == Qt::Key_Return || key.key == Qt::Key_Enter) && key.modifiers == Qt::NoModifier;
    // The editable column's handler takes Enter ahead of the default action, and it runs only if
    // CommitEditor reports that the cell's value was taken.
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
  BuildMenus();
  StatusBar();
  // Sizing waits for the first show because columns, row count and commands are set after this
  // constructor has run, and the width depends on the columns and the tool bar.
  OnFirstShow.Add([this] {
    SizeForScreen();
    HideEmptyMenus();
  });
  OnShow.Add([this] {
    if (data_ != nullptr && data_->Active()) data_->First();
    UpdateCaption();
  });
  // Followers are held by QPointer, which turns null when a form is destroyed, so one that is
  // already gone is skipped.
  OnClose.Add([this](platform::CloseAction&) {
    for (const QPointer<platform::Form>& follower : followers_) {
      if (follower) follower->Close();
    }
  });
}

// The grid is a child widget, and Qt deletes children only after the members of this class,
// source_ among them, are destroyed. The links are therefore cut while both ends still exist.
DataListWindow::~DataListWindow() { DetachData(); }

// The caller keeps ownership: the list and its source hold the set by address.
void DataListWindow::SetData(platform::TDataSet& data) {
  data_ = &data;
  source_.SetDataSet(data_);
}

void DataListWindow::DetachData() {
  grid_->SetDataSource(nullptr);
  source_.SetDataSet(nullptr);
}

void DataListWindow::BuildMenus() {
  QMenuBar* bar = MenuBar();
  QMenu* file = platform::AddSubmenu(*bar, "&File");
  platform::AddMenuItem(*file, "&Print...", [this] { Print(); });
  platform::AddMenuItem(*file, "-");
  platform::AddMenuItem(*file, "E&xit", [this] { Close(); });
  records_menu_ = platform::AddSubmenu(*bar, "&Records");
  platform::MenuItem* find_item = platform::AddMenuItem(
      *records_menu_, "&Find...", [this] { ShowFind(); }, "Ctrl+F");
  // The menu items kept here are anchors for later insertions. Record commands go before Find,
  // view commands before Refresh and marks before Filter, so the View menu reads marks, Filter,
  // Sort by, commands, Refresh.
  find_action_ = find_item;
  view_menu_ = platform::AddSubmenu(*bar, "&View");
  filter_item_ = platform::AddMenuItem(*view_menu_, "&Filter...", [this] { ShowFilter(); });
  filter_item_->setCheckable(true);
  sort_menu_ = platform::AddSubmenu(*view_menu_, "&Sort by");
  platform::MenuItem* refresh_item = platform::AddMenuItem(
      *view_menu_, "&Refresh", [this] { Refresh(); }, "F5");
  refresh_action_ = refresh_item;

  QToolBar* tools = ToolBar();
  for (QAction* action :
       {static_cast<QAction*>(find_item), static_cast<QAction*>(filter_item_), static_cast<QAction*>(refresh_item)}) {
    tools->addAction(action);
  }
  popup_ = new platform::PopupMenu(grid_);
  popup_->addActions({find_item, refresh_item});
}

void DataListWindow::PutFirstInRecords(const std::vector<QAction*>& commands) {
  QList<QAction*> list(commands.begin(), commands.end());
  // Qt's insertActions appends when the action to insert before is null, so an empty menu or bar
  // needs no case of its own.
  auto first = [](QWidget& widget) { return widget.actions().isEmpty() ? nullptr : widget.actions().front(); };
  records_menu_->insertActions(first(*records_menu_), list);
  ToolBar()->insertActions(first(*ToolBar()), list);
  popup_->insertActions(first(*popup_), list);
}

platform::MenuItem* DataListWindow::AddRecordsCommand(std::string_view caption, std::function<void()> handler,
                                                      std::string_view shortcut, bool tool_and_popup) {
  auto* item = new platform::MenuItem(caption, records_menu_);
  item->OnClick = std::move(handler);
  if (!shortcut.empty()) item->SetShortCut(shortcut);
  records_menu_->insertAction(find_action_, item);
  if (tool_and_popup) {
    ToolBar()->addAction(item);
    popup_->addAction(item);
  }
  // A new command can be the first visible one in a Records menu that HideFind had left empty, so
  // the menus are judged again.
  HideEmptyMenus();
  return item;
}

platform::MenuItem* DataListWindow::AddViewCommand(std::string_view caption, std::function<void()> handler,
                                                   std::string_view shortcut, bool popup) {
  auto* item = new platform::MenuItem(caption, view_menu_);
  item->OnClick = std::move(handler);
  if (!shortcut.empty()) item->SetShortCut(shortcut);
  view_menu_->insertAction(refresh_action_, item);
  if (popup) popup_->addAction(item);
  return item;
}

DataListWindow::PhoneAndMail DataListWindow::AddPhoneAndMail(std::string name_field, std::string phone_field,
                                                             std::string mail_field) {
  // Gives an empty text when there is no current row, which disables both items on an empty list
  // instead of reading a field of no record.
  auto text = [this](const std::string& field) {
    const bool on_row = data_ != nullptr && data_->Active() && !data_->IsEmpty();
    return on_row ? data_->FieldByName(field).AsString() : std::string();
  };
  PhoneAndMail items{};
  items.phone = popup_->AddItem(
      "Phone", [this, text, name_field, phone_field] { DialPhone(context_, text(name_field), text(phone_field)); });
  items.mail = popup_->AddItem("E-Mail", [this, text, mail_field] { SendMail(context_, text(mail_field)); });
  // The items depend on the current row, so they are enabled or disabled each time the popup is
  // about to open.
  popup_->OnPopup = [text, items, phone_field, mail_field](bool&) {
    items.phone->setEnabled(!text(phone_field).empty());
    items.mail->setEnabled(!text(mail_field).empty());
  };
  return items;
}

platform::MenuItem* DataListWindow::AddDrillDown(std::string_view caption, std::string form,
                                                 std::vector<DrillKey> keys) {
  // Registration is looked up once, when the command is added, so the form has to be registered
  // before the list is built for the item to be enabled.
  const bool registered = WindowRegistered(context_, form);
  platform::MenuItem* item = AddViewCommand(
      caption,
      [this, form = std::move(form), keys = std::move(keys)] {
        if (data_ == nullptr || !data_->Active() || data_->IsEmpty()) return;
        std::vector<std::pair<std::string, platform::Variant>> values;
        // The value comes from this list's key.field and is handed over under key.key, so the two
        // windows may use different field names.
        for (const DrillKey& key : keys) values.emplace_back(key.key, data_->FieldByName(key.field).Value());
        OpenDrillDown(context_, form, values);
      },
      {}, true);
  item->setEnabled(registered);
  return item;
}

platform::MenuItem* DataListWindow::AddViewMark(ViewMark mark) {
  auto* item = new platform::MenuItem(mark.caption, view_menu_);
  item->SetChecked(false);
  if (!mark.shortcut.empty()) item->SetShortCut(mark.shortcut);
  view_menu_->insertAction(filter_item_, item);
  // The click has already toggled the tick when this runs, so a ticked item turns its mark on and
  // an unticked one clears the marks. The handler copies the name before the next line moves the
  // mark away.
  item->OnClick = [this, item, name = mark.name] { SetViewMark(item->Checked() ? name : std::string()); };
  marks_.emplace_back(std::move(mark), item);
  return item;
}

std::string DataListWindow::ViewMarkOn() const {
  for (const auto& [mark, item] : marks_) {
    if (item->Checked()) return mark.name;
  }
  return {};
}

void DataListWindow::SetViewMark(std::string_view name) {
  bool known = name.empty();
  // The name is checked before anything is changed, so an unknown mark throws and leaves ticks and
  // filter as they were.
  for (const auto& [mark, item] : marks_) known = known || mark.name == name;
  if (!known) throw std::logic_error("the list has no view mark '" + std::string(name) + "'");
  platform::HourglassCursor hourglass;
  // One pass ticks the named mark and unticks the others, which keeps the marks exclusive. An
  // empty name is the way to clear them.
  for (const auto& [mark, item] : marks_) item->SetChecked(mark.name == name);
  ApplyFilter();
  RunOnShow();
}

platform::MenuItem* DataListWindow::AddFollower(std::string_view caption, const SourceAccess& access,
                                                std::function<FollowerWindow&()> make) {
  // The handler keeps the slot's index and not a reference, since adding further followers may
  // move the elements of followers_.
  const size_t slot = followers_.size();
  followers_.emplace_back();
  return AddViewCommand(
      caption, [this, slot, access, make = std::move(make)] { OpenFollower(slot, access, make); }, {}, true);
}

void DataListWindow::OpenFollower(size_t slot, const SourceAccess& access,
                                  const std::function<FollowerWindow&()>& make) {
  // The row and its key are tested before the access right, so an empty list or a record without a
  // key ends quietly and no refusal is shown.
  if (data_ == nullptr || !data_->Active() || data_->IsEmpty()) return;
  if (!key_fields_.empty() && data_->FieldValues(key_fields_).IsNullOrEmpty()) return;
  if (!access.flag.empty() && !context_.HasAccess(access.flag, access.caption)) return;
  QPointer<platform::Form>& follower = followers_[slot];
  // A follower that still exists is shown again; make runs only for the first opening or after the
  // form was destroyed.
  if (follower.isNull()) follower = &make();
  follower->Show();
  // The list keeps the focus: the follower only shows what belongs to its row.
  activateWindow();
  raise();
}

void DataListWindow::HideFind() {
  find_action_->setVisible(false);
  HideEmptyMenus();
}

void DataListWindow::HideEmptyMenus() {
  auto shows_something = [](QMenu& menu) {
    for (QAction* action : menu.actions()) {
      if (action->isVisible() && !action->isSeparator()) return true;
    }
    return false;
  };
  // A list without a filter dialog offers no filter.
  filter_item_->setVisible(static_cast<bool>(build_filter_));
  // The order matters: Sort by sits inside View, so its own visibility must be settled before View
  // is searched for visible items.
  for (QMenu* menu : {sort_menu_, records_menu_, view_menu_}) menu->menuAction()->setVisible(shows_something(*menu));
}

void DataListWindow::RunDefaultAction() {
  if (default_action_) default_action_();
}

// Only stores the builder. The Filter item appears at the next HideEmptyMenus, at the latest on
// the first show, and build runs when the dialog is first made.
void DataListWindow::UseFilterDialog(std::string caption, std::function<void(FilterDialog&)> build) {
  filter_caption_ = std::move(caption);
  build_filter_ = std::move(build);
}

void DataListWindow::UseCallerFind(std::string form_name, std::function<CallerFindDialog&()> make,
                                   std::string key_field) {
  show_caller_find_ = [this, form_name = std::move(form_name), make = std::move(make),
                       key_field = std::move(key_field)] {
    // The dialog is looked up by form name at every find, so lists naming the same form share it.
    // That is why the caller and its locating function are set anew before each showing.
    auto* dialog = dynamic_cast<CallerFindDialog*>(platform::Application::Instance().FindForm(form_name));
    if (dialog == nullptr) dialog = &make();
    dialog->SetCaller(Name(), [this, key_field](const platform::Variant& key) {
      return data_ != nullptr && data_->Active() && data_->Locate(key_field, key, {});
    });
    dialog->ShowModal();
  };
}

void DataListWindow::UseRegisteredFind(std::string form_name, std::string key_field) {
  // Qt switches off the shortcut of a disabled action too, so Ctrl+F does nothing when the form is
  // not registered.
  find_action_->setEnabled(WindowRegistered(context_, form_name));
  UseCallerFind(
      form_name,
      [this, form_name]() -> CallerFindDialog& { return RegisteredWindowAs<CallerFindDialog>(context_, form_name); },
      std::move(key_field));
}

void DataListWindow::SizeForScreen() {
  const double scale = context_.ScreenScale();
  if (grid_->ColumnCount() > 0) {
    FitColumns(*grid_, scale);
    // Never narrower than the tool bar: a command that does not fit would hide behind its "»".
    SetClientSize(
        QSize(std::max(GridClientWidth(*grid_, scale, 4, *ContentLayout()), ToolBar()->sizeHint().width()), height()));
  }
  // Everything around the grid keeps its height and only the grid's share is replaced. A window
  // 400 high with a grid of 300, whose wanted rows take 200, becomes 400 - 300 + 200 = 300 high.
  if (visible_rows_ > 0)
    SetClientSize(QSize(width(), height() - grid_->height() + grid_->HeightForRows(visible_rows_)));
  RememberClientSize();
}

void DataListWindow::SetColumns(std::vector<platform::GridColumn> columns) { grid_->SetColumns(std::move(columns)); }

// Works on the columns the grid already has, so it must follow SetColumns; a later SetColumns
// would replace the read-only marks made here.
void DataListWindow::SetEditableColumn(std::string_view field_name, std::function<void()> enter) {
  std::vector<platform::GridColumn> columns = grid_->Columns();
  for (platform::GridColumn& column : columns) column.read_only = column.field_name != field_name;
  grid_->SetColumns(std::move(columns));
  grid_->SetOptions({.editing = true, .always_show_editor = true, .row_select = false, .read_only = false});
  editable_enter_ = std::move(enter);
}

void DataListWindow::BuildSortMenu(const std::vector<SortOrder>& orders, std::string_view initial,
                                   const std::function<void(const SortOrder&)>& choose) {
  // All the items share one radio group, also across submenus, so choosing an order in one submenu
  // unticks the order chosen in another.
  QActionGroup* group = platform::NewRadioGroup(this);
  std::vector<std::pair<std::string, QMenu*>> submenus;
  for (const SortOrder& order : orders) {
    QMenu* menu = sort_menu_;
    if (!order.submenu.empty()) {
      menu = nullptr;
      // Orders naming the same submenu are gathered under one menu, made where the first of them
      // occurs, even if others stand between them.
      for (auto& [caption, submenu] : submenus) {
        if (caption == order.submenu) menu = submenu;
      }
      if (menu == nullptr) {
        menu = platform::AddSubmenu(*sort_menu_, order.submenu);
        submenus.emplace_back(order.submenu, menu);
      }
    }
    platform::MenuItem* item = platform::AddMenuItem(*menu, order.caption);
    item->SetRadioGroup(group);
    item->OnClick = [choose, order] { choose(order); };
    // The initial order is only ticked here and choose is not called for it, so the caller must
    // have put that index in force itself.
    if (order.index_name == initial) item->SetChecked(true);
    sort_items_.emplace_back(order.index_name, item);
  }
  HideEmptyMenus();
}

platform::MenuItem* DataListWindow::SortItem(std::string_view index_name) const {
  for (const auto& [key, item] : sort_items_) {
    if (key == index_name) return item;
  }
  return nullptr;
}

void DataListWindow::ShowFilter() {
  if (FilterDialog* filter = MakeFilterDialog()) filter->ShowModal();
}

FilterDialog* DataListWindow::MakeFilterDialog() {
  // The dialog is made and built once and then reused, so its controls can keep their state
  // between showings. Without a builder the result is null, and ShowFilter does nothing.
  if (filter_ == nullptr && build_filter_) {
    filter_ = &platform::Application::Instance().CreateForm<FilterDialog>(*this, Name() + "Filter", filter_caption_);
    build_filter_(*filter_);
  }
  return filter_;
}

void DataListWindow::ShowFind() {
  // A find shared with other lists takes precedence over the list's own find dialog.
  if (show_caller_find_) {
    show_caller_find_();
    return;
  }
  if (find_ == nullptr && make_find_) find_ = &make_find_();
  if (find_ != nullptr) find_->ShowModal();
}

void DataListWindow::Print() {
  if (!report_) return;
  ReportDesign design = report_();
  // The printed title names the mark but not the filter: "Vouchers" with the mark "Outstanding"
  // prints as "Vouchers (Outstanding)".
  const std::string mark = ViewMarkOn();
  if (!mark.empty()) design.title += " (" + mark + ")";
  PrintDesign(std::move(design));
}

bool DataListWindow::FilterOn() const { return filter_item_->isChecked(); }

void DataListWindow::SetFilterOn(const std::string& filter_text) {
  ApplyView(ListView{.filter_on = true, .filter_text = filter_text});
}

// Clears the marks along with the filter. Applying an empty ListView instead removes the filter
// and leaves the ticked mark in force.
void DataListWindow::SetFilterOff() {
  ClearView();
  RunOnShow();
}

void DataListWindow::SetIndexAndRange(const ListView& view) {
  // An empty index and range must pass, because ClearView and plain filter views come through here
  // too.
  if (!view.index.empty() || !view.range.empty()) throw std::logic_error("only a table list reads by index and range");
}

void DataListWindow::InstallRecordTest(bool on) {
  if (on) {
    // The handler holds its own copy of the test, so a change to record_test_ takes effect only
    // when the view is applied again.
    data_->SetOnFilterRecord([test = record_test_](platform::TDataSet& row, bool& accept) {
      try {
        accept = test(row);
      } catch (const std::exception&) {
        // A row the test cannot judge stays listed.
      }
    });
  } else if (data_->OnFilterRecord()) {
    data_->SetOnFilterRecord(nullptr);
  }
}

void DataListWindow::ApplyView(const ListView& view) {
  filter_item_->setChecked(view.filter_on);
  SetIndexAndRange(view);
  // ApplyFilter reads view_, so the view has to be stored first. The marks are not touched, and a
  // ticked one goes on narrowing the new view.
  view_ = view;
  ApplyFilter();
  RunOnShow();
}

void DataListWindow::ApplyFilter() {
  std::string mark_term;
  for (const auto& [mark, item] : marks_) {
    if (item->Checked()) mark_term = mark.term;
  }
  // The record test belongs to the filter and not to the marks, so a mark alone never installs it.
  const bool test = view_.filter_on && static_cast<bool>(record_test_);
  std::string text;
  if (view_.filter_on) {
    text = JoinFilterTerms({view_.filter_text, mark_term});
  } else if (mark_term.size() >= 2) {
    // A mark alone stands without the parentheses of its term.
    text = mark_term.substr(1, mark_term.size() - 2);
  }
  const bool filtered = !text.empty() || test;
  // With nothing left to filter by, filtering goes off before the text is emptied. Filtering that
  // was off is turned on by the last line, once text and test are in place.
  if (!filtered) data_->SetFiltered(false);
  data_->SetFilterText(text);
  InstallRecordTest(test);
  data_->SetFiltered(filtered);
}

void DataListWindow::ClearView() {
  filter_item_->setChecked(false);
  for (const auto& [mark, item] : marks_) item->SetChecked(false);
  view_ = {};
  SetIndexAndRange({});
  // The old filter text stays in the data set but has no effect while filtering is off; the next
  // ApplyFilter overwrites it. The caller still has to refresh the caption.
  data_->SetFiltered(false);
  InstallRecordTest(false);
}

void DataListWindow::UpdateCaption() {
  std::string marks = ViewMarkOn();
  // A mark "Outstanding" together with a filter gives "Vouchers (Outstanding, Filtered)" for a
  // list titled "Vouchers".
  if (FilterOn()) marks += marks.empty() ? "Filtered" : ", Filtered";
  SetCaption(marks.empty() ? title_ : title_ + " (" + marks + ")");
}

void DataListWindow::ShowRecord(const platform::Variant& key) {
  try {
    // The set is read again first, so that a record just added or changed can be found. A failure
    // of this read is swallowed like one of Locate.
    ReadAnew();
    data_->Locate(key_fields_, key, {});
  } catch (const std::exception&) {
    // Not finding the saved record (filtered out, say) leaves the list where it is.
  }
}

void DataListWindow::TakeArguments(const WindowArguments& arguments) {
  const platform::Variant key = arguments.Get(key_fields_);
  // Without a key, or with one that is not among the listed rows, the list starts on its first
  // row.
  if (key.IsNullOrEmpty() || !data_->Locate(key_fields_, key, {})) data_->First();
}

}  // namespace kestal
