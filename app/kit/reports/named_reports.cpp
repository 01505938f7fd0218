/*
 * Keeps one map for the whole process from a report's name to the function that makes it, behind a
 * mutex that registering, asking and making each take.
 */
#include "app/kit/reports/named_reports.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace kestal {

namespace {

struct NamedReports {
  std::mutex mutex;
  std::map<std::string, NamedReportMaker, std::less<>> makers;
};

NamedReports& Registered() {
  // Built on the first call, so a registration made during static initialisation finds it ready.
  static NamedReports reports;
  return reports;
}

}  // namespace

void RegisterNamedReport(std::string name, NamedReportMaker make) {
  NamedReports& reports = Registered();
  const std::lock_guard<std::mutex> lock(reports.mutex);
  reports.makers[std::move(name)] = std::move(make);
}

bool NamedReportRegistered(std::string_view name) {
  NamedReports& reports = Registered();
  const std::lock_guard<std::mutex> lock(reports.mutex);
  return reports.makers.find(name) != reports.makers.end();
}

std::unique_ptr<PreviewableReport> MakeNamedReport(std::string_view name, ApplicationContext& context,
                                                   const std::vector<ChosenOption>& options) {
  NamedReportMaker make;
  {
    NamedReports& reports = Registered();
    const std::lock_guard<std::mutex> lock(reports.mutex);
    const auto found = reports.makers.find(name);
    if (found == reports.makers.end()) throw std::logic_error("no report is registered as '" + std::string(name) + "'");
    // Copied so that the maker runs with the mutex released: a maker that used these functions
    // itself would otherwise lock it twice on one thread.
    make = found->second;
  }
  return make(context, options);
}

}  // namespace kestal
