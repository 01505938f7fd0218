/*
 * Spaces out repeated login attempts and counts refusals for the log, in two tables keyed by
 * address and user name. A caller asks Admit for a moment, checks the login then, and tells the
 * outcome through Refused or Accepted; Report is called from time to time to collect counts and
 * drop old entries. One mutex covers both tables, and Find and MakeRoom rely on their caller
 * holding it.
 */
#include "engine/server/threads/login_guard.h"

#include <algorithm>
#include <utility>

namespace cairn {
namespace {

// The line break keeps the parts apart, so "ab" with "c" and "a" with "bc" give different keys.
std::string PairKey(std::string_view user, std::string_view address) {
  std::string key(address);
  key += '\n';
  key += user;
  return key;
}

}  // namespace

LoginGuard::LoginGuard(Settings settings, std::function<Clock::time_point()> now)
    : settings_(settings), now_(std::move(now)) {}

LoginGuard::Clock::duration LoginGuard::Delay(int failures) const {
  if (failures <= 0) return Clock::duration::zero();
  const Clock::duration cap = settings_.delay_cap;
  Clock::duration delay = settings_.delay;
  // Doubling stops at the cap, so a huge failure count cannot overflow the duration. With 250 ms
  // and a 4 s cap, failures 1 to 5 give 250, 500, 1000, 2000 and 4000 ms, and later ones stay at
  // 4000.
  for (int doubled = 1; doubled < failures && delay < cap; ++doubled) delay *= 2;
  return std::min(delay, cap);
}

LoginGuard::Waits* LoginGuard::Find(const std::string& pair, Clock::time_point now) {
  const auto found = waits_.find(pair);
  if (found == waits_.end()) return nullptr;
  if (now - found->second.last >= settings_.memory) {
    waits_.erase(found);
    return nullptr;
  }
  return &found->second;
}

template <typename Entry>
void LoginGuard::MakeRoom(NameMap<Entry>& table) {
  // Called before an insert, so one removal is enough to stay within the bound. The scan of the
  // table runs only when it is full.
  if (table.size() < settings_.max_entries) return;
  const auto quietest = std::min_element(table.begin(), table.end(),
                                         [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
  table.erase(quietest);
}

std::optional<LoginGuard::Clock::time_point> LoginGuard::Admit(std::string_view user, std::string_view address) {
  std::lock_guard<std::mutex> guard(mutex_);
  const Clock::time_point now = now_();
  Waits* waits = Find(PairKey(user, address), now);
  if (waits == nullptr) return now;
  const Clock::time_point at = std::max(now, waits->next);
  if (at - now > settings_.delay_cap) return std::nullopt;
  // Counted from the reserved moment, not from now: after one failure at 250 ms, three attempts
  // arriving right away get 250, 500 and 750 ms.
  waits->next = at + Delay(waits->failures);
  return at;
}

bool LoginGuard::Refused(std::string_view user, std::string_view address) {
  std::lock_guard<std::mutex> guard(mutex_);
  const Clock::time_point now = now_();
  const std::string key = PairKey(user, address);
  Waits* waits = Find(key, now);
  if (waits == nullptr) {
    MakeRoom(waits_);
    waits = &waits_.emplace(key, Waits{}).first->second;
  }
  ++waits->failures;
  waits->last = now;
  // Taking the later of the two keeps moments already reserved by Admit; a plain assignment could
  // pull the next attempt forward.
  waits->next = std::max(waits->next, now + Delay(waits->failures));

  // A burst lasts until Report finds it quiet for the memory span.
  const auto burst = bursts_.find(key);
  if (burst != bursts_.end()) {
    // Zero before the increment means nothing was pending, so the reporting period starts with
    // this refusal.
    if (burst->second.unreported++ == 0) burst->second.first_unreported = now;
    burst->second.last = now;
    return false;
  }
  MakeRoom(bursts_);
  bursts_.emplace(key, BurstCount{.user = std::string(user),
                                  .address = std::string(address),
                                  .unreported = 0,
                                  .first_unreported = {},
                                  .last = now});
  return true;
}

void LoginGuard::Accepted(std::string_view user, std::string_view address) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Only the waits go. The burst stays, so refusals after a good login are still counted in it.
  const auto found = waits_.find(PairKey(user, address));
  if (found != waits_.end()) waits_.erase(found);
}

std::vector<LoginGuard::Burst> LoginGuard::Report() {
  std::lock_guard<std::mutex> guard(mutex_);
  const Clock::time_point now = now_();
  std::vector<Burst> due;
  for (auto burst = bursts_.begin(); burst != bursts_.end();) {
    BurstCount& count = burst->second;
    const bool forgotten = now - count.last >= settings_.memory;
    if (count.unreported > 0 && (forgotten || now - count.first_unreported >= settings_.report_every)) {
      due.push_back({.user = count.user, .address = count.address, .count = count.unreported});
      count.unreported = 0;
    }
    burst = forgotten ? bursts_.erase(burst) : std::next(burst);
  }
  // Find drops an old pair only when that pair is looked up; this sweep removes those that never
  // return.
  std::erase_if(waits_, [&](const auto& entry) { return now - entry.second.last >= settings_.memory; });
  return due;
}

}  // namespace cairn
