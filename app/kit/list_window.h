// ListWindow: the window that lists the records of one table, and opens, filters, finds, sorts,
// deletes and prints them.
//
// Made once and kept: closing hides it, and the next command shows it again (OpenCommand). Its
// caption is the list's title, followed by " (Filtered)" while its filter is on. Its grid is
// read-only and selects whole rows; Enter and a double-click run Edit. The menus are File
// ("&Print...", "E&xit"), Records ("&New", "&Edit", "&Delete", the module's extra records
// commands, "&Find..." with Ctrl+F) and View ("&Filter...", "&Sort by", "&Refresh" with F5); the
// tool bar and the grid's pop-up menu repeat the common ones.
//
// A module's list says what differs: its table and columns, its sort orders, how its entry
// window is made, the question and the checks of a delete, its filter, find and report, and what
// happens when it closes (a list of postable documents offers the posting: its own OnClose
// handler runs OfferPosting).
//
// On a screen scaled other than 1 (pixels per inch / 96), the first showing multiplies each
// column's width by the scale and sets the client width to the sum of the widths + the number
// of columns + round(16 × scale) + 4.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/application_context.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/data_source.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/menus.h"

namespace kestal {

class EntryWindow;
class FilterDialog;
class FindDialog;

// One item of the "&Sort by" menu: its caption (a submenu first when given) and the index it
// switches the table to.
struct SortOrder {
  std::string caption;
  std::string index_name;
  std::string submenu;  // empty: the item sits in "&Sort by" itself
};

class ListWindow : public platform::Form {
  Q_OBJECT

 public:
  // The table (ApplicationContext::NewTable) need not be open; the window opens it with the
  // context's edit-error handler, and owns it.
  ListWindow(ApplicationContext& context, std::string_view form_name, std::string title,
             std::unique_ptr<cairn::TCairnTable> table);
  ~ListWindow() override;

  ApplicationContext& Context() const { return context_; }
  cairn::TCairnTable& Table() const { return *table_; }
  platform::TDataSource& Source() { return source_; }
  platform::DBGrid& Grid() const { return *grid_; }
  const std::string& Title() const { return title_; }

  // ---- What the module says.
  void SetColumns(std::vector<platform::GridColumn> columns);
  // The sort orders; the first one with `initial` index, or the table's index when none matches.
  void SetSortOrders(std::vector<SortOrder> orders, std::string_view initial_index);
  // The rows the grid shows when the window is first shown (0: the window's own height); that
  // size is remembered.
  void SetVisibleRows(int rows) { visible_rows_ = rows; }
  // The fields that find a record again (the entry window's key): ";"-separated.
  void SetKeyFields(std::string fields) { key_fields_ = std::move(fields); }
  // An extra records command ("&Copy", "&Post..."), placed before "&Find...".
  platform::MenuItem* AddRecordsCommand(std::string_view caption, std::function<void()> handler,
                                        std::string_view shortcut = {});

  // ---- Commands (what the menus run).
  void New();
  void Edit();
  void Delete();
  void Refresh();
  void ShowFilter();
  void ShowFind();
  void Print();
  void SortBy(const SortOrder& order);

  // ---- The filter, as the filter dialog and the opening command switch it.
  bool FilterOn() const;
  void SetFilterOn(const std::string& filter_text);
  void SetFilterOff();

  // Positions the list on the record whose key fields hold `key` (errors ignored): after an
  // entry window saved it.
  void ShowRecord(const platform::Variant& key);

  // The steps of opening the list from its command when it exists already (a list that refreshes
  // its table then says so here); errors are ignored by the caller.
  virtual void RefreshOnOpen() {}

  platform::MenuItem* FilterItem() const { return filter_item_; }
  platform::MenuItem* SortItem(std::string_view index_name) const;

 protected:
  // The module's entry window, made for one record (owned by the application).
  virtual EntryWindow& MakeEntryWindow() = 0;
  // The delete question ("Delete JV '1001'?"); empty: deletes are not offered.
  virtual std::string DeleteQuestion() { return {}; }
  // The module's checks before a delete: raise the refusal ("Unable to delete ...").
  virtual void CheckDelete() {}
  // The module's filter and find dialogs (nullptr: none); made on first use.
  virtual FilterDialog* MakeFilterDialog() { return nullptr; }
  virtual FindDialog* MakeFindDialog() { return nullptr; }
  // Prints the list: the report form pattern, kestal::PrintList; nothing by default.
  virtual void PrintList() {}

 private:
  void BuildMenus();
  // First show: column widths times the screen scale, the client width from them, the height for
  // the visible rows.
  void SizeForScreen();
  void UpdateCaption();
  void BeforeDelete();

  ApplicationContext& context_;
  std::string title_;
  std::unique_ptr<cairn::TCairnTable> table_;
  platform::TDataSource source_;
  platform::DBGrid* grid_ = nullptr;
  std::string key_fields_;
  int visible_rows_ = 0;
  QMenu* records_menu_ = nullptr;
  QAction* find_action_ = nullptr;
  QMenu* sort_menu_ = nullptr;
  platform::MenuItem* filter_item_ = nullptr;
  std::vector<std::pair<SortOrder, platform::MenuItem*>> sort_items_;
  FilterDialog* filter_ = nullptr;
  FindDialog* find_ = nullptr;
};

}  // namespace kestal
