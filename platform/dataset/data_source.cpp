// Data sources, data links and master links.
#include "platform/dataset/data_source.h"

#include <algorithm>

namespace platform {

TDataSource::~TDataSource() {
  // The loop runs over a copy, as UpdateState calls into the links. With its pointer already null,
  // each link works out dsInactive, and an active one gets ActiveChanged.
  for (TDataLink* link : std::vector<TDataLink*>(links_)) {
    link->data_source_ = nullptr;
    link->UpdateState();
  }
  links_.clear();
  if (dataset_ != nullptr) dataset_->RemoveDataSource(this);
}

void TDataSource::SetDataSet(TDataSet* dataset) {
  if (dataset == dataset_) return;
  if (dataset_ != nullptr) dataset_->RemoveDataSource(this);
  dataset_ = dataset;
  if (dataset_ != nullptr) dataset_->AddDataSource(this);
  // Comes after the dataset has counted this source's links, so its buffers are asked for before
  // the links hear that it is active.
  UpdateState();
}

void TDataSource::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  UpdateState();
}

void TDataSource::Edit() {
  // Tests the source's own state, which is dsInactive while the source is disabled, so a disabled
  // source does not start an edit.
  if (auto_edit_ && state_ == dsBrowse && dataset_ != nullptr) dataset_->Edit();
}

// Searches downward from master to detail: each detail link names its dataset, and that dataset's
// own sources are searched in turn. Links that are not detail links are passed over.
bool TDataSource::IsLinkedTo(const TDataSet* dataset) const {
  for (TDataLink* link : links_) {
    const TDetailDataLink* detail_link = dynamic_cast<const TDetailDataLink*>(link);
    const TDataSet* detail = detail_link != nullptr ? detail_link->GetDetailDataSet() : nullptr;
    if (detail == nullptr) continue;
    if (detail == dataset) return true;
    for (const TDataSource* source : detail->data_sources_) {
      if (source->IsLinkedTo(dataset)) return true;
    }
  }
  return false;
}

void TDataSource::UpdateState() {
  TDataSetState state = enabled_ && dataset_ != nullptr ? dataset_->State() : dsInactive;
  if (state == state_) return;
  // Stored before anyone is told, because the links read State() to work out their own flags.
  state_ = state;
  NotifyLinks(deUpdateState, {});
  if (OnStateChange) OnStateChange(*this);
}

void TDataSource::DataEvent(TDataEvent event, DataEventInfo info) {
  if (event == deUpdateState) {
    // The event is not passed on as it stands. UpdateState compares states first, so links hear
    // only of a real change in what this source reports.
    UpdateState();
    return;
  }
  if (state_ == dsInactive) return;
  NotifyLinks(event, info);
  switch (event) {
    case deFieldChange:
      if (OnDataChange) OnDataChange(*this, info.field);
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

void TDataSource::NotifyLinks(TDataEvent event, DataEventInfo info) {
  for (TDataLink* link : std::vector<TDataLink*>(links_)) {
    // A handler may have detached a later link.
    if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->DataEvent(event, info);
  }
}

// Only detaches and lets the dataset recount its buffers. ActiveChanged is not called, since the
// derived part of the link is already destroyed here.
TDataLink::~TDataLink() {
  if (data_source_ == nullptr) return;
  auto& links = data_source_->links_;
  links.erase(std::remove(links.begin(), links.end(), this), links.end());
  if (data_source_->dataset_ != nullptr) data_source_->dataset_->UpdateBufferCount();
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == data_source_) return;
  if (data_source_ != nullptr) {
    auto& links = data_source_->links_;
    // The link must leave the list before the recount, or the old dataset would still count its
    // BufferCount.
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
    if (data_source_->dataset_ != nullptr) data_source_->dataset_->UpdateBufferCount();
  }
  data_source_ = source;
  if (data_source_ != nullptr) {
    data_source_->links_.push_back(this);
    if (data_source_->dataset_ != nullptr) data_source_->dataset_->UpdateBufferCount();
  }
  UpdateState();
}

void TDataLink::SetReadOnly(bool value) {
  read_only_ = value;
  UpdateState();
}

void TDataLink::SetBufferCount(int count) {
  count = std::max(count, 1);
  if (count == buffer_count_) return;
  buffer_count_ = count;
  TDataSet* dataset = DataSet();
  if (dataset != nullptr) dataset->UpdateBufferCount();
  // Only the corrected first_record_ matters here; the distance returned is not needed.
  if (active_) KeepActiveInView(first_record_);
}

int TDataLink::ActiveRecord() const {
  TDataSet* dataset = DataSet();
  // With the active record in buffer 4 and the view starting at buffer 2, the row is 2.
  return dataset != nullptr && active_ ? dataset->active_record_ - first_record_ : 0;
}

void TDataLink::SetActiveRecord(int row) {
  TDataSet* dataset = DataSet();
  if (dataset != nullptr && active_) dataset->SetActiveRecordIndex(first_record_ + row);
}

int TDataLink::RecordCount() const {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || !active_) return 0;
  // A window may hold fewer records than the view has rows: 5 records, a view from buffer 3 and 4
  // rows give 2.
  return std::clamp(dataset->WindowRecordCount() - first_record_, 0, buffer_count_);
}

bool TDataLink::Edit() {
  if (!read_only_ && data_source_ != nullptr) data_source_->Edit();
  // Answers from editing_, which UpdateState has refreshed by now if the dataset did change state.
  return editing_;
}

void TDataLink::UpdateRecord() {
  // While this is set, DataEvent drops field and record changes, so a link that writes its value
  // is not told to reload in the middle of it. It is reset on a throw too, or the link would stay
  // deaf to them.
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::UpdateState() {
  TDataSetState state = data_source_ != nullptr ? data_source_->State() : dsInactive;
  bool active = state != dsInactive;
  if (active != active_) {
    active_ = active;
    // A view that opens or closes starts again from buffer 0, and is then moved to show the active
    // record before ActiveChanged runs.
    first_record_ = 0;
    if (active_) KeepActiveInView(0);
    ActiveChanged();
  }
  // Edit, insert and key entry all count as editing, so a move from one to another does not call
  // EditingChanged.
  bool editing = active_ && !read_only_ && (state == dsEdit || state == dsInsert || state == dsSetKey);
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

int TDataLink::KeepActiveInView(int first_before) {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr) return 0;
  const int active = dataset->active_record_;
  const int count = dataset->WindowRecordCount();
  if (first_record_ > active) first_record_ = active;
  // With 3 rows, 6 records, the active record in buffer 5 and the view at 0, the view moves to 5 -
  // 3 + 1 = 3, and the result is 3.
  if (active >= first_record_ + buffer_count_) first_record_ = active - buffer_count_ + 1;
  // Avoids blank rows at the end. With fewer records than rows this goes below zero, which the
  // next line puts back to 0.
  if (first_record_ + buffer_count_ > count) first_record_ = count - buffer_count_;
  if (first_record_ < 0) first_record_ = 0;
  return first_record_ - first_before;
}

void TDataLink::DataEvent(TDataEvent event, DataEventInfo info) {
  switch (event) {
    case deUpdateState:
      UpdateState();
      break;
    case deFieldChange:
      if (active_ && !updating_) RecordChanged(info.field);
      break;
    case deRecordChange:
      if (active_ && !updating_) RecordChanged(nullptr);
      break;
    case deDataSetChange:
      if (active_) {
        KeepActiveInView(first_record_);
        DataSetChanged();
      }
      break;
    case deDataSetScroll:
      if (active_) {
        // The records moved `distance` buffers toward buffer 0; the view follows its records
        // first, then keeps the active one in sight.
        int first = first_record_;
        // With one row, one buffer and a distance of 1, the view goes from 0 to -1 and is pulled
        // back to 0, so the link hears 1 + 0 - 0 = 1. With 3 rows at buffer 2 and the active
        // record still in sight, it ends at 1 and hears 1 + 1 - 2 = 0.
        first_record_ -= info.distance;
        KeepActiveInView(first_record_);
        DataSetScrolled(info.distance + first_record_ - first);
      }
      break;
    case deLayoutChange:
      if (active_) {
        KeepActiveInView(first_record_);
        LayoutChanged();
      }
      break;
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(info.field);
      break;
    default:
      break;
  }
}

void TMasterDataLink::SetFieldNames(std::string names) {
  field_names_ = std::move(names);
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  // The field pointers belong to the master dataset, so the list is emptied first and filled again
  // only while the master is active. A name that fails leaves it empty, not half filled.
  fields_.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(fields_, field_names_);
    } catch (...) {
      fields_.clear();
      throw;
    }
  }
  // A closed detail gets no event, but its field list is up to date by this point.
  if (!detail_.Active()) return;
  if (Active() && !fields_.empty()) {
    if (OnMasterChange) OnMasterChange(*this);
  } else if (OnMasterDisable) {
    OnMasterDisable(*this);
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_.Active()) detail_.CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  if (DataSource() == nullptr || DataSource()->State() == dsSetKey || !detail_.Active() || fields_.empty()) return;
  // A null field means the whole record and goes through; a single field counts only if it is one
  // of the master fields.
  if (field != nullptr && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  if (OnMasterChange) OnMasterChange(*this);
}

}  // namespace platform
