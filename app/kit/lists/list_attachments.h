// ListAttachments: the windows and commands a list window attaches to its rows, apart from its
// own grid and view: the filter dialog, the find dialog (its own, or one several lists share),
// drill-downs into other lists, followers, and the phone and mail items of the pop-up menu.
//
// Find: the list's own find dialog, or a find dialog several lists share (caller_find_dialog.h),
// told before every showing who asks and how that list locates a record; a shared find dialog of
// another module is reached through the window registry by its form name, its command disabled
// while nobody registered it. A drill-down (drill_down.h) opens another list by its form name
// filtered to keys of the current row; its command is disabled while nobody registered that
// form. A follower (follower_window.h) is a small window that shows the rows of another table
// belonging to the current row, and follows the list as it moves; closing the list closes it.
#pragma once

#include <QPointer>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/lists/list_commands.h"
#include "app/kit/lists/list_view_filter.h"
#include "platform/dataset/data_source.h"
#include "platform/ui/form.h"
#include "platform/ui/menus.h"

namespace kestal {

class CallerFindDialog;
class FilterDialog;
class FindDialog;
class FollowerWindow;
struct SourceAccess;

// A key a drill-down gives the other list's filter dialog: the dialog's key named `key` takes the
// value of this list's field `field`.
struct DrillKey {
  std::string key;
  std::string field;
};

// The "Phone" and "E-Mail" items of a list's pop-up menu.
struct ListPhoneAndMail {
  platform::MenuItem* phone;
  platform::MenuItem* mail;
};

class ListAttachments {
 public:
  // The attachments of `list`, whose rows `rows` shows and whose records `key_fields` tell apart
  // (read when a follower opens); their commands go into `commands`.
  ListAttachments(platform::Form& list, ApplicationContext& context, const platform::TDataSource& rows,
                  const std::string& key_fields, ListCommands& commands);

  // ---- The filter dialog ("<list>Filter"), made on first use with its caption and filled by
  // `build` (a list without one offers no filter).
  void UseFilterDialog(std::string caption, std::function<void(FilterDialog&)> build);
  // A filter dialog that outlives the list (one the main menu shows first, whose OK makes the
  // list), found or made by `find_or_make` at each use instead.
  void UseSharedFilterDialog(std::function<FilterDialog&()> find_or_make);
  // Made over `list` when it is not yet, and filled by the build (a shared one found or made);
  // nullptr without one.
  FilterDialog* MakeFilterDialog(FilteredList& list);
  FilterDialog* FilterDialogMade() const { return filter_; }
  // The filter dialog over `list` shown modally (nothing without one).
  void ShowFilter(FilteredList& list);
  // The filter dialog made earlier reset (errors ignored), while it has not been released.
  void ResetFilterDialog();

  // ---- Find.
  void SetFindMaker(std::function<FindDialog&()> make) { make_find_ = std::move(make); }
  void UseCallerFind(std::string form_name, std::function<CallerFindDialog&()> make, std::string key_field);
  void UseRegisteredFind(std::string form_name, std::string key_field);
  void ShowFind();

  // ---- Drill-downs and followers (view commands the pop-up menu repeats).
  platform::MenuItem* AddDrillDown(std::string_view caption, std::string form, std::vector<DrillKey> keys);
  platform::MenuItem* AddFollower(std::string_view caption, const SourceAccess& access,
                                  std::function<FollowerWindow&()> make);
  void CloseFollowers();

  // ---- "Phone" and "E-Mail" in the pop-up menu: the dialer given the row's `name_field` and
  // `phone_field`, a mail message to its `mail_field`; each enabled, as the menu pops up, only
  // while the row's number or address is not empty.
  ListPhoneAndMail AddPhoneAndMail(std::string name_field, std::string phone_field, std::string mail_field);
  // `item` enabled, as the pop-up menu pops up, only while the list stands on a row `when` holds
  // for.
  void EnableOnPopup(platform::MenuItem& item, std::function<bool(const platform::TDataSet& row)> when);

 private:
  // The rows when the list stands on one, else nullptr.
  platform::TDataSet* CurrentRow() const;
  void OpenFollower(size_t slot, const SourceAccess& access, const std::function<FollowerWindow&()>& make);

  platform::Form& list_;
  ApplicationContext& context_;
  const platform::TDataSource& rows_;
  const std::string& key_fields_;
  ListCommands& commands_;
  std::string filter_caption_;
  std::function<void(FilterDialog&)> build_filter_;
  FilterDialog* filter_ = nullptr;
  std::function<FilterDialog&()> shared_filter_;
  std::function<FindDialog&()> make_find_;
  std::function<void()> show_caller_find_;
  FindDialog* find_ = nullptr;
  std::vector<QPointer<platform::Form>> followers_;  // one per follower command, while it is open
  // What EnableOnPopup says, run each time the pop-up menu pops up.
  std::vector<std::pair<platform::MenuItem*, std::function<bool(const platform::TDataSet&)>>> popup_enabling_;
};

}  // namespace kestal
