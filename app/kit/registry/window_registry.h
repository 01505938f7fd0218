// WindowRegistry: the table of the program's windows by form name ("frmGLAccounts", letter case
// ignored), each registered as one of the kinds below; the kind decides how long the window lives.
//
//   list              made at its first opening, hidden when closed, found again by later ones;
//   report selection  the same;
//   picker            made at its first use, shown modally for each choice, kept;
//   entry             made anew for every record it is opened on, freed when it closes;
//   dialog            made for one call, shown modally, freed when it closes.
//
// Each module registers its windows through one function of its own (RegisterLedger), called
// once by the composition root. A registration knows the class of the window it makes, so the
// registry records, for every window it makes, the faces the opener reaches it by (WindowFaces):
// the opener (window_opener.h, which brings this header along) casts no window and includes none
// of the list, entry or picker classes, which sit above it and open windows through it
// themselves. Only a window registered as a mere form shows its faces by a look at what it is,
// once, when it is made.
#pragma once

#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/registry/named_reports.h"
#include "app/kit/registry/window_arguments.h"
#include "platform/dataset/variant.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace kestal {

class DataListWindow;
class EntryWindow;

enum class WindowKind { kList, kReportSelection, kPicker, kEntry, kDialog };

// What opening a list from a command does to it (DataListWindow says how).
class ListOpening {
 public:
  virtual ~ListOpening() = default;
  // `existed`: the list was made by an earlier opening. `opening_mark`: the view mark the command
  // opens the list in ("" for none).
  virtual void OpenFromCommand(bool existed, std::string_view opening_mark) = 0;
  // The list itself.
  virtual DataListWindow& OpenedList() = 0;
};

// An entry window, as MakeEntryWindow answers it (EntryWindow says how).
class EntryOpening {
 public:
  virtual ~EntryOpening() = default;
  virtual EntryWindow& OpenedEntry() = 0;
};

// A picker's choice (Picker says how).
class WindowChoice {
 public:
  virtual ~WindowChoice() = default;
  // Shows the picker on the record whose `field` (empty: its key field) holds `key`; true with
  // the chosen record's value in `key` after OK. `used_before`: the picker was made earlier.
  virtual bool ChooseAgain(std::string_view field, platform::Variant& key, bool used_before) = 0;
};

// The faces of a window the registry made; nullptr where the window has none.
struct WindowFaces {
  platform::Form* form = nullptr;
  TakesArguments* taker = nullptr;
  ListOpening* opening = nullptr;
  DataListWindow* list = nullptr;
  WindowChoice* choice = nullptr;
  EntryWindow* entry = nullptr;

  template <class W>
  static WindowFaces Of(W& window) {
    WindowFaces faces;
    faces.form = &window;
    if constexpr (std::is_same_v<W, platform::Form>) {
      // Registered as a mere form: what the window is shows when it is made.
      faces.taker = dynamic_cast<TakesArguments*>(&window);
      faces.choice = dynamic_cast<WindowChoice*>(&window);
      if (auto* opening = dynamic_cast<ListOpening*>(&window)) faces.AddList(*opening);
      if (auto* entry = dynamic_cast<EntryOpening*>(&window)) faces.entry = &entry->OpenedEntry();
    } else {
      if constexpr (std::is_base_of_v<TakesArguments, W>) faces.taker = &window;
      if constexpr (std::is_base_of_v<WindowChoice, W>) faces.choice = &window;
      if constexpr (std::is_base_of_v<ListOpening, W>) faces.AddList(window);
      if constexpr (std::is_base_of_v<EntryOpening, W>) faces.entry = &window.OpenedEntry();
    }
    return faces;
  }

 private:
  void AddList(ListOpening& opening) {
    this->opening = &opening;
    list = &opening.OpenedList();
  }
};

class WindowRegistry {
 public:
  // Makes a window the application owns (platform::Application::CreateForm), known by its faces.
  using Maker = std::function<WindowFaces(ApplicationContext& context)>;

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
  // A window made by `make`, a function of the context answering the window it made as its own
  // class (W&); a second registration of a form name replaces the first. A window answered as a
  // mere form has no faces: the opener shows it, but takes no arguments to it, and neither
  // MakeEntryWindow nor Pick takes it.
  template <class Make>
  requires std::is_invocable_v<Make&, ApplicationContext&>
  void Add(std::string form, WindowKind kind, Make make) {
    using W = std::remove_reference_t<std::invoke_result_t<Make&, ApplicationContext&>>;
    Add(std::move(form), kind,
        Maker([make = std::move(make)](ApplicationContext& context) { return WindowFaces::Of<W>(make(context)); }));
  }
  void Add(std::string form, WindowKind kind, Maker make);

  bool Has(std::string_view form) const;
  std::optional<WindowKind> KindOf(std::string_view form) const;
  // The window of that form as its kind says: a list, report selection or picker that exists is
  // found again, anything else is made. "No window is registered as '<form>'" when none is.
  platform::Form& Window(std::string_view form, ApplicationContext& context) const;
  // The same, with its faces.
  WindowFaces Faces(std::string_view form, ApplicationContext& context) const;
  // The faces of a window this registry made and that still exists; only `form` set otherwise.
  WindowFaces FacesOf(platform::Form& window) const;
  // The windows that survive pack's release of the others: report selections and pickers.
  std::vector<std::string> KeptByPack() const;
  // The reports other modules preview by name (named_reports.h).
  NamedReports& Reports() { return reports_; }
  const NamedReports& Reports() const { return reports_; }

 private:
  struct Registration {
    std::string form;
    WindowKind kind;
    Maker make;
  };
  struct Made {
    QPointer<platform::Form> window;
    WindowFaces faces;
  };
  template <class W>
  static Maker Make() {
    return [](ApplicationContext& context) {
      return WindowFaces::Of<W>(platform::Application::Instance().CreateForm<W>(context));
    };
  }
  const Registration* Find(std::string_view form) const;

  std::vector<Registration> windows_;
  // The windows made and not freed yet, with their faces.
  mutable std::vector<Made> made_;
  NamedReports reports_;
};

}  // namespace kestal
