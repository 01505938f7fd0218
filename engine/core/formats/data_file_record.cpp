// Records of the data file: status, link, RecordID and RecordHash, and their disk images.
#include "engine/core/formats/data_file_record.h"

#include <algorithm>
#include <cstring>

#include "engine/core/formats/data_file.h"

namespace cairn {

// ---------------------------------------------------------------------------------------------
// TRecord

// LoadImage below sets the size and copies every byte of it (the disk and memory sizes of a
// record are the same), so a record taken only to be loaded needs no clearing first.
TRecord::TRecord(TDataFile& file, std::span<uint8_t> storage) : TBuffer(file, storage) { load_rewrites_all_ = true; }

TDataFile& TRecord::File() const { return static_cast<TDataFile&>(owner_); }

void TRecord::Assign(const TBuffer& other) { TBuffer::Assign(other); }

// The data file's own sizes are called directly (not through the cache's virtual table): these
// run once per record that a scan brings in.
void TRecord::Clear(uint8_t kind) {
  SetSize(File().TDataFile::GetMemoryBufferSize());
  TBuffer::Clear(kind);
}

void TRecord::LoadImage(std::span<uint8_t> disk_image) {
  TDataFile& file = File();
  // The encrypted flag is asked first: a plain table's read takes no call through the file kind.
  if (file.IsEncrypted()) {
    file.TableCipher()->Decipher(disk_image.data(), static_cast<size_t>(file.TDataFile::GetDiskBufferSize()));
  }
  SetSize(file.TDataFile::GetMemoryBufferSize());
  const size_t count = std::min<size_t>(static_cast<size_t>(Size()), disk_image.size());
  uint8_t* target = Data();
  const uint8_t* source = disk_image.data();
  if (count >= 16 && count <= 64) {
    // Most records are this short: two overlapping fixed-size copies instead of a library call.
    const size_t half = count <= 32 ? 16 : 32;
    std::memcpy(target, source, 16);
    std::memcpy(target + count - 16, source + count - 16, 16);
    if (half == 32) {
      std::memcpy(target + 16, source + 16, 16);
      std::memcpy(target + count - 32, source + count - 32, 16);
    }
  } else {
    std::memcpy(target, source, count);
  }
  SetDirty(false);
}

void TRecord::SaveImage(std::span<uint8_t> disk_image) {
  TBuffer::SaveImage(disk_image);
  TDataFile& file = File();
  if (const BufferCipher* cipher = file.TableCipher()) {
    cipher->Encipher(disk_image.data(), static_cast<size_t>(file.GetDiskBufferSize()));
  }
}

uint8_t TRecord::GetStatus() const { return Data()[record_layout::kStatus]; }

void TRecord::SetStatus(uint8_t status) {
  Data()[record_layout::kStatus] = status;
  SetDirty(true);
}

int32_t TRecord::GetNextFree() const {
  if (GetStatus() != record_layout::kDeleted) return 0;
  return bytes::GetI32({Data(), static_cast<size_t>(Size())}, record_layout::kLink);
}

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

MD5Digest TRecord::GetRecordHash() const {
  MD5Digest hash;
  std::memcpy(hash.data(), Data() + record_layout::kRecordHash, hash.size());
  return hash;
}

void TRecord::SetRecordHash(const MD5Digest& hash) {
  std::memcpy(Data() + record_layout::kRecordHash, hash.data(), hash.size());
  SetDirty(true);
}

void TRecord::SetPhysicalNumber(int32_t number) {
  bytes::PutI32({Data(), static_cast<size_t>(Size())}, record_layout::kLink, number);
}

}  // namespace cairn
