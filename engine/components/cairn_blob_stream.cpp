// BLOB streams over the cursor's BLOB calls.
#include "engine/components/cairn_blob_stream.h"

#include <algorithm>
#include <limits>

#include "engine/components/cairn_dataset.h"
#include "engine/components/component_messages.h"
#include "platform/dataset/db_errors.h"
#include "platform/dataset/field_classes.h"

namespace cairn {

namespace {

// Key entry counts as editing here, next to edit and insert. Outside these three states the
// constructor either refuses a writing mode or falls back to reading.
bool Editing(platform::TDataSetState state) {
  return state == platform::dsEdit || state == platform::dsInsert || state == platform::dsSetKey;
}

// In these two states the stream opens and frees the BLOB for itself, whatever FieldModified()
// answers.
bool ReadsOtherValues(platform::TDataSetState state) {
  return state == platform::dsFilter || state == platform::dsOldValue;
}

// Keeps a position within 0 to 2147483647, the range of position_: -5 becomes 0 and 3000000000
// becomes 2147483647.
int32_t ClampPosition(int64_t position) {
  return static_cast<int32_t>(std::clamp<int64_t>(position, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

TCairnBlobStream::TCairnBlobStream(platform::TField& field, platform::TBlobStreamMode mode) : field_(field) {
  // Leaving early here or at the record test keeps open_ false. The other methods test it before
  // they touch cursor_, which is still null then.
  dataset_ = dynamic_cast<TCairnBaseDataSet*>(field.DataSet());
  if (dataset_ == nullptr || dataset_->Cursor() == nullptr) return;
  record_ = dataset_->GetActiveRecordBuffer();
  if (record_ == nullptr) return;
  cursor_ = dataset_->Cursor();
  numbering_ = dataset_->Numbering();
  const platform::TDataSetState state = dataset_->State();
  // A field already modified in this edit skips the whole block: its BLOB is open in the record
  // buffer, and the read-only and state checks are not repeated.
  if (ReadsOtherValues(state) || !FieldModified()) {
    if (mode != platform::bmRead) {
      if (field.ReadOnly()) platform::DatabaseErrorFmt(platform::messages::kFieldReadOnly, {field.DisplayName()});
      if (!Editing(state)) {
        // A table or query refuses; the trigger record's dataset reads.
        if (dynamic_cast<TCairnDataSet*>(dataset_) != nullptr) {
          platform::DatabaseError(component_messages::kNotInEditMode);
        }
        mode = platform::bmRead;
      }
    }
    const BlobOpenMode open_mode = mode == platform::bmRead ? BlobOpenMode::kRead : BlobOpenMode::kReadWrite;
    cursor_->Blobs().Open(Number(), Record(), {.mode = open_mode, .numbering = numbering_});
  }
  // Set only once Open has returned. If a check or Open raises, the object was never constructed
  // and its destructor does not run.
  open_ = true;
  // A bmWrite turned into bmRead above does not get here, so a dataset that is not editing keeps
  // its BLOB content.
  if (mode == platform::bmWrite) {
    cursor_->Blobs().Truncate(Number(), Record(), 0, numbering_);
    modified_ = true;
  }
}

TCairnBlobStream::~TCairnBlobStream() {
  if (!open_) return;
  auto* blob = dynamic_cast<platform::TBlobField*>(&field_);
  // The flag must be set before FieldModified() is asked below: a BLOB this stream wrote then
  // counts as modified and stays open for the record, while one that was only read is freed.
  if (modified_ && blob != nullptr) blob->SetModified(true);
  try {
    if (ReadsOtherValues(dataset_->State()) || !FieldModified()) cursor_->Blobs().Free(Number(), Record(), numbering_);
    if (modified_) dataset_->DataEvent(platform::deFieldChange, {&field_, 0});
  } catch (...) {
    // An exception leaving a destructor would end the program, so it is handed to the dataset's
    // handler.
    dataset_->InternalHandleException();
  }
}

// The pointer is the one taken in the constructor, while the size is asked of the cursor at each
// call. Needs a non-null cursor_, so callers test open_ first.
std::span<uint8_t> TCairnBlobStream::Record() const { return {record_, static_cast<size_t>(cursor_->GetRecordSize())}; }

bool TCairnBlobStream::FieldModified() const {
  const auto* blob = dynamic_cast<const platform::TBlobField*>(&field_);
  return blob != nullptr && blob->Modified();
}

int64_t TCairnBlobStream::Read(void* buffer, int64_t count) {
  if (!open_ || count <= 0) return 0;
  const auto wanted = static_cast<size_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
  const int32_t read =
      cursor_->Blobs().Get(Number(), Record(), position_, {static_cast<uint8_t*>(buffer), wanted}, numbering_);
  // Moves by the count Get reported, which may be less than was asked for.
  position_ += read;
  return read;
}

int64_t TCairnBlobStream::Write(const void* buffer, int64_t count) {
  if (!open_ || count <= 0) return 0;
  const auto size = static_cast<size_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
  cursor_->Blobs().Put(Number(), Record(), position_, {static_cast<const uint8_t*>(buffer), size}, numbering_);
  // The sum is formed in 64 bits before clamping: position 2147483000 plus 1000 bytes would
  // overflow int32_t and stops at 2147483647.
  position_ = ClampPosition(int64_t{position_} + static_cast<int64_t>(size));
  modified_ = true;
  return static_cast<int64_t>(size);
}

int64_t TCairnBlobStream::Seek(int64_t offset, platform::TSeekOrigin origin) {
  switch (origin) {
    case platform::soBeginning:
      position_ = ClampPosition(offset);
      break;
    case platform::soCurrent:
      position_ = ClampPosition(position_ + offset);
      break;
    case platform::soEnd:
      // With a BLOB of 100 bytes, offset -10 gives 90 and offset -200 gives 0. A closed stream
      // counts from size 0.
      position_ = ClampPosition(GetBlobSize() + offset);
      break;
  }
  return position_;
}

void TCairnBlobStream::SetSize(int64_t size) {
  if (!open_) return;
  const int64_t current = GetBlobSize();
  const int32_t wanted = ClampPosition(size);
  if (wanted > current) {
    // An empty Put at the new size extends the BLOB without supplying data. position_ is left
    // alone in both branches, so after a cut from 100 to 40 a position of 70 lies past the end.
    cursor_->Blobs().Put(Number(), Record(), wanted, {}, numbering_);
  } else if (wanted < current) {
    cursor_->Blobs().Truncate(Number(), Record(), wanted, numbering_);
  } else {
    return;
  }
  modified_ = true;
}

void TCairnBlobStream::Truncate() {
  if (!open_) return;
  cursor_->Blobs().Truncate(Number(), Record(), position_, numbering_);
  modified_ = true;
}

int64_t TCairnBlobStream::GetBlobSize() {
  if (!open_) return 0;
  return cursor_->Blobs().Size(Number(), Record(), numbering_);
}

}  // namespace cairn
