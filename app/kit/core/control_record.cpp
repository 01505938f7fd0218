#include "app/kit/core/control_record.h"

#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"

namespace kestal {

namespace {

std::unique_ptr<cairn::TCairnTable> TableOn(cairn::TCairnDatabase& database, std::string_view name) {
  auto table = std::make_unique<cairn::TCairnTable>();
  table->SetSessionName(database.SessionName());
  table->SetDatabaseName(database.DatabaseName());
  table->SetTableName(name);
  return table;
}

}  // namespace

bool IsEngineError(const std::exception& error, uint16_t code) {
  const auto* engine_error = dynamic_cast<const cairn::ECairnEngineError*>(&error);
  return engine_error != nullptr && engine_error->Code() == code;
}

ControlRecord::ControlRecord(cairn::TCairnDatabase& database, std::string_view table_name)
    : table_(TableOn(database, table_name)) {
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
  if (table_->State() == platform::dsEdit || table_->State() == platform::dsInsert) return;
  table_->First();
  if (table_->IsEmpty()) {
    table_->Append();
  } else {
    table_->Edit();
  }
}

int32_t ControlRecord::Next(std::string_view field_name, std::optional<NumberFamily> family) {
  EnsureEditing();
  platform::TField& field = table_->FieldByName(field_name);
  int32_t value = field.IsNull() ? 0 : field.AsInteger();
  if (family && (value < family->first || value > family->last)) value = family->first;
  field.SetAsInteger(value + 1);
  return value;
}

void ControlRecord::Post() {
  if (table_->State() == platform::dsEdit || table_->State() == platform::dsInsert) table_->Post();
}

int32_t NextKey(cairn::TCairnDatabase& database, std::string_view table_name, std::string_view key_field) {
  std::unique_ptr<cairn::TCairnTable> table = TableOn(database, table_name);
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
