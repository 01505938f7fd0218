// The double of a server connection for remote tests: it records each request with its items,
// hands out queued replies and callbacks, and counts calls that were begun but not ended.
#pragma once

#include <cstring>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/database/data_table_test_support.h"
#include "engine/core/remote/remote_connection.h"
#include "engine/core/values/engine_error.h"

namespace cairn::remote_testing {

using Item = std::vector<uint8_t>;
using Items = std::vector<Item>;

// An item holding value's bytes (the host is little-endian, like the wire).
template <typename T>
Item ItemOf(T value) {
  Item item(sizeof(T));
  std::memcpy(item.data(), &value, sizeof(T));
  return item;
}
inline Item Text(std::string_view text) { return Item(text.begin(), text.end()); }

class FakeConnection : public RemoteConnection {
 public:
  struct Request {
    uint16_t code = 0;
    Items items;
  };

  int64_t ServerVersion() const override { return version; }
  std::string RemoteName() const override { return "server"; }
  void BeginRemoteCall() override { ++open_calls; }
  void EnsureConnected(bool) override {}
  void BeginRequest(uint16_t code) override { requests.push_back({code, {}}); }
  void WriteParam(std::span<const uint8_t> item) override {
    requests.back().items.emplace_back(item.begin(), item.end());
  }
  void SendAndWait(const std::function<void(int16_t kind)>& onCallback) override {
    for (auto& [kind, items] : callbacks) {
      reading.assign(items.begin(), items.end());
      if (onCallback) onCallback(kind);
    }
    callbacks.clear();
    reading.clear();
    if (!replies.empty()) {
      reading.assign(replies.front().begin(), replies.front().end());
      replies.pop_front();
    }
  }
  void CheckReply() override {
    if (reply_code != 0) RaiseEngineError(reply_code, MakeErrorContext(reply_code));
  }
  std::vector<uint8_t> ReadParam() override {
    if (reading.empty()) RaiseEngineError(CAIRN_UNCOMPRESS, MakeErrorContext(CAIRN_UNCOMPRESS));
    Item item = reading.front();
    reading.pop_front();
    return item;
  }
  void EndRemoteCall() override { --open_calls; }
  void AnswerCallback(const std::vector<std::vector<uint8_t>>& items) override { answers.push_back(items); }

  int64_t version = 42'900;
  uint16_t reply_code = 0;
  int open_calls = 0;
  std::vector<Request> requests;
  std::deque<Items> replies;
  std::vector<std::pair<int16_t, Items>> callbacks;
  std::deque<Item> reading;
  std::vector<Items> answers;
};

// The engine error code a call raised (0 when it raised nothing).
using table_testing::CodeOf;

}  // namespace cairn::remote_testing
