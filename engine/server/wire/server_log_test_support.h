// The host's side of the server log for tests: an engine of the server kind whose log hook keeps
// every record, read back as entries, and given back to the server by number (from 1).
#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine/data_engine.h"
#include "engine/server/wire/server_log.h"

namespace cairn::server_testing {

class LogCapture {
 public:
  explicit LogCapture(TDataEngine& engine) {
    engine.Settings().SetServerEngine(true);
    engine.Events().SetOnServerLogEvent(this, [](void* data, const ServerLogRecord& record) {
      auto* self = static_cast<LogCapture*>(data);
      std::lock_guard<std::mutex> guard(self->mutex_);
      self->records_.push_back(record);
    });
    engine.Events().SetOnServerLogCount(this, [](void* data, int32_t& count) {
      auto* self = static_cast<LogCapture*>(data);
      std::lock_guard<std::mutex> guard(self->mutex_);
      count = static_cast<int32_t>(self->records_.size());
    });
    engine.Events().SetOnServerLogRecord(this, [](void* data, int32_t number, ServerLogRecord& record) {
      auto* self = static_cast<LogCapture*>(data);
      std::lock_guard<std::mutex> guard(self->mutex_);
      if (number >= 1 && static_cast<size_t>(number) <= self->records_.size()) record = self->records_[number - 1];
    });
  }

  std::vector<LogEntry> Entries() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<LogEntry> entries;
    for (const ServerLogRecord& record : records_) entries.push_back(ReadLogRecord(record));
    return entries;
  }
  // The entries with this event code.
  std::vector<LogEntry> Of(ServerEvent event) const {
    std::vector<LogEntry> found;
    for (LogEntry& entry : Entries()) {
      if (entry.event == event) found.push_back(std::move(entry));
    }
    return found;
  }
  // Whether some entry's message starts with the text; waits up to five seconds for it, since
  // connection threads log on their own time.
  bool Saw(const std::string& text) const {
    for (int i = 0; i < 500; ++i) {
      for (const LogEntry& entry : Entries()) {
        if (entry.message.rfind(text, 0) == 0) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  size_t Count(const std::string& text) const {
    const std::vector<LogEntry> entries = Entries();
    return static_cast<size_t>(std::count_if(entries.begin(), entries.end(),
                                             [&](const LogEntry& entry) { return entry.message.rfind(text, 0) == 0; }));
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    records_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ServerLogRecord> records_;
};

}  // namespace cairn::server_testing
