// The server program's log: every record the server hands over is kept in memory (the latest
// `capacity` of them, numbered from 1, oldest first, for the administrators' log requests) and
// appended to the log file as one line of text:
//
//   2026-12-16 05:30:12  info     6  Login  user=clerk  address=127.0.0.1  session=1234567
//
// A line is written whole and flushed before the next record is taken, so a kill loses at most
// the line being written. A log file that cannot be opened or written is reported once on the
// standard error stream; the records stay in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>

#include "engine/core/engine/engine_hooks.h"

namespace cairn {

class ServerLogBook {
 public:
  ServerLogBook(std::string fileName, size_t capacity);

  void Add(const ServerLogRecord& record);
  int32_t Count();
  // Record `number` (from 1); left as it is for a number the book does not hold.
  void Get(int32_t number, ServerLogRecord& record);

  // The line a record is written as.
  static std::string LineOf(const ServerLogRecord& record);

 private:
  std::mutex mutex_;
  const std::string file_name_;
  const size_t capacity_;
  std::deque<ServerLogRecord> records_;
  std::ofstream file_;
  bool file_failed_ = false;
};

}  // namespace cairn
