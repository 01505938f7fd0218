// Drill-downs and source openers: another window opened from the row a list stands on, by form
// name, so a module never names the other's classes.
//
// A drill-down opens another list filtered to keys of the row (an item's totals, an item's
// history in one warehouse), as an opening from a menu would, with the filter made from keys:
//   1. the access check of the command that opens the list (the one OpenWindow makes; none when
//      no command names the form): refused, nothing more;
//   2. under the hourglass, the list found or made; its filter dialog reset when it exists, made
//      otherwise; each key set through the dialog's setter of that name;
//   3. the view built by the dialog's own getters: the terms of those keys joined by " AND " in
//      the order given (or the dialog's view builder: an index and a range), the Filter item
//      ticked, the rows read anew in that view (a query run again, a table refreshed);
//   4. the list restored when minimized, its show handler run again when it is visible, shown.
//
// A source opener opens the entry window of the document a row comes from (a history row's
// adjustment, invoice or receipt) on that document's key, after the access check of the
// document's own function: a user barred from that function does not reach its documents
// through another module's list. Nothing opens when nobody registered the form as an entry
// window, the access is refused, or no document has the key any more.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/lists/data_list_window.h"
#include "platform/dataset/variant.h"

namespace kestal {

class EntryWindow;

// Opens the list `form` filtered to `keys` (the filter dialog's key name, the value), as the file
// comment says. Answers the list, or nullptr when nobody registered the form as a list or the
// access was refused; std::logic_error for a list without a filter dialog.
DataListWindow* OpenDrillDown(ApplicationContext& context, std::string_view form,
                              const std::vector<std::pair<std::string, platform::Variant>>& keys);

// The access a source opener checks: the function's flag and its caption in a refusal.
struct SourceAccess {
  std::string flag;
  std::string caption;
};

// Opens the entry window registered as `form` on the record whose key is `key`, after
// HasAccess(access.flag, access.caption); answers it shown, or nullptr when nothing opened.
EntryWindow* OpenSource(ApplicationContext& context, std::string_view form, const SourceAccess& access,
                        const platform::Variant& key);

}  // namespace kestal
