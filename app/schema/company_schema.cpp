// Look-ups in the company schema and the settings every company table shares.
#include "app/schema/company_schema.h"

#include <algorithm>
#include <stdexcept>

namespace kestal {
namespace {

// Table, field and index names are ASCII; the engine finds them without regard to case.
bool SameName(std::string_view a, std::string_view b) {
  // The equality fails at once on different lengths. Only A to Z are folded, so the result doesn't
  // depend on the locale: "GLHIST" matches "GLHist", while any byte outside ASCII must match
  // exactly.
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Scans in list order and returns the first match as a pointer into `items`, not a copy, so the
// result holds only while that vector is neither changed nor destroyed. FieldNo relies on this to
// turn the pointer into a position.
template <typename Item>
const Item* FindNamed(const std::vector<Item>& items, std::string_view name) {
  auto found = std::ranges::find_if(items, [&](const Item& item) { return SameName(item.name, name); });
  return found == items.end() ? nullptr : &*found;
}

}  // namespace

std::vector<std::string> IndexSchema::FieldNames() const {
  std::vector<std::string> names;
  std::string_view rest = fields;
  while (!rest.empty()) {
    // For "GLYear;GLPeriod" the first pass finds the separator at 6; the second finds none, and
    // the minimum turns npos into the 8 characters left.
    const size_t end = std::min(rest.find(';'), rest.size());
    names.emplace_back(rest.substr(0, end));
    // Skips the name and its separator. The minimum keeps the last name, which has no separator,
    // from removing more than is left.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return names;
}

platform::TIndexOptions IndexSchema::Options() const {
  platform::TIndexOptions options;
  // This assignment replaces the whole set, so it has to come before the two Include calls that
  // add to it.
  if (primary) options = {platform::ixPrimary, platform::ixUnique};
  if (case_insensitive) options.Include(platform::ixCaseInsensitive);
  if (descending) options.Include(platform::ixDescending);
  return options;
}

const FieldSchema* TableSchema::FindField(std::string_view field_name) const { return FindNamed(fields, field_name); }

int TableSchema::FieldNo(std::string_view field_name) const {
  const FieldSchema* field = FindField(field_name);
  // The distance from the first element is the zero-based position, so the field at `fields[2]`
  // gets number 3, which leaves 0 free to mean "not found".
  return field == nullptr ? 0 : static_cast<int>(field - fields.data()) + 1;
}

const IndexSchema* TableSchema::FindIndex(std::string_view index_name) const { return FindNamed(indexes, index_name); }

const IndexSchema* TableSchema::PrimaryIndex() const {
  return !indexes.empty() && indexes.front().primary ? &indexes.front() : nullptr;
}

const FieldSchema& TableSchema::Field(std::string_view field_name) const {
  if (const FieldSchema* field = FindField(field_name)) return *field;
  throw std::out_of_range("Table '" + name + "' has no field '" + std::string(field_name) + "'");
}

const IndexSchema& TableSchema::Index(std::string_view index_name) const {
  if (const IndexSchema* index = FindIndex(index_name)) return *index;
  throw std::out_of_range("Table '" + name + "' has no index '" + std::string(index_name) + "'");
}

const TableSchema* FindCompanyTable(std::string_view table_name) { return FindNamed(CompanyTables(), table_name); }

const TableSchema& CompanyTable(std::string_view table_name) {
  if (const TableSchema* table = FindCompanyTable(table_name)) return *table;
  throw std::out_of_range("The company has no table '" + std::string(table_name) + "'");
}

}  // namespace kestal
