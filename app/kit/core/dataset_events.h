// DataSetEvents, DataSourceEvents: the kit's hold on the handlers of a dataset (and its fields)
// or of a data source, published as events many parts may handle.
//
// A dataset has one slot per event. The kit's parts that watch one table (the entry window's
// checks, its detail lines, the window built on it, a field's presentation) would overwrite
// each other's handler there, or chain them by hand and unhook them again in their
// destructors. Instead the kit takes the slots over once, here, and every part adds its handler
// to the event: handlers run in the order they were added, and an exception from one stops the
// rest and travels on (refusing the post or the edit, as a handler of the slot would).
//
// The object that owns the hub clears it before anything its handlers reach goes away: the
// destructor gives every slot back empty, so no later close or scroll calls into a window that
// is being destroyed. Module code never assigns a slot itself (a source check beside the
// include check refuses it): it adds to these events, or to the ones the kit's windows publish.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/event.h"

namespace kestal {

class DataSetEvents {
 public:
  // Takes over the dataset's notification slots (they must be empty).
  explicit DataSetEvents(platform::TDataSet& dataset);
  ~DataSetEvents();
  DataSetEvents(const DataSetEvents&) = delete;
  DataSetEvents& operator=(const DataSetEvents&) = delete;

  platform::TDataSet& DataSet() const { return dataset_; }

  platform::Event<platform::TDataSet&> BeforeInsert, BeforeEdit, BeforePost, BeforeDelete;
  platform::Event<platform::TDataSet&> AfterInsert, AfterEdit, AfterPost, AfterDelete, AfterCancel;
  platform::Event<platform::TDataSet&> OnNewRecord;
  // A field's validation (raise to refuse the value being set) and its change, by field name.
  // The field must outlive the hub (persistent fields do).
  platform::Event<platform::TField&>& Validate(std::string_view field_name);
  platform::Event<platform::TField&>& Changed(std::string_view field_name);

  // A record test: while the dataset is filtered it shows only the records every test added
  // passes (the dataset's one record-filter slot, taken when the first test is added). A test
  // that raises travels on as an exception of the dataset's own handler does.
  void AddRecordTest(std::function<bool(platform::TDataSet&)> test);

  // While the returned guard lives, the before-change events (insert, edit, delete) do not run:
  // the kit's own writes (putting back a document's lines) are nobody's changes.
  class Pause {
   public:
    explicit Pause(DataSetEvents& events) : events_(events) { ++events_.paused_; }
    ~Pause() { --events_.paused_; }
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

   private:
    DataSetEvents& events_;
  };

  // Every handler forgotten (the owner is going away; the slots stay taken until the hub ends).
  void Clear();

 private:
  struct FieldEvents {
    platform::TField* field = nullptr;
    platform::Event<platform::TField&> validate, changed;
  };
  FieldEvents& Field(std::string_view field_name);

  platform::TDataSet& dataset_;
  int paused_ = 0;
  std::vector<std::function<bool(platform::TDataSet&)>> record_tests_;
  std::map<std::string, std::unique_ptr<FieldEvents>, std::less<>> fields_;
};

class DataSourceEvents {
 public:
  explicit DataSourceEvents(platform::TDataSource& source);
  ~DataSourceEvents();
  DataSourceEvents(const DataSourceEvents&) = delete;
  DataSourceEvents& operator=(const DataSourceEvents&) = delete;

  // A record reached (nullptr) or a field changed (the field).
  platform::Event<platform::TField*> DataChange;
  platform::Event<> StateChange;
  void Clear();

 private:
  platform::TDataSource& source_;
};

}  // namespace kestal
