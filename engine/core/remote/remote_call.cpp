/*
 * Wraps one request and its reply in an object whose lifetime is the call on the connection. The
 * constructor connects and begins the request, the Write methods add parameters, Send transmits
 * and raises the server's error, and the Read methods then take the reply's items in order. The
 * destructor ends the call. The object keeps no buffer of its own: the items live in the
 * connection, and their sizes are checked by the helpers shared with ItemReader.
 */
#include "engine/core/remote/remote_call.h"

#include <algorithm>
#include <cstring>

#include "engine/core/remote/message_items.h"
#include "engine/core/values/engine_error.h"

namespace cairn {

namespace {

template <typename T>
void WriteValue(RemoteConnection& connection, T value) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));  // the host is little-endian, like the wire
  connection.WriteParam(std::span<const uint8_t>(bytes, sizeof(T)));
}

[[noreturn]] void RaiseMalformedReplyItem() { RaiseEngineError(CAIRN_UNCOMPRESS, MakeErrorContext(CAIRN_UNCOMPRESS)); }

}  // namespace

RemoteCall::RemoteCall(RemoteConnection& connection, uint16_t code) : connection_(connection) {
  connection_.BeginRemoteCall();
  // Counted before connecting, so an attempt that fails to connect counts as a request too.
  ++connection_.request_count_;
  try {
    connection_.EnsureConnected(true);
    connection_.BeginRequest(code);
  } catch (...) {
    // A constructor that throws never gets its destructor run, so the call begun above must be
    // ended here.
    connection_.EndRemoteCall();
    throw;
  }
}

RemoteCall::~RemoteCall() {
  // Destructors must not let exceptions out: one escaping here, perhaps while another error
  // unwinds the stack, would terminate the program.
  try {
    connection_.EndRemoteCall();
  } catch (...) {
  }
}

void RemoteCall::WriteByte(uint8_t value) { WriteValue(connection_, value); }
void RemoteCall::WriteInt16(int16_t value) { WriteValue(connection_, value); }
void RemoteCall::WriteInt32(int32_t value) { WriteValue(connection_, value); }

void RemoteCall::WriteText(std::string_view text) {
  const std::string_view cut = text.substr(0, kMaxItemText);
  connection_.WriteParam(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(cut.data()), cut.size()));
}

void RemoteCall::WriteTexts(const std::vector<std::string>& texts) {
  WriteInt32(static_cast<int32_t>(texts.size()));
  for (const std::string& text : texts) WriteText(text);
}

void RemoteCall::WriteItems(std::span<const uint8_t> items) {
  // The payload is split so that each item goes through WriteParam. A malformed item raises 15002
  // after the items before it have already been handed over.
  ItemReader reader(items);
  while (!reader.AtEnd()) connection_.WriteParam(reader.Next());
}

void RemoteCall::Send(const std::function<void(int16_t kind)>& onCallback) {
  // The handler runs inside this wait and may use the Read methods for the callback's items. The
  // reply's own items are read after Send returns.
  connection_.SendAndWait(onCallback);
  connection_.CheckReply();
}

uint8_t RemoteCall::ReadByte() { return ReadNumber<uint8_t>(); }

template <typename T>
T RemoteCall::ReadNumber() {
  // The view is turned into a value at once, before another read can invalidate it.
  return NumberFromItem<T>(connection_.ViewParam());
}

int16_t RemoteCall::ReadInt16() { return ReadNumber<int16_t>(); }
int32_t RemoteCall::ReadInt32() { return ReadNumber<int32_t>(); }
int64_t RemoteCall::ReadInt64() { return ReadNumber<int64_t>(); }
double RemoteCall::ReadDouble() { return ReadNumber<double>(); }

std::string RemoteCall::ReadText() { return TextFromItem(connection_.ViewParam()); }

std::vector<std::string> RemoteCall::ReadTexts() {
  const int32_t count = ReadInt32();
  if (count < 0) RaiseMalformedReplyItem();
  std::vector<std::string> texts;
  // Nothing is reserved, as the bytes left in the reply are not known here. A count that is too
  // large ends with 15002 when the items run out.
  for (int32_t i = 0; i < count; ++i) texts.push_back(ReadText());
  return texts;
}

void RemoteCall::ReadBytes(std::span<uint8_t> destination) {
  const std::span<const uint8_t> item = connection_.ViewParam();
  if (item.size() != destination.size()) RaiseMalformedReplyItem();
  std::copy(item.begin(), item.end(), destination.begin());
}

ErrorContext RemoteCall::ReadErrorFields(int64_t peerVersion) {
  // Each viewed item is converted before the next is requested, which keeps within the view's
  // lifetime.
  return ReadErrorItems([this] { return connection_.ViewParam(); }, peerVersion);
}

}  // namespace cairn
