/*
 * Formats server log records as text lines and holds the newest ones in a bounded queue. Add,
 * Count and Get share one mutex, so the queue, the file stream and the failure flag change under a
 * single lock, while LineOf uses no member and needs none. Once opening or writing the file fails,
 * the flag ends file output for the life of the object, and the queue goes on filling.
 */
#include "engine/server/host/server_log_book.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "engine/server/wire/server_log.h"

namespace cairn {
namespace {

// A date-time value (days since 1899-12-30 and the fraction of the day) as "YYYY-MM-DD hh:mm:ss".
std::string DateTimeText(double value) {
  using namespace std::chrono;
  const double whole = std::floor(value);
  auto seconds = static_cast<int64_t>(std::llround((value - whole) * 86'400.0));
  // Rounding can yield a full 86,400 seconds, so the division carries that into the date: 2.999999
  // rounds to 86,400 and becomes 1900-01-02 00:00:00 instead of hour 24.
  const sys_days day = sys_days(year{1899} / December / 30) + days(static_cast<int64_t>(whole) + seconds / 86'400);
  seconds %= 86'400;
  const year_month_day date(day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(seconds / 3'600), static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

const char* CategoryText(LogCategory category) {
  switch (category) {
    case LogCategory::kInformation:
      return "info";
    case LogCategory::kWarning:
      return "warning";
    case LogCategory::kError:
      return "error";
  }
  return "?";
}

}  // namespace

// A capacity of 0 becomes 1, so the newest record is always held. An empty file name means memory
// only, with no error reported.
ServerLogBook::ServerLogBook(std::string fileName, size_t capacity)
    : file_name_(std::move(fileName)), capacity_(capacity == 0 ? 1 : capacity) {
  if (!file_name_.empty()) file_.open(file_name_, std::ios::app);
  if (!file_name_.empty() && !file_) {
    file_failed_ = true;
    std::cerr << "cairn-server: the log file " << file_name_ << " cannot be opened; the log stays in memory\n";
  }
}

// Empty texts and zero numbers are left out, so lines differ in their number of fields.
std::string ServerLogBook::LineOf(const ServerLogRecord& record) {
  double time = 0;
  const LogEntry entry = ReadLogRecord(record, &time);
  std::string line = DateTimeText(time) + "  " + CategoryText(entry.category) + "  " +
                     std::to_string(static_cast<int>(entry.event)) + "  " + entry.message;
  if (!entry.user.empty()) line += "  user=" + entry.user;
  if (!entry.address.empty()) line += "  address=" + entry.address;
  if (entry.session_id != 0) line += "  session=" + std::to_string(entry.session_id);
  if (entry.request_code != 0) line += "  request=" + std::to_string(entry.request_code);
  // A message never breaks the file's one-record-a-line shape.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

void ServerLogBook::Add(const ServerLogRecord& record) {
  std::lock_guard<std::mutex> guard(mutex_);
  records_.push_back(record);
  // Each call adds one record, so one removal restores the bound. The numbers shift with it: at
  // capacity 3, a fourth record turns number 2 into number 1.
  if (records_.size() > capacity_) records_.pop_front();
  if (!file_.is_open() || file_failed_) return;
  file_ << LineOf(record) << '\n';
  file_.flush();
  if (!file_) {
    file_failed_ = true;
    std::cerr << "cairn-server: the log file " << file_name_ << " cannot be written; the log stays in memory\n";
  }
}

int32_t ServerLogBook::Count() {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int32_t>(records_.size());
}

// Number 1 is index 0. Count and Get lock separately, so an Add between them can make the same
// number name a later record.
void ServerLogBook::Get(int32_t number, ServerLogRecord& record) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (number >= 1 && static_cast<size_t>(number) <= records_.size()) record = records_[static_cast<size_t>(number) - 1];
}

}  // namespace cairn
