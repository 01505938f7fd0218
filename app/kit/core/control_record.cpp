/*
 * Draws numbers from a control row held in edit, and keys from the last record of an ordered
 * table. Next and NextStartingAt both reach their field through Counter, which opens the edit on
 * the first draw, and leave the following number there with KeepNext. Draws made on one
 * ControlRecord share that edit and are written together by Post. NextKey and PostWithNextKey hold
 * no such lock and depend on the key violation instead.
 */
#include "app/kit/core/control_record.h"

#include "app/kit/core/company_table.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"

namespace kestal {

namespace {

int32_t Stored(const platform::TField& counter) { return counter.IsNull() ? 0 : counter.AsInteger(); }

// Keeps the number after `drawn`; past the largest number a counter holds, `again`: the number the
// counter's rule starts again at.
void KeepNext(platform::TField& counter, int32_t drawn, int32_t again) {
  // The test comes before the addition because INT32_MAX + 1 is signed overflow, which C++ leaves
  // undefined.
  counter.SetAsInteger(drawn == INT32_MAX ? again : drawn + 1);
}

}  // namespace

bool IsEngineError(const std::exception& error, uint16_t code) {
  const auto* engine_error = dynamic_cast<const cairn::ECairnEngineError*>(&error);
  return engine_error != nullptr && engine_error->Code() == code;
}

ControlRecord::ControlRecord(cairn::TCairnDatabase& database, std::string_view table_name)
    : table_(CompanyTableOn(database, table_name)) {
  table_->SetExclusive(true);
  table_->Open();
}

ControlRecord::~ControlRecord() {
  try {
    if (table_->State() == platform::dsEdit || table_->State() == platform::dsInsert) table_->Cancel();
    table_->FlushBuffers();
  } catch (const std::exception&) {
    // Closing below still gives the table up; the drawer's own failure is the one to report.
  }
  table_->Close();
}

void ControlRecord::EnsureEditing() {
  // A second draw returns here, so the first counter's unposted change stays in the same edit.
  if (table_->State() == platform::dsEdit || table_->State() == platform::dsInsert) return;
  table_->First();
  // A row appended here has null counters, which Stored reads as 0.
  if (table_->IsEmpty()) {
    table_->Append();
  } else {
    table_->Edit();
  }
}

platform::TField& ControlRecord::Counter(std::string_view field) {
  EnsureEditing();
  return table_->FieldByName(field);
}

int32_t ControlRecord::Next(std::string_view field, std::optional<NumberFamily> family) {
  platform::TField& counter = Counter(field);
  int32_t value = Stored(counter);
  int32_t again = 0;
  if (family) {
    again = family->restart != 0 ? family->restart : family->first;
    // Only the drawn value is checked, so the field may keep last + 1: with 1001..10,000,000,
    // drawing 10,000,000 keeps 10,000,001, and the next draw gives 1001.
    if (value < family->first || value > family->last) value = again;
  }
  KeepNext(counter, value, again);
  return value;
}

int32_t ControlRecord::NextStartingAt(std::string_view field, int32_t start) {
  platform::TField& counter = Counter(field);
  int32_t value = Stored(counter);
  if (value == 0) value = start;
  KeepNext(counter, value, start);
  return value;
}

MasterNumbers DrawMasterNumbers(ControlRecord& control, std::string_view number_field, std::string_view key_field) {
  constexpr NumberFamily kVisibleNumbers{1001, 10'000'000};
  MasterNumbers numbers;
  numbers.number = std::to_string(control.Next(number_field, kVisibleNumbers));
  numbers.key = control.NextStartingAt(key_field, 10000);
  return numbers;
}

void ControlRecord::Post() {
  if (table_->State() == platform::dsEdit || table_->State() == platform::dsInsert) table_->Post();
}

int32_t NextKey(cairn::TCairnDatabase& database, std::string_view table_name, std::string_view key_field) {
  std::unique_ptr<cairn::TCairnTable> table = CompanyTableOn(database, table_name);
  // Ordering by the key is what makes the last record the one with the largest key.
  table->SetIndexFieldNames(key_field);
  table->Open();
  table->Last();
  int32_t next = 1;
  if (!table->IsEmpty()) {
    platform::TField& key = table->FieldByName(key_field);
    if (!key.IsNull()) next = key.AsInteger() + 1;
  }
  table->Close();
  return next;
}

int32_t PostWithNextKey(platform::TDataSet& dataset, cairn::TCairnDatabase& database, std::string_view table_name,
                        std::string_view key_field, int attempts) {
  // Each pass overwrites the key in the record still being inserted. Errors other than a key
  // violation leave on the first pass.
  for (int attempt = 1;; ++attempt) {
    const int32_t key = NextKey(database, table_name, key_field);
    dataset.FieldByName(key_field).SetAsInteger(key);
    try {
      dataset.Post();
      return key;
    } catch (const std::exception& error) {
      if (!IsEngineError(error, cairn::CAIRN_KEYVIOL) || attempt >= attempts) throw;
    }
  }
}

}  // namespace kestal
