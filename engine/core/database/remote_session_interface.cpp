/*
 * Carries one request and its reply across a session. Constructing a call begins it and opens the
 * request, the writers append items as raw bytes, Send waits for the reply and raises its error,
 * and the readers then take the items one after another. Items carry no type, so the reads must
 * follow the order and widths the server wrote. The destructor ends the call on each way out.
 */
#include "engine/core/database/remote_session_interface.h"

#include <cstring>

#include "engine/core/values/engine_error.h"

namespace cairn {

namespace {

template <typename T>
void WriteValue(TRemoteSessionInterface& session, T value) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));  // the host is little-endian, like the wire
  session.WriteParam(std::span<const uint8_t>(bytes, sizeof(T)));
}

[[noreturn]] void RaiseItemError() { RaiseEngineError(CAIRN_UNCOMPRESS, TErrorContext{}); }

}  // namespace

TRemoteCall::TRemoteCall(TRemoteSessionInterface& session, uint16_t code) : session_(session) {
  session_.BeginRemoteCall();
  try {
    session_.EnsureConnected(true);
    session_.BeginRequest(code);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the call begun above is ended here.
    session_.EndRemoteCall();
    throw;
  }
}

TRemoteCall::~TRemoteCall() {
  try {
    // An exception leaving a destructor would terminate the program, so a failing end is
    // swallowed.
    session_.EndRemoteCall();
  } catch (...) {
  }
}

void TRemoteCall::WriteByte(uint8_t value) { WriteValue(session_, value); }
void TRemoteCall::WriteInt16(int16_t value) { WriteValue(session_, value); }
void TRemoteCall::WriteInt32(int32_t value) { WriteValue(session_, value); }

void TRemoteCall::WriteText(std::string_view text) {
  const std::string_view cut = text.substr(0, 255);
  session_.WriteParam(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(cut.data()), cut.size()));
}

void TRemoteCall::Send(const std::function<void(int16_t kind)>& onCallback) {
  session_.SendAndWait(onCallback);
  session_.CheckReply();
}

std::vector<uint8_t> TRemoteCall::ReadItem(size_t width) {
  std::vector<uint8_t> item = session_.ReadParam();
  // Checked before the readers copy a fixed number of bytes: ReadInt32 on a 2-byte item raises
  // instead of reading past its end.
  if (item.size() != width) RaiseItemError();
  return item;
}

uint8_t TRemoteCall::ReadByte() { return ReadItem(1)[0]; }

int16_t TRemoteCall::ReadInt16() {
  int16_t value;
  std::memcpy(&value, ReadItem(2).data(), 2);
  return value;
}

int32_t TRemoteCall::ReadInt32() {
  int32_t value;
  std::memcpy(&value, ReadItem(4).data(), 4);
  return value;
}

int64_t TRemoteCall::ReadInt64() {
  int64_t value;
  std::memcpy(&value, ReadItem(8).data(), 8);
  return value;
}

double TRemoteCall::ReadDouble() {
  double value;
  std::memcpy(&value, ReadItem(8).data(), 8);
  return value;
}

std::string TRemoteCall::ReadText() {
  const std::vector<uint8_t> item = session_.ReadParam();
  if (item.size() > 255) RaiseItemError();
  return std::string(item.begin(), item.end());
}

}  // namespace cairn
