// DataListWindow: what every list window shares, whatever its rows come from: a company table
// (ListWindow, list_window.h) or a query (QueryListWindow, query_list_window.h).
//
// Made once and kept: closing hides it, and the next opening shows it again (OpenWindow). Its
// caption is the list's title, followed by " (Filtered)" while its Filter item is ticked, or by
// " (<mark>)" and " (<mark>, Filtered)" while one of its view marks is. Its grid
// is read-only and selects whole rows; Enter and a double-click run the list's default action
// (the table list's Edit unless the module names another, as a history list names its Source).
// A list may go without Find, and a list without a filter dialog offers no "&Filter...".
//
// Its parts: the commands of its menus, tool bar and pop-up menu (ListCommands,
// list_commands.h); its view, the filter, the view marks and the record test (ListViewFilter,
// list_view_filter.h); and the windows attached to its rows, the filter and find dialogs,
// drill-downs, followers, phone and mail (ListAttachments, list_attachments.h). The window keeps
// the names modules call and hands each call to its part. Switching the filter off unticks the
// Filter item, reads every row again and puts the list's own index back. Ticking or unticking a
// view mark keeps the filter, shows the first row and sets the caption. An opening from a command
// names the mark the list opens in (Command::opening_view), else every mark is unticked. The
// list's report is titled as the list plus " (<mark>)" while a mark is ticked (the filter alone
// does not change the title).
//
// The first showing fits the columns to the screen (screen_scale.h): on a screen scaled other
// than 1 (pixels per inch / 96) each column's width is multiplied by the scale, no column is
// narrower than its title, and the client width is the sum of the widths + the number of
// columns + round(16 × scale) + 4, or what shows every column whole when that is more, and never
// less than the tool bar needs to show every command.
#pragma once

#include <QPointer>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/lists/list_attachments.h"
#include "app/kit/lists/list_commands.h"
#include "app/kit/lists/list_view_filter.h"
#include "app/kit/registry/window_opener.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/menus.h"

class QAction;
class QMenu;

namespace kestal {

class CallerFindDialog;
class FilterDialog;
class FindDialog;
class FollowerWindow;
struct ReportDesign;
struct SourceAccess;

// A grid column of a field: its title is the field's label unless one is given.
platform::GridColumn Column(std::string field_name, int width, std::string title = {}, bool centred = false);
// `column` with its cells aligned as `alignment` says (a period to the right, a code's text to the
// left) instead of as its field's kind would.
platform::GridColumn Aligned(platform::GridColumn column, platform::TAlignment alignment);

class DataListWindow : public platform::Form, public TakesArguments, public ListOpening, public FilteredList {
  Q_OBJECT

 public:
  DataListWindow(ApplicationContext& context, std::string_view form_name, std::string title);
  ~DataListWindow() override;

  ApplicationContext& Context() const override { return context_; }
  // The rows listed (the table or the query).
  platform::TDataSet& Data() const { return *data_; }
  platform::TDataSource& Source() { return source_; }
  platform::DBGrid& Grid() const { return *grid_; }
  const std::string& Title() const { return title_; }

  // ---- What the module says.
  void SetColumns(std::vector<platform::GridColumn> columns);
  // The rows the grid shows when the window is first shown (0: the window's own height); that
  // size is remembered.
  void SetVisibleRows(int rows) { visible_rows_ = rows; }
  // The fields that find a record again (";"-separated): after a save, a refresh, an opening.
  void SetKeyFields(std::string fields) { key_fields_ = std::move(fields); }
  const std::string& KeyFields() const { return key_fields_; }
  // An extra records command ("&Copy", "&Post..."), placed before "&Find..."; with
  // `tool_and_popup` the tool bar and the grid's pop-up menu repeat it.
  platform::MenuItem* AddRecordsCommand(std::string_view caption, std::function<void()> handler,
                                        std::string_view shortcut = {}, bool tool_and_popup = false);
  // An extra file command ("Print &Cheques..."), placed before "E&xit"; the list's report item
  // is "&Print List..." then. With a `popup` caption the grid's pop-up menu repeats the command
  // under that caption ("Print...").
  platform::MenuItem* AddFileCommand(std::string_view caption, std::function<void()> handler,
                                     std::string_view popup = {});
  // An extra view command ("&History", "&Source"), placed before "&Refresh"; with `popup` the
  // grid's pop-up menu repeats it.
  platform::MenuItem* AddViewCommand(std::string_view caption, std::function<void()> handler,
                                     std::string_view shortcut = {}, bool popup = false);
  // What Enter and a double-click in the grid run.
  void SetDefaultAction(std::function<void()> action) { default_action_ = std::move(action); }
  // The one column the user types into (a count's counted quantity): the grid edits that column
  // only, its editor always shown, and Enter writes what was typed and runs `enter` (in place of
  // the default action). Call after SetColumns.
  void SetEditableColumn(std::string_view field_name, std::function<void()> enter);
  // A list that offers no Find: its command goes, and a menu left empty with it.
  void HideFind();
  // The filter dialog ("<form>Filter"), made on first use with `caption` and filled by `build`.
  void UseFilterDialog(std::string caption, std::function<void(FilterDialog&)> build);
  // A filter dialog that is not the list's own: found or made by `find_or_make` whenever the
  // list's "&Filter..." shows it (a filter that opens the list rather than the other way round).
  void UseSharedFilterDialog(std::function<FilterDialog&()> find_or_make);
  // The find dialog, of the module's class D (made on first use from this list).
  template <class D>
  void UseFindDialog() {
    SetFindMaker([this]() -> FindDialog& { return platform::Application::Instance().CreateForm<D>(*this); });
  }
  // A find dialog several lists share, found by `form_name` or made by `make`: before every
  // showing it is told this list's form name and to locate the chosen key by `key_field`.
  void UseCallerFind(std::string form_name, std::function<CallerFindDialog&()> make, std::string key_field);
  // The same, the dialog made as D on the list's context.
  template <class D>
  void UseCallerFind(std::string form_name, std::string key_field) {
    UseCallerFind(
        std::move(form_name),
        [this]() -> CallerFindDialog& { return platform::Application::Instance().CreateForm<D>(Context()); },
        std::move(key_field));
  }
  // The same, the dialog made or found as the window registered as `form_name` (a find dialog of
  // another module); Find is disabled while nobody registered that form.
  void UseRegisteredFind(std::string form_name, std::string key_field);
  // The list's report (reports as data): printed over the list's own view.
  void SetReport(std::function<ReportDesign()> report) { report_ = std::move(report); }
  // The print command of a list that prints no report (says so in its place), run instead.
  void SetPrintAction(std::function<void()> print) { print_action_ = std::move(print); }
  // A command that opens the list `form` filtered to keys of the current row (drill_down.h),
  // placed as AddViewCommand places it (the pop-up menu repeats it); disabled while nobody
  // registered `form`.
  platform::MenuItem* AddDrillDown(std::string_view caption, std::string form, std::vector<DrillKey> keys);
  // A view mark, its item placed before "&Filter..." (see the file comment).
  platform::MenuItem* AddViewMark(ViewMark mark);
  // A command that opens the follower `make` makes (follower_window.h) while the list stands on a
  // row, after HasAccess(access.flag, access.caption) (none when the flag is empty); placed as
  // AddViewCommand places it, the pop-up menu repeating it. Closing the list closes the follower.
  platform::MenuItem* AddFollower(std::string_view caption, const SourceAccess& access,
                                  std::function<FollowerWindow&()> make);

  // "Phone" and "E-Mail" in the grid's pop-up menu: the dialer given the row's `name_field` and
  // `phone_field`, a mail message to its `mail_field` (outside_links.h); each enabled, as the
  // menu pops up, only while the row's number or address is not empty.
  using PhoneAndMail = ListPhoneAndMail;
  PhoneAndMail AddPhoneAndMail(std::string name_field, std::string phone_field, std::string mail_field);
  // `item` enabled, as the grid's pop-up menu pops up, only while the list stands on a row `when`
  // holds for ("Shipment(s)" for an order some shipment names).
  void EnableOnPopup(platform::MenuItem& item, std::function<bool(const platform::TDataSet& row)> when);
  platform::PopupMenu& Popup() const { return commands_.Popup(); }

  // ---- Commands (what the menus run).
  virtual void Refresh() = 0;
  void ShowFilter();
  void ShowFind();
  void Print();
  void RunDefaultAction();

  // ---- The filter, as the filter dialog and the opening command switch it.
  bool FilterOn() const;
  // Ticks the Filter item, filters by the text and shows the list again.
  void SetFilterOn(const std::string& filter_text);
  // Unticks the Filter item, reads every row and shows the list again.
  void SetFilterOff();
  // Sets the view (and the record test given with SetRecordFilter): index and range are for
  // table lists (std::logic_error elsewhere). Shows the list again.
  void ApplyView(const ListView& view) override;
  // The view of an opening: Filter and the view marks unticked, every row, the list's own
  // index, no record test; the list is not shown again (its opener does that).
  void ClearView();
  // The view mark ticked ("" when none).
  std::string ViewMarkOn() const;
  // Ticks the mark of that name and unticks the others ("": all of them), rebuilds the filter
  // and shows the list again at its first row. std::logic_error for a name the list has no mark of.
  void SetViewMark(std::string_view name);
  // The module's record test, applied alongside the filter text while the filter is on (empty:
  // none). Set before ApplyView.
  void SetRecordFilter(RecordTest test) override { view_filter_.SetRecordTest(std::move(test)); }
  // The filter dialog, made when it is not yet (empty without UseFilterDialog: nullptr).
  FilterDialog* MakeFilterDialog();
  FilterDialog* FilterDialogMade() const { return attachments_.FilterDialogMade(); }

  // Reads the rows anew (a table refreshed, a query run again), at the first row.
  virtual void ReadAnew() = 0;
  // Positions the list on the record whose key fields hold `key` (errors ignored): after an
  // entry window saved it.
  void ShowRecord(const platform::Variant& key);
  // The key fields among the arguments: the list stands on that record, else on the first.
  void TakeArguments(const WindowArguments& arguments) override;
  // The steps of opening the list from its command when it exists already (a list that reads its
  // rows again then says so here); errors are ignored by the caller.
  virtual void RefreshOnOpen() {}
  // An opening from a command: a list that existed refreshes itself (errors ignored); its filter
  // dialog is reset (errors ignored) and its view cleared; it opens in `opening_mark`, if any.
  void OpenFromCommand(bool existed, std::string_view opening_mark) override;
  DataListWindow& OpenedList() override { return *this; }

  platform::MenuItem* FilterItem() const { return commands_.FilterItem(); }
  // The sort item of that index (a query list: of that line).
  platform::MenuItem* SortItem(std::string_view index_name) const { return commands_.SortItem(index_name); }

 protected:
  // The listed rows, once the derived list has made them (and opened them).
  void SetData(platform::TDataSet& data);
  // Lets go of the rows before the derived list closes them.
  void DetachData();
  // The items of "&Sort by": choosing one runs `choose`; the one whose index_name is `initial`
  // is ticked.
  void BuildSortMenu(const std::vector<SortOrder>& orders, std::string_view initial,
                     const std::function<void(const SortOrder&)>& choose);
  void SetFindMaker(std::function<FindDialog&()> make) { attachments_.SetFindMaker(std::move(make)); }
  // Commands put before every other records command, in the menu, the tool bar and the pop-up.
  void PutFirstInRecords(const std::vector<QAction*>& commands);
  // Makes the report of `design` over the list's rows as they are shown.
  virtual void PrintDesign(ReportDesign design) = 0;
  // The index and range of a view (table lists); the list's own index with no range for an
  // empty view.
  virtual void SetIndexAndRange(const ListView& view);
  // Hides the menus that show nothing.
  void HideEmptyMenus() { commands_.HideEmptyMenus(); }

 private:
  // First show: the columns fitted to the screen, the client width from them, the height for the
  // visible rows.
  void SizeForScreen();
  void UpdateCaption();
  // The filter text and switch of the view and the mark, set on the rows.
  void ApplyFilter();

  ApplicationContext& context_;
  std::string title_;
  platform::TDataSet* data_ = nullptr;
  platform::TDataSource source_;
  platform::DBGrid* grid_ = nullptr;
  std::string key_fields_;
  int visible_rows_ = 0;
  std::function<void()> default_action_;
  std::function<void()> editable_enter_;
  std::function<ReportDesign()> report_;
  std::function<void()> print_action_;
  ListCommands commands_;
  ListViewFilter view_filter_;
  ListAttachments attachments_;
};

}  // namespace kestal
