// What refused logins cost the one who guesses, and how they reach the log.
//
// Waits. Every refused login makes the next attempts for the same user name (from any address)
// and from the same address (for any name) wait: the first refusal a delay, each further one
// twice the one before, up to a cap. The wait is reserved when an attempt is admitted, so
// attempts that arrive together, on many connections, are spaced as if they came one after
// another; opening a new connection after a refusal buys nothing. A login that passes forgives
// its name, not its address: one good login must not pay for guessing another name. A name or
// an address that stays quiet for the memory span is forgotten. Both tables are bounded; beyond
// the bound the entry quiet for longest goes first.
//
// The log. The first refusal of a user name from an address begins a burst and is logged as it
// always was; the ones after it are counted, and Report hands out each burst's count once its
// oldest unreported refusal is `report_every` old, and a last time when the burst ends (quiet
// for the memory span). So a guesser fills the log with a line per burst and per period, not
// one per socket. Report runs on the server's timer.
//
// Thread safety: every operation takes the guard's own lock, which takes no other lock, so it may
// be called with a session's or the list's lock held.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/server/configuration/configuration_data.h"

namespace cairn {

class LoginGuard {
 public:
  using Clock = std::chrono::steady_clock;
  struct Settings {
    std::chrono::milliseconds delay{250};
    std::chrono::milliseconds delay_cap{16'000};
    std::chrono::milliseconds memory{900'000};
    std::chrono::milliseconds report_every{60'000};
    size_t max_entries = 4'096;  // per table: names, addresses, bursts
  };
  // The refusals of a burst after its first, not yet reported.
  struct Burst {
    std::string user;
    std::string address;
    int64_t count = 0;
  };

  explicit LoginGuard(Settings settings, std::function<Clock::time_point()> now = Clock::now);

  // When a login of this user from this address may be checked: now, or later while the name or
  // the address has refusals behind it. The moment is reserved, and the next attempt of either
  // comes a wait after it.
  Clock::time_point Admit(std::string_view user, std::string_view address);
  // A refused login: the waits of its name and its address grow. True when it begins a burst
  // (log it); false when it is counted in one.
  bool Refused(std::string_view user, std::string_view address);
  // A login that passed: its name's refusals are forgiven.
  void Accepted(std::string_view user);
  // The counts that are due (above), taken; forgets what has been quiet for the memory span.
  std::vector<Burst> Report();

 private:
  struct Waits {
    int failures = 0;
    Clock::time_point next;  // no attempt is checked before this
    Clock::time_point last;  // the last refusal
  };
  struct BurstCount {
    std::string user;
    std::string address;
    int64_t unreported = 0;
    Clock::time_point first_unreported;
    Clock::time_point last;
  };

  Clock::duration Delay(int failures) const;
  // The entry of a key that is not forgotten, or none.
  Waits* Find(NameMap<Waits>& table, std::string_view key, Clock::time_point now);
  Waits& Refuse(NameMap<Waits>& table, std::string_view key, Clock::time_point now);
  // Makes room for one more entry: the one quiet for longest goes.
  template <typename Entry>
  void MakeRoom(NameMap<Entry>& table);

  const Settings settings_;
  const std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  NameMap<Waits> names_;
  NameMap<Waits> addresses_;
  NameMap<BurstCount> bursts_;  // by address and name
};

}  // namespace cairn
