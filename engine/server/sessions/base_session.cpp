/*
 * Ties a session to its connection and parts them again, keeping the user name and last address
 * for a reconnect.
 */
#include "engine/server/sessions/base_session.h"

#include "platform/locale/date_calendar.h"

namespace cairn {

TBaseSession::TBaseSession(int32_t id) : id_(id), created_(platform::Now()), last_activity_(created_) {}

void TBaseSession::AttachThread(SessionConnection& thread) {
  thread.attached_session_ = shared_from_this();
  thread_ = &thread;
  address_ = thread.RemoteAddress();
  last_address_ = address_;
  client_ = thread.Client();
  encrypted_ = thread.Encrypted();
  last_activity_ = platform::Now();
  // What was given back or failed during an earlier absence must not count towards the next one.
  holds_given_back_ = false;
  give_back_failures_ = 0;
  silent_since_.reset();
}

void TBaseSession::DetachThread() {
  if (!user_name_.empty()) {
    if (thread_ == nullptr) return;
    DoDisconnect();
  } else {
    // Runs even with no thread attached, whereas a logged-in session already detached returns
    // above without a second disconnect event.
    DoLogout();
    if (thread_ == nullptr) return;
  }
  thread_->CloseConnection();
  thread_->attached_session_.reset();
  thread_ = nullptr;
  last_activity_ = platform::Now();
  detached_at_ = std::chrono::steady_clock::now();
  address_.clear();
  encrypted_ = false;
}

}  // namespace cairn
