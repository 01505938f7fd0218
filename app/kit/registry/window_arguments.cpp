/*
 * Looks a value up by scanning in the order given, names compared by Cp1252SameText, so of two
 * values under one name the first wins.
 */
#include "app/kit/registry/window_arguments.h"

#include "platform/locale/cp1252.h"

namespace kestal {

platform::Variant WindowArguments::Get(std::string_view name) const {
  for (const auto& [key, value] : values_) {
    if (platform::Cp1252SameText(key, name)) return value;
  }
  return {};
}

bool WindowArguments::Has(std::string_view name) const {
  for (const auto& [key, value] : values_) {
    if (platform::Cp1252SameText(key, name)) return true;
  }
  return false;
}

}  // namespace kestal
