// ListCommands: the commands of a list window, as its menus, tool bar and grid's pop-up menu
// show them. The menus are File ("&Print...", "E&xit"), Records (the kind's own commands, the
// module's extra records commands, "&Find..." with Ctrl+F) and View (the view marks,
// "&Filter...", "&Sort by", the module's view commands and drill-downs, "&Refresh" with F5); the
// tool bar and the pop-up menu repeat Find, Filter and Refresh. A menu left with nothing to show
// is hidden, and so is an empty "&Sort by"; a list without a filter dialog offers no "&Filter...".
#pragma once

#include <QMenu>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/form.h"
#include "platform/ui/menus.h"

class QAction;
class QWidget;

namespace kestal {

// One item of the "&Sort by" menu: its caption (a submenu first when given) and what it sorts
// by: the index a table list switches to (a query list names the line it puts in its SQL
// instead, query_list_window.h).
struct SortOrder {
  std::string caption;
  std::string index_name;
  std::string submenu;  // empty: the item sits in "&Sort by" itself
};

class ListCommands {
 public:
  // What the fixed commands run.
  struct Handlers {
    std::function<void()> print;
    std::function<void()> exit;
    std::function<void()> find;
    std::function<void()> filter;
    std::function<void()> refresh;
  };
  // Builds the menus and tool bar of `window`, and the pop-up menu of `grid`.
  ListCommands(platform::Form& window, QWidget& grid, const Handlers& handlers);

  // An extra records command, placed before "&Find..."; with `tool_and_popup` the tool bar and
  // the pop-up menu repeat it.
  platform::MenuItem* AddRecordsCommand(std::string_view caption, std::function<void()> handler,
                                        std::string_view shortcut, bool tool_and_popup);
  // An extra file command ("Print &Cheques..."), placed before "E&xit"; with a `popup` caption the
  // pop-up menu repeats it under that caption.
  platform::MenuItem* AddFileCommand(std::string_view caption, std::function<void()> handler,
                                     std::string_view popup = {});
  // The list report's item: "&Print..." unless renamed ("&Print List...").
  platform::MenuItem* PrintItem() const { return print_item_; }
  // An extra view command, placed before "&Refresh"; with `popup` the pop-up menu repeats it.
  platform::MenuItem* AddViewCommand(std::string_view caption, std::function<void()> handler, std::string_view shortcut,
                                     bool popup);
  // A checkable view item placed before "&Filter..." (a view mark's).
  platform::MenuItem* AddViewMarkItem(std::string_view caption, std::string_view shortcut);
  // Commands put before every other records command, in the menu, the tool bar and the pop-up.
  void PutFirstInRecords(const std::vector<QAction*>& commands);
  // The items of "&Sort by": choosing one runs `choose`; the one whose index_name is `initial`
  // is ticked.
  void BuildSortMenu(const std::vector<SortOrder>& orders, std::string_view initial,
                     const std::function<void(const SortOrder&)>& choose);
  // The sort item of that index (a query list: of that line).
  platform::MenuItem* SortItem(std::string_view index_name) const;
  // Find goes, and a menu left empty with it.
  void HideFind();
  void EnableFind(bool enabled);
  // Whether the list offers a filter (a filter dialog): "&Filter..." shows only then, from the
  // next HideEmptyMenus on.
  void OfferFilter(bool offered) { filter_offered_ = offered; }
  // Hides the menus that show nothing.
  void HideEmptyMenus();

  platform::MenuItem* FilterItem() const { return filter_item_; }
  platform::PopupMenu& Popup() const { return *popup_; }

 private:
  platform::Form& window_;
  QMenu* file_menu_ = nullptr;
  QAction* file_end_ = nullptr;  // the separator above "E&xit"
  platform::MenuItem* print_item_ = nullptr;
  QMenu* records_menu_ = nullptr;
  QMenu* view_menu_ = nullptr;
  QAction* find_action_ = nullptr;
  QAction* refresh_action_ = nullptr;
  QMenu* sort_menu_ = nullptr;
  platform::PopupMenu* popup_ = nullptr;
  platform::MenuItem* filter_item_ = nullptr;
  std::vector<std::pair<std::string, platform::MenuItem*>> sort_items_;
  bool filter_offered_ = false;
};

}  // namespace kestal
