/*
 * Places one forwarding function in each notification slot of a dataset, its fields or a data
 * source, and passes every call on to an event that can hold several handlers. The dataset's own
 * slots are taken in the constructor, a field's when its name is first asked for, and the record
 * filter with the first test. The forwarders point into the hub, so the destructors empty the
 * slots before the hub's memory goes.
 */
#include "app/kit/core/dataset_events.h"

namespace kestal {

DataSetEvents::DataSetEvents(platform::TDataSet& dataset) : dataset_(dataset) {
  // The forwarder refers to the event itself, not to its handlers at this moment, so handlers
  // added later run as well.
  auto relay = [](platform::Event<platform::TDataSet&>& event) {
    return [&event](platform::TDataSet& changed) { event(changed); };
  };
  auto before_change = [this](platform::Event<platform::TDataSet&>& event) {
    return [this, &event](platform::TDataSet& changed) {
      // The count is read when the event fires, and being a count it lets pauses nest: events
      // resume when the last guard ends.
      if (paused_ == 0) event(changed);
    };
  };
  dataset_.BeforeInsert = before_change(BeforeInsert);
  dataset_.BeforeEdit = before_change(BeforeEdit);
  dataset_.BeforeDelete = before_change(BeforeDelete);
  dataset_.BeforePost = relay(BeforePost);
  dataset_.AfterInsert = relay(AfterInsert);
  dataset_.AfterEdit = relay(AfterEdit);
  dataset_.AfterPost = relay(AfterPost);
  dataset_.AfterDelete = relay(AfterDelete);
  dataset_.AfterCancel = relay(AfterCancel);
  dataset_.OnNewRecord = relay(OnNewRecord);
}

DataSetEvents::~DataSetEvents() {
  dataset_.BeforeInsert = dataset_.BeforeEdit = dataset_.BeforeDelete = dataset_.BeforePost = nullptr;
  dataset_.AfterInsert = dataset_.AfterEdit = dataset_.AfterPost = dataset_.AfterDelete = dataset_.AfterCancel =
      nullptr;
  dataset_.OnNewRecord = nullptr;
  // The filter slot is given back only if a record test had taken it.
  if (!record_tests_.empty()) dataset_.SetOnFilterRecord(nullptr);
  for (auto& [name, events] : fields_) {
    events->field->OnValidate = nullptr;
    events->field->OnChange = nullptr;
  }
}

DataSetEvents::FieldEvents& DataSetEvents::Field(std::string_view field_name) {
  auto found = fields_.find(field_name);
  if (found != fields_.end()) return *found->second;
  auto events = std::make_unique<FieldEvents>();
  events->field = &dataset_.FieldByName(field_name);
  // The entry lives on the heap, so this pointer stays valid when its unique_ptr moves into the
  // map.
  FieldEvents* held = events.get();
  events->field->OnValidate = [held](platform::TField& field) { held->validate(field); };
  events->field->OnChange = [held](platform::TField& field) { held->changed(field); };
  return *fields_.emplace(std::string(field_name), std::move(events)).first->second;
}

platform::Event<platform::TField&>& DataSetEvents::Validate(std::string_view field_name) {
  return Field(field_name).validate;
}

platform::Event<platform::TField&>& DataSetEvents::Changed(std::string_view field_name) {
  return Field(field_name).changed;
}

void DataSetEvents::AddRecordTest(std::function<bool(platform::TDataSet&)> test) {
  if (!test) return;
  const bool first = record_tests_.empty();
  record_tests_.push_back(std::move(test));
  if (!first) return;
  // The list is walked for each record, so later tests take effect without setting the slot again.
  // The first failing test decides, and a pass leaves `accept` as it was.
  dataset_.SetOnFilterRecord([this](platform::TDataSet& record, bool& accept) {
    for (const auto& passes : record_tests_) {
      if (!passes(record)) {
        accept = false;
        return;
      }
    }
  });
}

void DataSetEvents::Clear() {
  for (auto* event : {&BeforeInsert, &BeforeEdit, &BeforePost, &BeforeDelete, &AfterInsert, &AfterEdit, &AfterPost,
                      &AfterDelete, &AfterCancel, &OnNewRecord}) {
    event->Clear();
  }
  // Entries are emptied but not erased, because the fields' slots still point to them.
  for (auto& [name, events] : fields_) {
    events->validate.Clear();
    events->changed.Clear();
  }
}

DataSourceEvents::DataSourceEvents(platform::TDataSource& source) : source_(source) {
  source_.OnDataChange = [this](platform::TDataSource&, platform::TField* field) { DataChange(field); };
  source_.OnStateChange = [this](platform::TDataSource&) { StateChange(); };
}

DataSourceEvents::~DataSourceEvents() {
  source_.OnDataChange = nullptr;
  source_.OnStateChange = nullptr;
}

void DataSourceEvents::Clear() {
  DataChange.Clear();
  StateChange.Clear();
}

}  // namespace kestal
