/*
 * Keeps report previews in a list searched by exact, case-sensitive name; a pointer Find answered
 * may dangle once Add appends another name and the vector grows.
 */
#include "app/kit/registry/named_reports.h"

namespace kestal {

void NamedReports::Add(std::string name, NamedReportPreview preview) {
  for (auto& [registered, previewing] : reports_) {
    if (registered == name) {
      previewing = std::move(preview);
      return;
    }
  }
  reports_.emplace_back(std::move(name), std::move(preview));
}

const NamedReportPreview* NamedReports::Find(std::string_view name) const {
  for (const auto& [registered, previewing] : reports_) {
    if (registered == name) return &previewing;
  }
  return nullptr;
}

}  // namespace kestal
