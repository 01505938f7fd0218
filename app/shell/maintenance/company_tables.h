// The company's tables as the maintenance commands walk them, and the files that belong to them.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kestal {

constexpr size_t kCompanyTableCount = 59;

// Detail tables before their headers, Logo last: the order pack and the emptying of a company
// follow.
extern const std::array<std::string_view, kCompanyTableCount> kCompanyTableOrder;

// Masters before the tables whose conversions look them up: the order of the import. It is the
// table order turned round up to Users (headers before their details, masters before the tables
// that name them); Users and the tables after it, which the ledger's tables do not name, keep
// their order.
extern const std::array<std::string_view, kCompanyTableCount> kCompanyImportOrder;

// "GLAccnt" -> "GLAccnt.DAT": the name a table component is given.
std::string TableFileName(std::string_view table);

// Whether two names are the same letters in either case (file names, which lookups match so).
bool SameLetters(std::string_view a, std::string_view b);

// True when `file_name` is a file of one of the company's tables (its data, index or BLOB file,
// letter case ignored); false for the lock file, journals, backups left by pack and anything else.
bool IsCompanyTableFile(std::string_view file_name);

// The names of the files of `table` (data, index, BLOB; letter case ignored) lying in `folder`.
std::vector<std::string> TableFilesIn(const std::string& folder, std::string_view table);

}  // namespace kestal
