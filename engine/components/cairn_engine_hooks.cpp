// The engine component's record events (triggers and record errors) and custom functions: the
// routines the storage engine calls, and the components they hand the application's handlers.
#include <algorithm>
#include <cstring>

#include "engine/components/cairn_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_functions.h"
#include "engine/components/cairn_params.h"
#include "engine/components/cairn_record.h"
#include "engine/components/cairn_session.h"
#include "engine/components/engine_value_variant.h"
#include "engine/components/field_type_map.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/field_conversion.h"
#include "engine/cursor/interface/data_cursor.h"

namespace cairn {

namespace {

TCairnEngine& HookEngine(void* data) { return *static_cast<TCairnEngine*>(data); }

constexpr int kTriggerKinds = 6;

bool IsBefore(TriggerKind kind) {
  return kind == TriggerKind::kBeforeInsert || kind == TriggerKind::kBeforeUpdate || kind == TriggerKind::kBeforeDelete;
}

platform::TDataAction ToDataAction(RecordErrorAction action) {
  switch (action) {
    case RecordErrorAction::kAbort:
      return platform::daAbort;
    case RecordErrorAction::kRetry:
      return platform::daRetry;
    default:
      return platform::daFail;
  }
}

RecordErrorAction ToRecordErrorAction(platform::TDataAction action) {
  switch (action) {
    case platform::daAbort:
      return RecordErrorAction::kAbort;
    case platform::daRetry:
      return RecordErrorAction::kRetry;
    default:
      return RecordErrorAction::kFail;
  }
}

// The record buffers the engine hands a record event are the records it is writing (its own, or
// the caller's it writes from): before a write and in an error event the handler's changes go into
// them, so they are taken as writable.
uint8_t* Writable(const uint8_t* record) { return const_cast<uint8_t*>(record); }

// The arguments of a call as parameters: each by its name, its dataset type and its value (a
// value outside the argument buffer reads as null).
void LoadParams(const CustomFunctionCall& call, TCairnParams& params) {
  for (const CustomFunctionParameter& parameter : call.Parameters) {
    TCairnParam& param = params.Add(parameter.Name);
    param.SetDataType(DataSetFieldType(parameter.DataType, parameter.SubType));
    const size_t start = parameter.Offset;
    if (start >= call.Arguments.size() || call.Arguments[start] == 0 ||
        call.Arguments.size() - start - 1 < parameter.Size) {
      param.Clear();
      continue;
    }
    std::span<const uint8_t> value(call.Arguments.data() + start + 1, parameter.Size);
    if (parameter.DataType == kFieldTypeBlob) {
      // A long value: its length and its index among the call's long values.
      int32_t length = 0;
      int32_t index = 0;
      if (value.size() >= 8) {
        std::memcpy(&length, value.data(), 4);
        std::memcpy(&index, value.data() + 4, 4);
      }
      if (value.size() < 8 || index < 0 || static_cast<size_t>(index) >= call.LongValues.size() || length < 0) {
        param.Clear();
        continue;
      }
      value = call.LongValues[static_cast<size_t>(index)];
      value = value.first(std::min(value.size(), static_cast<size_t>(length)));
    }
    param.SetValue(VariantOfEngineValue(parameter.DataType, parameter.SubType, value));
  }
}

}  // namespace

// ---- Installation

void TCairnEngine::SetTrigger(TriggerKind kind, TTriggerEvent handler) {
  triggers_[static_cast<size_t>(kind)] = std::move(handler);
  const bool any = std::any_of(triggers_.begin(), triggers_.end(), [](const TTriggerEvent& h) { return bool(h); });
  engine_->Events().SetTriggerHooks(this, any ? &ForwardTrigger : nullptr);
}

TCairnEngine::TRecordErrorEvent& TCairnEngine::RecordErrorHandler(RecordErrorKind kind) {
  switch (kind) {
    case RecordErrorKind::kInsert:
      return on_insert_error_;
    case RecordErrorKind::kUpdate:
      return on_update_error_;
    default:
      return on_delete_error_;
  }
}

void TCairnEngine::SetRecordError(RecordErrorKind kind, TRecordErrorEvent handler) {
  RecordErrorHandler(kind) = std::move(handler);
  const bool any = on_insert_error_ || on_update_error_ || on_delete_error_;
  engine_->Events().SetErrorHooks(this, any ? &ForwardRecordError : nullptr);
}

void TCairnEngine::SetOnCustomFunction(TCustomFunctionEvent handler) {
  on_custom_function_ = std::move(handler);
  engine_->Events().SetOnCustomFunction(this, on_custom_function_ ? &ForwardCustomFunction : nullptr);
}

void TCairnEngine::SetFunctions(const TCairnFunctions& functions) { functions_->Assign(functions); }

// ---- The components of a record event

TCairnEngine::RecordEventParties TCairnEngine::PartiesOf(EngineSessionState* session, TDataDirectory* database,
                                                         TDataCursor& cursor) {
  RecordEventParties parties;
  auto* engine_session = dynamic_cast<TDataSession*>(session);
  {
    std::lock_guard<std::recursive_mutex> guard(registry_section_);
    for (TCairnSession* candidate : sessions_) {
      if (engine_session != nullptr && candidate->EngineSession() == engine_session) parties.session = candidate;
      if (parties.session != nullptr) break;
    }
  }
  if (parties.session == nullptr) {
    if (engine_session == nullptr) throw std::logic_error("a record event without an engine session");
    auto wrapper = std::make_unique<TCairnSession>();
    wrapper->WrapEngineSession(*engine_session);
    parties.session = wrapper.get();
    wrapped_sessions_.push_back(std::move(wrapper));
  }
  for (int k = 0; k < parties.session->GetDatabaseCount() && parties.database == nullptr; ++k) {
    TCairnDatabase& candidate = parties.session->GetDatabase(k);
    if (candidate.EngineDatabase() == database) parties.database = &candidate;
  }
  if (parties.database == nullptr) {
    auto wrapper = std::make_unique<TCairnDatabase>(parties.session);
    wrapper->WrapEngineDatabase(*database);
    parties.database = wrapper.get();
    wrapped_databases_.push_back(std::move(wrapper));
  }
  parties.record = dynamic_cast<TCairnRecord*>(cursor.GetAttachment());
  if (parties.record == nullptr) {
    auto record = std::make_unique<TCairnRecord>();
    parties.record = record.get();
    cursor.SetAttachment(std::move(record));
  }
  return parties;
}

// ---- Triggers

void TCairnEngine::ForwardTrigger(void* data, TriggerKind kind, EngineSessionState* session, const uint8_t* old_record,
                                  const uint8_t* new_record, int32_t record_number, TDataCursor* cursor,
                                  TDataDirectory* database) {
  TCairnEngine& self = HookEngine(data);
  const size_t slot = static_cast<size_t>(kind);
  try {
    const RecordEventParties parties = self.PartiesOf(session, database, *cursor);
    TCairnRecord& record = *parties.record;
    const TTriggerEvent& handler = self.triggers_[slot];
    const auto call = [&] { handler(self, *parties.session, *parties.database, cursor->GetTableName(), record); };
    if (!IsBefore(kind)) {
      record.EndEdit();
      if (!handler) return;
      record.Attach(*cursor, record_number, true, Writable(old_record), Writable(new_record));
      call();
      return;
    }
    // The record's BLOBs are not all opened up front: an open BLOB puts its handle into the record
    // the engine is about to write or delete, which would then be stored in place of the BLOB's
    // reference. A handler reads a BLOB through a BLOB stream, which opens and closes it.
    if (!handler) return;
    // A record still in edit state from a write that failed stays attached only to that same
    // buffer (a retry); any other write attaches afresh.
    if (record.IsEditing() && record.RecordDataSet().CurrentBuffer() != new_record) record.EndEdit();
    if (!record.IsEditing()) {
      record.Attach(*cursor, record_number, true, Writable(old_record), Writable(new_record));
      record.BeginEdit();
    }
    try {
      call();
    } catch (...) {
      record.EndEdit();
      throw;
    }
  } catch (const ECairnEngineError&) {
    throw;
  } catch (const std::exception& error) {
    self.engine_->Errors().RaiseError(CAIRN_TRIGGERERROR, {.table = cursor->GetTableName(), .message = error.what()});
  }
  static_assert(kTriggerKinds == std::tuple_size_v<decltype(triggers_)>);
}

// ---- Record errors

void TCairnEngine::ForwardRecordError(void* data, RecordErrorKind kind, EngineSessionState* session,
                                      RecordErrorAction& action, const std::exception_ptr& error,
                                      const uint8_t* record_buffer, int32_t record_number, TDataCursor* cursor,
                                      TDataDirectory* database) {
  TCairnEngine& self = HookEngine(data);
  action = RecordErrorAction::kFail;
  if (kind != RecordErrorKind::kInsert && kind != RecordErrorKind::kUpdate && kind != RecordErrorKind::kDelete) return;
  const TRecordErrorEvent& handler = self.RecordErrorHandler(kind);
  const RecordEventParties parties = self.PartiesOf(session, database, *cursor);
  TCairnRecord& record = *parties.record;
  if (handler) {
    if (record.IsEditing() && record.RecordDataSet().CurrentBuffer() != record_buffer) record.EndEdit();
    if (!record.IsEditing()) {
      record.Attach(*cursor, record_number, true, Writable(record_buffer), Writable(record_buffer));
      record.BeginEdit();
    }
    platform::TDataAction answer = ToDataAction(action);
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& failure) {
      handler(self, *parties.session, *parties.database, cursor->GetTableName(), record, failure, answer);
    }
    action = ToRecordErrorAction(answer);
  }
  // The retry writes the record as the handler left it; otherwise the write is over.
  if (action != RecordErrorAction::kRetry) record.EndEdit();
}

// ---- Custom functions

void TCairnEngine::ForwardFunctions(void* data, uint16_t& count,
                                    std::vector<std::unique_ptr<CustomFunctionDescriptor>>& descriptors,
                                    int32_t capacity) {
  descriptors = HookEngine(data).functions_->BuildFunctionDescriptors();
  if (descriptors.size() > static_cast<size_t>(std::max(capacity, 0)))
    descriptors.resize(static_cast<size_t>(capacity));
  count = static_cast<uint16_t>(descriptors.size());
}

void TCairnEngine::ForwardCustomFunction(void* data, const CustomFunctionCall& call, int32_t capacity,
                                         std::optional<std::vector<uint8_t>>& result) {
  (void)capacity;
  TCairnEngine& self = HookEngine(data);
  result.reset();
  TCairnParams params;
  LoadParams(call, params);
  platform::Variant answer = platform::Variant::Null();
  self.on_custom_function_(self, call.Name, params, answer);
  if (answer.IsNullOrEmpty()) return;
  if (call.ResultType == kFieldTypeBlob) {
    if (answer.Type() != platform::VarType::kString) return;
    const std::string text = answer.AsString();
    std::vector<uint8_t> bytes(text.begin(), text.end());
    if (call.ResultSubType == kSubtypeMemo) bytes.push_back(0);
    result = std::move(bytes);
    return;
  }
  const std::optional<EngineValue> value = EngineValueOfVariant(answer);
  if (!value) return;
  std::vector<uint8_t> buffer(kValueBufferSize, 0);
  std::copy(value->bytes.begin(), value->bytes.end(), buffer.begin());
  const uint32_t target_size = FieldTypeBufferSize(call.ResultType, call.ResultSubType);
  if (target_size == 0 || !ConvertFieldData(value->type, static_cast<uint32_t>(value->bytes.size()), value->scale,
                                            buffer, value->scale, target_size, call.ResultType)) {
    return;
  }
  size_t size = target_size;
  if (call.ResultType == kFieldTypeString) {
    size = static_cast<size_t>(std::find(buffer.begin(), buffer.end(), uint8_t{0}) - buffer.begin()) + 1;
  }
  buffer.resize(std::min(size, buffer.size()));
  result = std::move(buffer);
}

}  // namespace cairn
