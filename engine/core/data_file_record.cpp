// Records of the data file: status, link, RecordID and RecordHash, and their disk images.
#include "engine/core/data_file_record.h"

#include <cstring>

#include "engine/core/data_file.h"
#include "engine/core/engine_error_codes.h"

namespace cairn {

// ---------------------------------------------------------------------------------------------
// TRecord

TRecord::TRecord(TDataFile& file) : TBuffer(file), file_(file) {}

void TRecord::Assign(const TBuffer& other) { TBuffer::Assign(other); }

void TRecord::Clear(uint8_t kind) {
  // Sizing comes first, so that the base Clear works on a buffer of the file's memory record size.
  SetSize(file_.GetMemoryBufferSize());
  TBuffer::Clear(kind);
}

// Deciphers in place before the base class reads the image, so the caller's span holds plain bytes
// afterwards.
void TRecord::LoadImage(std::span<uint8_t> disk_image) {
  if (file_.IsEncrypted()) {
    const TBufferCipher* cipher = file_.Table().Cipher();
    // This raise must not return, since the next line dereferences the cipher.
    if (!cipher) file_.Table().RaiseError(CAIRN_NOTSUFFTABLERIGHTS);
    cipher->Decipher(disk_image.data(), static_cast<size_t>(file_.GetDiskBufferSize()));
  }
  TBuffer::LoadImage(disk_image);
}

// Mirrors LoadImage: the base class fills the image first, then only that image is enciphered in
// place, over the file's disk buffer size.
void TRecord::SaveImage(std::span<uint8_t> disk_image) {
  TBuffer::SaveImage(disk_image);
  if (file_.IsEncrypted()) {
    const TBufferCipher* cipher = file_.Table().Cipher();
    if (!cipher) file_.Table().RaiseError(CAIRN_NOTSUFFTABLERIGHTS);
    cipher->Encipher(disk_image.data(), static_cast<size_t>(file_.GetDiskBufferSize()));
  }
}

uint8_t TRecord::GetStatus() const { return Data()[record_layout::kStatus]; }

void TRecord::SetStatus(uint8_t status) {
  Data()[record_layout::kStatus] = status;
  SetDirty(true);
}

int32_t TRecord::GetNextFree() const {
  // The link bytes also hold the number set by SetPhysicalNumber, so they count as a free link
  // only in a deleted record. After SetPhysicalNumber(7) on a record with another status, this
  // still returns 0.
  if (GetStatus() != record_layout::kDeleted) return 0;
  return bytes::GetI32({Data(), static_cast<size_t>(Size())}, record_layout::kLink);
}

// Leaves the status alone: GetNextFree returns this link only while the status is kDeleted.
void TRecord::SetNextFree(int32_t link) {
  bytes::PutI32({Data(), static_cast<size_t>(Size())}, record_layout::kLink, link);
  SetDirty(true);
}

int32_t TRecord::GetRecordID() const {
  return bytes::GetI32({Data(), static_cast<size_t>(Size())}, record_layout::kRecordID);
}

void TRecord::SetRecordID(int32_t id) {
  bytes::PutI32({Data(), static_cast<size_t>(Size())}, record_layout::kRecordID, id);
  SetDirty(true);
}

TDigest TRecord::GetRecordHash() const {
  TDigest hash;
  std::memcpy(hash.data(), Data() + record_layout::kRecordHash, hash.size());
  return hash;
}

void TRecord::SetRecordHash(const TDigest& hash) {
  std::memcpy(Data() + record_layout::kRecordHash, hash.data(), hash.size());
  SetDirty(true);
}

// Overwrites the same bytes as SetNextFree, so a deleted record would lose its free link. Unlike
// the other setters here, it doesn't mark the record dirty.
void TRecord::SetPhysicalNumber(int32_t number) {
  bytes::PutI32({Data(), static_cast<size_t>(Size())}, record_layout::kLink, number);
}

}  // namespace cairn
