// Record references: the rows of other tables that name a record, which keep it from being
// deleted, and the deletion of a record together with the rows that belong to it.
//
// A reference is a table, the fields of it that may name the record's key, and the reason a
// refusal gives; a reference may leave out the rows whose Boolean field of a name it gives is
// true (an invoice already posted). The references are checked in the order given, each read
// afresh from its table (never from a shared copy that may be stale), over an index that starts
// with the field where the company's schema has one, and the first one found is the refusal:
// "Unable to delete '<name>'...\r<reason>" ("Unable to delete receipt '<number>'...\r<reason>"
// with a kind).
//
// A record with dependent rows (a document and its lines, a warehouse and its stock rows) goes
// with them wholly or not at all, in one engine transaction over the record's table and theirs:
//   1. the record is put in edit mode, which takes its record lock and reads it afresh;
//   2. every check runs on that fresh row (a refusal raises, and nothing is written);
//   3. the dependent rows go: those whose key field holds the record's value of the same field,
//      read over a range on an index of their table that starts with that key field (a
//      warehouse's stock rows by their WarehouseID index, a document's lines by their primary);
//   4. the edit is cancelled and the record deleted; the transaction commits.
// A failure at any step rolls every write back; a process killed at any moment leaves the
// transaction uncommitted, and the engine plays it back: the record and every dependent row
// stay as they were.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/variant.h"

namespace kestal {

// The fields of a reference: one ("WarehouseID") or several ({"DebitID", "CreditID"}).
struct ReferenceFields {
  ReferenceFields(const char* field) : names{field} {}
  ReferenceFields(std::string field) : names{std::move(field)} {}
  ReferenceFields(std::initializer_list<std::string> fields) : names(fields) {}
  std::vector<std::string> names;
};

struct RecordReference {
  std::string table;
  ReferenceFields fields;        // any of them naming the key is a reference
  std::string reason;            // the refusal's second line
  std::string unless_true = {};  // a row whose Boolean field of this name is true does not count
};

// The reason of the first reference naming `key`, or "" when nothing names it.
std::string FirstReference(cairn::TCairnDatabase& database, const std::vector<RecordReference>& references,
                           const platform::Variant& key);

// "Unable to delete '<name>'...\r<reason>", or "Unable to delete <kind> '<name>'...\r<reason>".
std::string DeleteRefusal(std::string_view name, std::string_view reason, std::string_view kind = {});

// Raises the refusal (std::runtime_error) when a reference names `key`.
void CheckReferences(cairn::TCairnDatabase& database, const std::vector<RecordReference>& references,
                     const platform::Variant& key, std::string_view name, std::string_view kind = {});

// Rows of `table` that belong to a record: those whose `key_field` holds the record's value of
// its own field of that name.
struct DependentRows {
  std::string table;
  std::string key_field;
};

// Deletes the record `record` stands on, with its dependent rows, after `checks` (see the file
// comment). `record` is an open table component of `database`; it is in browse mode afterwards,
// also after a failure. The transaction must not be nested in another.
void DeleteWithDependents(cairn::TCairnDatabase& database, cairn::TCairnTable& record,
                          const std::vector<DependentRows>& dependents, const std::function<void()>& checks);

}  // namespace kestal
