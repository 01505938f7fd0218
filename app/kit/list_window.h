// ListWindow: the window that lists the records of one table, and opens, filters, finds, sorts,
// deletes and prints them.
//
// Made once and kept: closing hides it, and the next opening shows it again (OpenWindow). Its
// caption is the list's title, followed by " (Filtered)" while its filter is on. Its grid is
// read-only and selects whole rows; Enter and a double-click run Edit. The menus are File
// ("&Print...", "E&xit"), Records ("&New", "&Edit", "&Delete", the module's extra records
// commands, "&Find..." with Ctrl+F) and View ("&Filter...", "&Sort by", "&Refresh" with F5); the
// tool bar and the grid's pop-up menu repeat the common ones.
//
// A module's list says what differs: its table (presented by its field list) and columns, its
// sort orders, the entry window it opens (by form name), the question and the checks of a
// delete and the lines that go with a deleted document, its filter, find and report, and what
// happens when it closes (a list of postable documents offers the posting, OfferPostingOnClose).
// Opened with arguments naming its key, it stands on that record (or on the first one).
//
// The first showing fits the columns to the screen (screen_scale.h): on a screen scaled other
// than 1 (pixels per inch / 96) each column's width is multiplied by the scale, no column is
// narrower than its title, and the client width is the sum of the widths + the number of
// columns + round(16 × scale) + 4, or what shows every column whole when that is more.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/dataset_events.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/window_registry.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/data_source.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/menus.h"

namespace kestal {

class EntryWindow;
class FilterDialog;
class FindDialog;
class PostingDialog;
struct ReportDesign;

// One item of the "&Sort by" menu: its caption (a submenu first when given) and the index it
// switches the table to.
struct SortOrder {
  std::string caption;
  std::string index_name;
  std::string submenu;  // empty: the item sits in "&Sort by" itself
};

// A grid column of a field: its title is the field's label unless one is given.
platform::GridColumn Column(std::string field_name, int width, std::string title = {}, bool centred = false);

class ListWindow : public platform::Form, public TakesArguments {
  Q_OBJECT

 public:
  // The listed company table `table_name`, with the fields `fields` presents (none: the table's
  // own), in the order of `index_name` (empty: its primary order); the window opens it with the
  // context's edit-error handler, and owns it.
  ListWindow(ApplicationContext& context, std::string_view form_name, std::string title, std::string_view table_name,
             const FieldList* fields = nullptr, std::string_view index_name = {});
  ~ListWindow() override;

  ApplicationContext& Context() const { return context_; }
  cairn::TCairnTable& Table() const { return *table_; }
  platform::TDataSource& Source() { return source_; }
  platform::DBGrid& Grid() const { return *grid_; }
  const std::string& Title() const { return title_; }
  DataSetEvents& TableEvents() { return *table_events_; }

  // ---- What the module says.
  void SetColumns(std::vector<platform::GridColumn> columns);
  // The sort orders; the first one with `initial` index, or the table's index when none matches.
  void SetSortOrders(std::vector<SortOrder> orders, std::string_view initial_index);
  // The rows the grid shows when the window is first shown (0: the window's own height); that
  // size is remembered.
  void SetVisibleRows(int rows) { visible_rows_ = rows; }
  // The fields that find a record again (the entry window's key): ";"-separated.
  void SetKeyFields(std::string fields) { key_fields_ = std::move(fields); }
  // The entry window New and Edit open, by its form name in the window registry.
  void SetEntryForm(std::string form) { entry_form_ = std::move(form); }
  // The lines of a deleted document: the rows of `table_name` whose `key_field` holds the deleted
  // record's key go once its own row is gone (a refused or failed delete leaves them).
  void DeleteLinesWith(std::string table_name, std::string key_field);
  // An extra records command ("&Copy", "&Post..."), placed before "&Find..."; with
  // `tool_and_popup` the tool bar and the grid's pop-up menu repeat it.
  platform::MenuItem* AddRecordsCommand(std::string_view caption, std::function<void()> handler,
                                        std::string_view shortcut = {}, bool tool_and_popup = false);
  // The filter dialog ("<form>Filter"), made on first use with `caption` and filled by `build`.
  void UseFilterDialog(std::string caption, std::function<void(FilterDialog&)> build);
  // The find dialog, of the module's class D (made on first use from this list).
  template <class D>
  void UseFindDialog() {
    make_find_ = [this]() -> FindDialog& { return platform::Application::Instance().CreateForm<D>(*this); };
  }
  // The list's report (reports as data): printed over the list's own view.
  void SetReport(std::function<ReportDesign()> report) { report_ = std::move(report); }

  // A list of postable documents: closing it makes the module's posting dialog (which counts the
  // unposted documents) and shows it when it counted any; when that posting ends with OK the list
  // is refreshed and `after_posting` runs (the follow-on posting offered the same way).
  void OfferPostingOnClose(std::function<PostingDialog&()> make_dialog, std::function<void()> after_posting = {});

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
  // The key fields among the arguments: the list stands on that record, else on the first.
  void TakeArguments(const WindowArguments& arguments) override;

  // The steps of opening the list from its command when it exists already (a list that refreshes
  // its table then says so here); errors are ignored by the caller.
  virtual void RefreshOnOpen() {}

  platform::MenuItem* FilterItem() const { return filter_item_; }
  platform::MenuItem* SortItem(std::string_view index_name) const;

 protected:
  // The module's entry window, made for one record: the one of SetEntryForm by default.
  virtual EntryWindow& MakeEntryWindow();
  // The delete question ("Delete JV '1001'?"); empty: deletes are not offered.
  virtual std::string DeleteQuestion() { return {}; }
  // The module's checks before a delete: raise the refusal ("Unable to delete ...").
  virtual void CheckDelete() {}

 private:
  void BuildMenus();
  // First show: the columns fitted to the screen, the client width from them, the height for the
  // visible rows.
  void SizeForScreen();
  void UpdateCaption();
  void BeforeDelete();
  void AfterDelete();

  ApplicationContext& context_;
  ReadTables read_;
  std::string title_;
  std::unique_ptr<cairn::TCairnTable> table_;
  platform::TDataSource source_;
  std::unique_ptr<DataSetEvents> table_events_;
  platform::DBGrid* grid_ = nullptr;
  std::string key_fields_;
  std::string entry_form_;
  std::string lines_table_, lines_key_field_;
  platform::Variant deleting_;  // the key of the record being deleted, whose lines go after it
  int visible_rows_ = 0;
  QMenu* records_menu_ = nullptr;
  QAction* find_action_ = nullptr;
  QMenu* sort_menu_ = nullptr;
  platform::PopupMenu* popup_ = nullptr;
  platform::MenuItem* filter_item_ = nullptr;
  std::vector<std::pair<SortOrder, platform::MenuItem*>> sort_items_;
  std::string filter_caption_;
  std::function<void(FilterDialog&)> build_filter_;
  std::function<FindDialog&()> make_find_;
  std::function<ReportDesign()> report_;
  FilterDialog* filter_ = nullptr;
  FindDialog* find_ = nullptr;
};

}  // namespace kestal
