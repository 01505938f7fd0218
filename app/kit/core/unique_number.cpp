/*
 * Opens a separate read-only table on the same database, narrows it to the range of one key, and
 * compares record keys to find another holder.
 */
#include "app/kit/core/unique_number.h"

#include <vector>

#include "app/kit/core/company_table.h"
#include "platform/dataset/variant.h"

namespace kestal {

bool NumberHeldElsewhere(cairn::TCairnDatabase& database, const UniqueNumber& number,
                         const platform::TDataSet& record) {
  auto others = CompanyTableOn(database, number.table);
  others->SetReadOnly(true);
  others->SetIndexName(number.index);
  others->Open();
  std::vector<platform::Variant> key;
  // The scope goes before the number because the index orders its fields that way.
  if (!number.scope_field.empty()) {
    const platform::TField& scope = record.FieldByName(number.scope_field);
    key.push_back(platform::Variant(scope.IsNull() ? 0 : scope.AsInteger()));
  }
  key.push_back(platform::Variant(record.FieldByName(number.number_field).AsString()));
  others->SetRange(key, key);
  const platform::TField& own = record.FieldByName(number.key_field);
  // A record without a key yet compares as 0, so a stored row with another key counts as a holder.
  const int32_t own_key = own.IsNull() ? 0 : own.AsInteger();
  for (others->First(); !others->Eof(); others->Next()) {
    if (others->FieldByName(number.key_field).AsInteger() != own_key) return true;
  }
  return false;
}

}  // namespace kestal
