// The opener: a window found or made by its form name, as the registry's table of kinds says
// (window_registry.h, which comes with this header). A module opens a window of another module this way, through the
// application context, with the arguments that window takes, so it never names the other
// module's classes nor the application object; a window of its own it makes with NewWindow. A
// window nobody registered opens nothing, and the command that names it is shown disabled.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/registry/window_arguments.h"
#include "app/kit/registry/window_registry.h"
#include "platform/dataset/variant.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace kestal {

class DataListWindow;
class EntryWindow;

// Whether the context has a window registered as `form` (a command that opens it is enabled).
bool WindowRegistered(const ApplicationContext& context, std::string_view form);

// The access check of the command that opens `form`: true when the user may, or when no command
// names the form (a refusal is shown by the context's HasAccess).
bool MayOpen(ApplicationContext& context, std::string_view form);

// Opens the window of `form` with `arguments`, after the access check of the command that opens
// it (none when no command names the form), as its kind says:
//   list               made once; a list that exists refreshes itself (errors ignored); its
//                      filter dialog is reset (errors ignored) and its filter switched off;
//                      the arguments are taken; restored when minimized, its show handler run
//                      again when visible, shown;
//   report selection   made once, shown;
//   entry              made, the arguments taken, shown;
//   dialog             made, the arguments taken, shown modally, released (its modal result
//                      stays readable until pending events run).
// A picker is not opened this way (Pick). Answers the window, or nullptr when the access was
// refused, the context has no windows or nobody registered the form.
platform::Form* OpenWindow(ApplicationContext& context, std::string_view form, const WindowArguments& arguments = {});

// The entry window registered under `form`, made for one record (the caller inserts or locates
// one, and shows it); std::logic_error when the form is no entry window.
EntryWindow& MakeEntryWindow(ApplicationContext& context, std::string_view form);

// The list registered under `form`, made or found again; nullptr when nobody registered the form
// as a list.
DataListWindow* RegisteredList(ApplicationContext& context, std::string_view form);

// The window registered under `form` (made or found as its kind says), as the class W the caller
// knows it by (a window of the caller's own module); std::logic_error when it is none or another.
platform::Form& RegisteredWindow(ApplicationContext& context, std::string_view form);
template <class W>
W& RegisteredWindowAs(ApplicationContext& context, std::string_view form) {
  auto* window = dynamic_cast<W*>(&RegisteredWindow(context, form));
  if (window == nullptr) throw std::logic_error("the window registered as '" + std::string(form) + "' is another");
  return *window;
}

// The picker registered under `form` shown on the record whose key is `key` (made at its first
// use, read anew after); true with the chosen record's key in `key` after OK. With `field`, the
// record is found and answered by that field instead of the key. A picker that takes arguments
// (one that narrows its records to a caller's vendor, say) is given `arguments` before every
// showing, none as well, so no narrowing of an earlier use stays.
bool Pick(ApplicationContext& context, std::string_view form, platform::Variant& key, std::string_view field = {},
          const WindowArguments& arguments = {});

// A window of the caller's own class W, made with `arguments` and owned by the application (a
// follower, a find dialog several lists share): what a module makes without naming the
// application object.
template <class W, class... Arguments>
W& NewWindow(Arguments&&... arguments) {
  return platform::Application::Instance().CreateForm<W>(std::forward<Arguments>(arguments)...);
}

// The window made under `form` when it exists (made and not released; a list may be hidden), else
// nullptr: what a window reads of another that opened it, without making one.
platform::Form* ExistingWindow(std::string_view form);
// The program's title, for texts that name the program (a message box's caption takes it by itself).
const std::string& ProgramTitle();

// The windows of that form name open in this copy: the first one and the copies made while it
// was open ("frmVendor", "frmVendor_1", ...; "frmVendors" is another form).
std::vector<platform::Form*> OpenCopies(std::string_view form_name);

// The window of that form name when it is open in this copy (the copies made while one was open
// already, "frmJV_1", "frmJV_2" ..., count too).
bool WindowOpen(std::string_view form_name);

}  // namespace kestal
