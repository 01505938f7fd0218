// The proof that nobody else uses the company.
#include "app/shell/maintenance/company_use.h"

#include <stdexcept>

namespace kestal {

std::string NoOneElseMessage(std::string_view title) { return "No one else can be using " + std::string(title); }

ExclusiveCompanyUse::ExclusiveCompanyUse(cairn::TCairnTable& company_table, std::string_view title)
    : table_(company_table) {
  try {
    table_.Close();
    table_.SetExclusive(true);
    table_.Open();
    held_ = true;
  } catch (const std::exception&) {
    try {
      table_.Close();
      table_.SetExclusive(false);
      table_.Open();
    } catch (const std::exception&) {
      // The message that matters is that someone else has the company.
    }
    throw std::runtime_error(NoOneElseMessage(title));
  }
}

ExclusiveCompanyUse::~ExclusiveCompanyUse() { Release(); }

ReopenCompanyTable::~ReopenCompanyTable() {
  try {
    table_.SetExclusive(false);
    table_.Open();
  } catch (const std::exception&) {
    // Left closed (see the header).
  }
}

void ExclusiveCompanyUse::Release() {
  if (!held_) return;
  held_ = false;
  try {
    table_.Close();
  } catch (const std::exception&) {
  }
  table_.SetExclusive(false);
}

void ProveExclusiveUse(cairn::TCairnTable& company_table, std::string_view title) {
  ExclusiveCompanyUse use(company_table, title);
}

}  // namespace kestal
