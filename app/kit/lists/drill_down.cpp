/*
 * Opens one window from another by form name: a list filtered to given keys, or an entry window
 * standing on one record. Both openers test the registered kind and the user's access first,
 * prepare the window under an hourglass, and show it only once it is ready. A refusal comes back
 * as nullptr, while a list without a filter dialog throws.
 */
#include "app/kit/lists/drill_down.h"

#include <stdexcept>

#include "app/kit/core/filter_text.h"
#include "app/kit/entry/entry_window.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/application.h"

namespace kestal {

DataListWindow* OpenDrillDown(ApplicationContext& context, std::string_view form,
                              const std::vector<std::pair<std::string, platform::Variant>>& keys) {
  if (!WindowRegistered(context, form) || context.Windows()->KindOf(form) != WindowKind::kList) return nullptr;
  if (!MayOpen(context, form)) return nullptr;
  DataListWindow* list = nullptr;
  {
    platform::HourglassCursor hourglass;
    list = RegisteredList(context, form);
    if (list == nullptr) throw std::logic_error("the window registered as '" + std::string(form) + "' is no list");
    FilterDialog* filter = list->FilterDialogMade();
    if (filter != nullptr) {
      try {
        filter->Reset();
      } catch (const std::exception&) {
        // The keys set next decide the filter all the same.
      }
    } else {
      filter = list->MakeFilterDialog();
    }
    if (filter == nullptr) throw std::logic_error("the list '" + std::string(form) + "' has no filter dialog");
    std::vector<std::string> terms;
    for (const auto& [name, value] : keys) {
      // A null or empty value goes in as 0, which a key selection takes as no choice, so that key
      // adds no condition.
      filter->SetKey(name, value.IsNullOrEmpty() ? 0 : value.AsInteger());
      terms.push_back(filter->Term(name));
    }
    // Only the terms of the given keys are joined, not the whole FilterText: an up-down box that
    // Reset leaves on a number would otherwise narrow the list too.
    const ListView view =
        filter->BuildsView() ? filter->View() : ListView{.filter_on = true, .filter_text = JoinFilterTerms(terms)};
    list->SetRecordFilter(filter->RecordFilter());
    list->ApplyView(view);
    list->ReadAnew();
  }
  list->Restore();
  if (list->isVisible()) list->RunOnShow();
  list->Show();
  return list;
}

EntryWindow* OpenSource(ApplicationContext& context, std::string_view form, const SourceAccess& access,
                        const platform::Variant& key) {
  const WindowRegistry* windows = context.Windows();
  if (windows == nullptr || windows->KindOf(form) != WindowKind::kEntry) return nullptr;
  // The key is tested first, so an empty one returns before the access check is made.
  if (key.IsNullOrEmpty() || !context.HasAccess(access.flag, access.caption)) return nullptr;
  EntryWindow* entry = nullptr;
  {
    platform::HourglassCursor hourglass;
    entry = &MakeEntryWindow(context, form);
    bool found = false;
    try {
      found = entry->LocateKey(key);
    } catch (...) {
      // The window already exists here, so it is released before the error goes on to the caller.
      entry->Release();
      throw;
    }
    if (!found) {
      entry->Release();
      return nullptr;
    }
  }
  entry->Show();
  return entry;
}

}  // namespace kestal
