// Data sources and data links: how data-aware controls, detail datasets and queries follow a
// dataset.
//
// A TDataSource connects one dataset to any number of TDataLinks. The dataset sends each data
// event to its data sources; a source passes it to its links and then runs its own handlers:
// OnStateChange when the state it reports changes, OnDataChange on a field, record or
// dataset change and on scrolling, OnUpdateData when the record is about to be posted (after
// the links have written their pending text). A disabled source reports the inactive state.
//
// A TDataLink turns the events into calls of its virtual operations: ActiveChanged (the
// dataset opened or closed), EditingChanged, RecordChanged (a field, or nullptr for the whole
// record), DataSetChanged, DataSetScrolled (how far its view moved), LayoutChanged,
// UpdateData, CheckBrowseMode and FocusControl. A link that shows several rows sets
// BufferCount; the dataset keeps at least as many records in its window, and the link keeps
// its first row so that the active record stays in view (ActiveRecord is the active record's
// row in the link's view).
//
// TMasterDataLink is the link of a detail dataset to its master: it knows the master fields
// (FieldNames) and calls OnMasterChange when the master moves to another record or one of
// those fields changes (not in key entry), and OnMasterDisable when the master closes or the
// list of fields is empty.
//
// Sources, links and datasets detach from each other when either is destroyed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/dataset.h"

namespace platform {

class TDataSource {
 public:
  TDataSource() = default;
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;
  ~TDataSource();

  TDataSet* DataSet() const { return dataset_; }
  void SetDataSet(TDataSet* dataset);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // True by default: Edit puts a browsing dataset into edit state.
  bool AutoEdit() const { return auto_edit_; }
  void SetAutoEdit(bool value) { auto_edit_ = value; }
  // The dataset's state, or inactive without a dataset or while disabled.
  TDataSetState State() const { return state_; }
  void Edit();
  // True when a detail link of this source belongs to the dataset or to one linked to it.
  bool IsLinkedTo(const TDataSet* dataset) const;

  std::function<void(TDataSource&)> OnStateChange;
  std::function<void(TDataSource&, TField*)> OnDataChange;
  std::function<void(TDataSource&)> OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, DataEventInfo info);
  void NotifyLinks(TDataEvent event, DataEventInfo info);
  void UpdateState();

  TDataSet* dataset_ = nullptr;
  std::vector<TDataLink*> links_;
  bool enabled_ = true;
  bool auto_edit_ = true;
  TDataSetState state_ = dsInactive;
};

class TDataLink {
 public:
  TDataLink() = default;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;
  virtual ~TDataLink();

  TDataSource* DataSource() const { return data_source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const { return data_source_ != nullptr ? data_source_->DataSet() : nullptr; }
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  int BufferCount() const { return buffer_count_; }
  void SetBufferCount(int count);
  // The active record's row in this link's view.
  int ActiveRecord() const;
  // Makes a row of the view the dataset's active record (for drawing rows).
  void SetActiveRecord(int row);
  // Records in this link's view.
  int RecordCount() const;
  // Asks the data source to edit; true when the link is editing afterwards.
  bool Edit();
  // Lets the link write its pending value now.
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) {
    (void)distance;
    DataSetChanged();
  }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* field) { (void)field; }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) { (void)field; }
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  void DataEvent(TDataEvent event, DataEventInfo info);
  void UpdateState();
  // Keeps the active record inside the view; answers how far the view moved.
  int KeepActiveInView(int first_before);

  TDataSource* data_source_ = nullptr;
  int buffer_count_ = 1;
  int first_record_ = 0;
  bool active_ = false;
  bool editing_ = false;
  bool read_only_ = false;
  bool updating_ = false;
};

// A link that belongs to a detail dataset.
class TDetailDataLink : public TDataLink {
 public:
  virtual TDataSet* GetDetailDataSet() const { return nullptr; }
};

class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet& detail) : detail_(detail) {}

  // ";"-separated names of the master's fields.
  const std::string& FieldNames() const { return field_names_; }
  void SetFieldNames(std::string names);
  const std::vector<TField*>& Fields() const { return fields_; }
  TDataSet* GetDetailDataSet() const override { return &detail_; }

  std::function<void(TMasterDataLink&)> OnMasterChange;
  std::function<void(TMasterDataLink&)> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

 private:
  TDataSet& detail_;
  std::string field_names_;
  std::vector<TField*> fields_;
};

}  // namespace platform
