/*
 * Maps form names to a kind and a maker, and remembers the faces of the windows it made. Faces is
 * the centre: it finds the registration, reuses a living window or calls the maker, and records
 * the result, from which FacesOf later answers for a window known only as a form.
 */
#include "app/kit/registry/window_registry.h"

#include <stdexcept>

#include "platform/locale/cp1252.h"

namespace kestal {

void WindowRegistry::Add(std::string form, WindowKind kind, Maker make) {
  for (Registration& registration : windows_) {
    if (platform::Cp1252SameText(registration.form, form)) {
      // Replaced in place, so a name registered again keeps its position in the order KeptByPack
      // answers.
      registration = Registration{std::move(form), kind, std::move(make)};
      return;
    }
  }
  windows_.push_back(Registration{std::move(form), kind, std::move(make)});
}

const WindowRegistry::Registration* WindowRegistry::Find(std::string_view form) const {
  for (const Registration& registration : windows_) {
    if (platform::Cp1252SameText(registration.form, form)) return &registration;
  }
  return nullptr;
}

bool WindowRegistry::Has(std::string_view form) const { return Find(form) != nullptr; }

std::optional<WindowKind> WindowRegistry::KindOf(std::string_view form) const {
  const Registration* registration = Find(form);
  if (registration == nullptr) return std::nullopt;
  return registration->kind;
}

WindowFaces WindowRegistry::FacesOf(platform::Form& window) const {
  for (const Made& made : made_) {
    if (made.window == &window) return made.faces;
  }
  // A form this registry has no record of gets only its form filled in, so callers test the other
  // faces for null.
  WindowFaces faces;
  faces.form = &window;
  return faces;
}

WindowFaces WindowRegistry::Faces(std::string_view form, ApplicationContext& context) const {
  const Registration* registration = Find(form);
  if (registration == nullptr) throw std::runtime_error("No window is registered as '" + std::string(form) + "'");
  switch (registration->kind) {
    case WindowKind::kList:
    case WindowKind::kReportSelection:
    case WindowKind::kPicker:
      // An entry window or dialog skips this search and is made anew at every call.
      if (platform::Form* made = platform::Application::Instance().FindForm(form)) return FacesOf(*made);
      break;
    case WindowKind::kEntry:
    case WindowKind::kDialog:
      break;
  }
  WindowFaces faces = registration->make(context);
  // Records of windows destroyed since are dropped here, or the list would grow with each entry
  // window and dialog made.
  std::erase_if(made_, [](const Made& made) { return made.window.isNull(); });
  made_.push_back(Made{faces.form, faces});
  return faces;
}

platform::Form& WindowRegistry::Window(std::string_view form, ApplicationContext& context) const {
  return *Faces(form, context).form;
}

std::vector<std::string> WindowRegistry::KeptByPack() const {
  std::vector<std::string> kept;
  for (const Registration& registration : windows_) {
    if (registration.kind == WindowKind::kReportSelection || registration.kind == WindowKind::kPicker) {
      kept.push_back(registration.form);
    }
  }
  return kept;
}

}  // namespace kestal
