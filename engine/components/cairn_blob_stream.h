// The stream an engine dataset gives out for a BLOB field of its active record: it reads and
// writes the BLOB through the dataset's cursor, in the record buffer of the moment.
//
// A stream opens the BLOB in the cursor unless the field was already written in this edit (then
// the BLOB open in the record buffer is used, so that the changes of several streams add up until
// the record is posted or cancelled). Writing needs a field that is not read-only and, for a table
// or query, the edit, insert or key-entry state; the trigger record's dataset reads instead when it
// is not editing. Mode bmWrite empties the BLOB at once. A stream on a dataset without an active
// record stays closed: it reads nothing and has size 0.
//
// When the stream goes, a written field is flagged modified and the dataset hears of the change;
// a BLOB opened only for this stream is closed again.
#pragma once

#include <cstdint>

#include "engine/cursor/interface/data_cursor.h"
#include "platform/dataset/db_types.h"
#include "platform/dataset/field.h"
#include "platform/dataset/streams.h"

namespace cairn {

class TCairnBaseDataSet;

class TCairnBlobStream : public platform::TStream {
 public:
  // "Field '%s' cannot be modified" for a read-only field; "Table is not in edit or insert
  // mode" for writing a table or query that is not editing.
  TCairnBlobStream(platform::TField& field, platform::TBlobStreamMode mode);
  ~TCairnBlobStream() override;
  TCairnBlobStream(const TCairnBlobStream&) = delete;
  TCairnBlobStream& operator=(const TCairnBlobStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // The position may pass the end: a write there extends the BLOB.
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;
  // Extends or truncates the BLOB.
  void SetSize(int64_t size) override;
  int64_t Size() override { return GetBlobSize(); }
  // Cuts the BLOB at the position.
  void Truncate();
  int64_t GetBlobSize();

 private:
  std::span<uint8_t> Record() const;
  int16_t Number() const { return static_cast<int16_t>(field_.FieldNo()); }
  // The field's BLOB was already written in this edit.
  bool FieldModified() const;

  platform::TField& field_;
  TCairnBaseDataSet* dataset_ = nullptr;
  TDataCursor* cursor_ = nullptr;
  uint8_t* record_ = nullptr;
  FieldNumbering numbering_ = FieldNumbering::kCursor;
  bool open_ = false;
  bool modified_ = false;
  int32_t position_ = 0;
};

}  // namespace cairn
