/*
 * Builds the menus, tool bar and pop-up menu of a list window and lets the list add its own
 * commands. Find, Filter, Refresh and the separator in File are remembered as anchors, and new
 * items are inserted before them, which keeps the standard items last in their group. The same
 * action is mostly shared by menu, tool bar and pop-up, so enabling or hiding it works in each
 * place at once. HideEmptyMenus runs again after changes that can empty or fill a menu.
 */
#include "app/kit/lists/list_commands.h"

#include <QActionGroup>
#include <QMenuBar>
#include <QToolBar>

namespace kestal {

namespace {

// A new item of `menu`, placed before `before`.
platform::MenuItem* InsertItem(QMenu& menu, QAction* before, std::string_view caption, std::string_view shortcut) {
  // The menu is the item's parent and frees it; insertAction only places it.
  auto* item = new platform::MenuItem(caption, &menu);
  if (!shortcut.empty()) item->SetShortCut(shortcut);
  menu.insertAction(before, item);
  return item;
}

}  // namespace

ListCommands::ListCommands(platform::Form& window, QWidget& grid, const Handlers& handlers) : window_(window) {
  QMenuBar* bar = window.MenuBar();
  file_menu_ = platform::AddSubmenu(*bar, "&File");
  print_item_ = platform::AddMenuItem(*file_menu_, "&Print...", handlers.print);
  file_end_ = file_menu_->addSeparator();
  platform::AddMenuItem(*file_menu_, "E&xit", handlers.exit);
  records_menu_ = platform::AddSubmenu(*bar, "&Records");
  platform::MenuItem* find_item = platform::AddMenuItem(*records_menu_, "&Find...", handlers.find, "Ctrl+F");
  find_action_ = find_item;
  view_menu_ = platform::AddSubmenu(*bar, "&View");
  filter_item_ = platform::AddMenuItem(*view_menu_, "&Filter...", handlers.filter);
  filter_item_->setCheckable(true);
  sort_menu_ = platform::AddSubmenu(*view_menu_, "&Sort by");
  platform::MenuItem* refresh_item = platform::AddMenuItem(*view_menu_, "&Refresh", handlers.refresh, "F5");
  refresh_action_ = refresh_item;

  QToolBar* tools = window.ToolBar();
  for (QAction* action :
       {static_cast<QAction*>(find_item), static_cast<QAction*>(filter_item_), static_cast<QAction*>(refresh_item)}) {
    tools->addAction(action);
  }
  popup_ = new platform::PopupMenu(&grid);
  popup_->addActions({find_item, refresh_item});
}

// Each place has its own first action, and an empty one gives nullptr, which makes Qt append. New
// and Edit put before a lone Find read New, Edit, Find, with the given order kept.
void ListCommands::PutFirstInRecords(const std::vector<QAction*>& commands) {
  QList<QAction*> list(commands.begin(), commands.end());
  auto first = [](QWidget& widget) { return widget.actions().isEmpty() ? nullptr : widget.actions().front(); };
  records_menu_->insertActions(first(*records_menu_), list);
  window_.ToolBar()->insertActions(first(*window_.ToolBar()), list);
  popup_->insertActions(first(*popup_), list);
}

// The item goes before Find in the Records menu but to the end of the tool bar and pop-up. Adding
// A and then B gives A, B, Find in the menu.
platform::MenuItem* ListCommands::AddRecordsCommand(std::string_view caption, std::function<void()> handler,
                                                    std::string_view shortcut, bool tool_and_popup) {
  platform::MenuItem* item = InsertItem(*records_menu_, find_action_, caption, shortcut);
  item->OnClick = std::move(handler);
  if (tool_and_popup) {
    window_.ToolBar()->addAction(item);
    popup_->addAction(item);
  }
  // Records may have been hidden for want of visible items, and this one brings it back.
  HideEmptyMenus();
  return item;
}

platform::MenuItem* ListCommands::AddFileCommand(std::string_view caption, std::function<void()> handler,
                                                 std::string_view popup) {
  platform::MenuItem* item = InsertItem(*file_menu_, file_end_, caption, {});
  // Copied here and moved only into the pop-up's item, because both need the handler.
  item->OnClick = handler;
  if (!popup.empty()) {
    // A second item is needed as its caption differs. Disabling the returned item therefore leaves
    // this one enabled.
    auto* repeated = new platform::MenuItem(popup, popup_);
    repeated->OnClick = std::move(handler);
    popup_->addAction(repeated);
  }
  return item;
}

platform::MenuItem* ListCommands::AddViewCommand(std::string_view caption, std::function<void()> handler,
                                                 std::string_view shortcut, bool popup) {
  platform::MenuItem* item = InsertItem(*view_menu_, refresh_action_, caption, shortcut);
  item->OnClick = std::move(handler);
  if (popup) popup_->addAction(item);
  return item;
}

platform::MenuItem* ListCommands::AddViewMarkItem(std::string_view caption, std::string_view shortcut) {
  // Marks stand above Filter, in the order they are added. No handler is set here, so the caller
  // has to give the returned item its work.
  platform::MenuItem* item = InsertItem(*view_menu_, filter_item_, caption, shortcut);
  item->SetChecked(false);
  return item;
}

void ListCommands::HideFind() {
  find_action_->setVisible(false);
  HideEmptyMenus();
}

void ListCommands::EnableFind(bool enabled) { find_action_->setEnabled(enabled); }

void ListCommands::HideEmptyMenus() {
  auto shows_something = [](QMenu& menu) {
    for (QAction* action : menu.actions()) {
      if (action->isVisible() && !action->isSeparator()) return true;
    }
    return false;
  };
  // A list without a filter dialog offers no filter.
  filter_item_->setVisible(filter_offered_);
  // Sort comes before View because its submenu entry is itself one of View's actions. Separators
  // alone do not keep a menu visible.
  for (QMenu* menu : {sort_menu_, records_menu_, view_menu_}) menu->menuAction()->setVisible(shows_something(*menu));
}

void ListCommands::BuildSortMenu(const std::vector<SortOrder>& orders, std::string_view initial,
                                 const std::function<void(const SortOrder&)>& choose) {
  // One group spans the submenus too, so choosing an order in one of them unchecks the order
  // chosen in another.
  QActionGroup* group = platform::NewRadioGroup(&window_);
  std::vector<std::pair<std::string, QMenu*>> submenus;
  for (const SortOrder& order : orders) {
    QMenu* menu = sort_menu_;
    if (!order.submenu.empty()) {
      menu = nullptr;
      // Orders naming the same submenu share it, even when they are not neighbours: "", "Date", ""
      // and "Date" give two direct items and one Date submenu with two.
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
    // The order and the function are copied, as the caller's may be gone when the item is clicked.
    item->OnClick = [choose, order] { choose(order); };
    if (order.index_name == initial) item->SetChecked(true);
    sort_items_.emplace_back(order.index_name, item);
  }
  HideEmptyMenus();
}

// Gives the first item built for the index name, or nullptr for a name no order had, so callers
// must check.
platform::MenuItem* ListCommands::SortItem(std::string_view index_name) const {
  for (const auto& [key, item] : sort_items_) {
    if (key == index_name) return item;
  }
  return nullptr;
}

}  // namespace kestal
