// WindowRegistry: the program's windows by form name ("frmGLAccounts", letter case ignored), each
// registered as one of the kinds below; the kind decides how long the window lives.
//
//   list              made at its first opening, hidden when closed, found again by later ones;
//   report selection  the same;
//   picker            made at its first use, shown modally for each choice, kept;
//   entry             made anew for every record it is opened on, freed when it closes;
//   dialog            made for one call, shown modally, freed when it closes.
//
// Each module registers its windows through one function of its own (RegisterLedger), called
// once by the composition root; a module opens a window of another module by form name through
// the application context (OpenWindow, MakeEntryWindow, Pick), with the arguments that window
// takes, so it never names the other module's classes nor the application object. A window
// nobody registered opens nothing, and the command that names it is shown disabled.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/core/application_context.h"
#include "platform/dataset/variant.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace kestal {

class EntryWindow;

enum class WindowKind { kList, kReportSelection, kPicker, kEntry, kDialog };

// What the opener hands a window: named values ("GLAccountID" = 12).
class WindowArguments {
 public:
  WindowArguments() = default;
  WindowArguments(std::initializer_list<std::pair<std::string, platform::Variant>> values) : values_(values) {}

  bool Empty() const { return values_.empty(); }
  // The value of that name; Unassigned when none was given.
  platform::Variant Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  const std::vector<std::pair<std::string, platform::Variant>>& Values() const { return values_; }

 private:
  std::vector<std::pair<std::string, platform::Variant>> values_;
};

// A window that acts on the arguments it is opened with.
class TakesArguments {
 public:
  virtual ~TakesArguments() = default;
  virtual void TakeArguments(const WindowArguments& arguments) = 0;
};

class WindowRegistry {
 public:
  // Makes a window the application owns (platform::Application::CreateForm).
  using Factory = std::function<platform::Form&(ApplicationContext& context)>;

  template <class W>
  void AddList(std::string form) {
    Add(std::move(form), WindowKind::kList, Make<W>());
  }
  template <class W>
  void AddReportSelection(std::string form) {
    Add(std::move(form), WindowKind::kReportSelection, Make<W>());
  }
  template <class W>
  void AddPicker(std::string form) {
    Add(std::move(form), WindowKind::kPicker, Make<W>());
  }
  template <class W>
  void AddEntry(std::string form) {
    Add(std::move(form), WindowKind::kEntry, Make<W>());
  }
  template <class W>
  void AddDialog(std::string form) {
    Add(std::move(form), WindowKind::kDialog, Make<W>());
  }
  // A window made by `factory`; a second registration of a form name replaces the first.
  void Add(std::string form, WindowKind kind, Factory factory);

  bool Has(std::string_view form) const;
  std::optional<WindowKind> KindOf(std::string_view form) const;
  // The window of that form as its kind says: a list, report selection or picker that exists is
  // found again, anything else is made. "No window is registered as '<form>'" when none is.
  platform::Form& Window(std::string_view form, ApplicationContext& context) const;
  // The windows that survive pack's release of the others: report selections and pickers.
  std::vector<std::string> KeptByPack() const;

 private:
  struct Registration {
    std::string form;
    WindowKind kind;
    Factory factory;
  };
  template <class W>
  static Factory Make() {
    return [](ApplicationContext& context) -> platform::Form& {
      return platform::Application::Instance().CreateForm<W>(context);
    };
  }
  const Registration* Find(std::string_view form) const;

  std::vector<Registration> windows_;
};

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
// record is found and answered by that field instead of the key.
bool Pick(ApplicationContext& context, std::string_view form, platform::Variant& key, std::string_view field = {});

// The window made under `form` when it exists (made and not released; a list may be hidden), else
// nullptr: what a window reads of another that opened it, without making one.
platform::Form* ExistingWindow(std::string_view form);

// The windows of that form name open in this copy: the first one and the copies made while it
// was open ("frmVendor", "frmVendor_1", ...; "frmVendors" is another form).
std::vector<platform::Form*> OpenCopies(std::string_view form_name);

// The window of that form name when it is open in this copy (the copies made while one was open
// already, "frmJV_1", "frmJV_2" ..., count too).
bool WindowOpen(std::string_view form_name);

}  // namespace kestal
