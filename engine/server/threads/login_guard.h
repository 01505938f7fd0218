// What refused logins cost the one who guesses, and how they reach the log.
//
// Waits. Every refused login makes the next attempts of the same user name from the same address
// wait: the first refusal a delay, each further one twice the one before, up to a cap. The wait is
// reserved when an attempt is admitted, so attempts that arrive together, on many connections, are
// spaced as if they came one after another; opening a new connection after a refusal buys nothing.
// No attempt waits longer than the cap: one that would is refused at once, unchecked, so guesses
// sent together never queue beyond the cap and never hold a connection (or its session's lock)
// longer. The name from another address and other names from the guessing address are not
// slowed: one who guesses cannot lock a user out, nor the users who share the guesser's address.
// A login that passes forgives its name from its address. A pair that stays quiet for the memory
// span is forgotten. Both tables are bounded; beyond the bound the entry quiet for longest goes
// first.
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
#include <optional>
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
    std::chrono::milliseconds delay_cap{4'000};  // the longest any attempt waits
    std::chrono::milliseconds memory{900'000};
    std::chrono::milliseconds report_every{60'000};
    size_t max_entries = 4'096;  // per table: waits, bursts
  };
  // The refusals of a burst after its first, not yet reported.
  struct Burst {
    std::string user;
    std::string address;
    int64_t count = 0;
  };

  explicit LoginGuard(Settings settings, std::function<Clock::time_point()> now = Clock::now);

  // When a login of this user from this address may be checked: now, or later while the name has
  // refusals from the address behind it. The moment is reserved, and the next attempt of the pair
  // comes a wait after it. None when the moment lies beyond the cap: the attempt is refused
  // unchecked (and counts as a refusal) and reserves nothing.
  std::optional<Clock::time_point> Admit(std::string_view user, std::string_view address);
  // A refused login: the wait of its name from its address grows. True when it begins a burst
  // (log it); false when it is counted in one.
  bool Refused(std::string_view user, std::string_view address);
  // A login that passed: the refusals of its name from its address are forgiven.
  void Accepted(std::string_view user, std::string_view address);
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
  // The waits of a pair that is not forgotten, or none.
  Waits* Find(const std::string& pair, Clock::time_point now);
  // Makes room for one more entry: the one quiet for longest goes.
  template <typename Entry>
  void MakeRoom(NameMap<Entry>& table);

  const Settings settings_;
  const std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  NameMap<Waits> waits_;        // by address and name
  NameMap<BurstCount> bursts_;  // by address and name
};

}  // namespace cairn
