// Streams: a byte sequence with a position, read and written in pieces (BLOB values, stream
// images of tables, parameter data).
//
// Read answers the bytes it could read (0 at the end); Write the bytes it wrote. The position
// may be set beyond the end: a Write there fills the gap with zeros. ReadBuffer and
// WriteBuffer raise "Stream read error" / "Stream write error" when fewer bytes move than asked.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
 public:
  virtual ~TStream() = default;

  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // The new position; a position below 0 is taken as 0.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual void SetSize(int64_t size) = 0;
  virtual int64_t Size();

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }

  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies `count` bytes from the source's position; 0 copies the whole source from its start.
  int64_t CopyFrom(TStream& source, int64_t count);
  // The bytes from the position to the end.
  std::vector<uint8_t> ReadAll();
};

class TMemoryStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }

  const std::vector<uint8_t>& Memory() const { return data_; }
  void Clear();
  // Replaces the contents by the whole of `source` and rewinds.
  void LoadFromStream(TStream& source);
  // Writes the whole contents to `dest` at its position.
  void SaveToStream(TStream& dest) const;

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

}  // namespace platform
