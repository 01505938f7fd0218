// Children killed at a chosen file change: what the tests of whole-or-absent operations share.
//
// A child routes the engine's files through a fault-injecting file system that counts every call
// that changes a file or a folder (writes, truncations, syncs, creates, deletes, renames) and
// kills the process with SIGKILL at the chosen one, before it runs: the process ends there, as
// when the machine's user kills it, and nothing of it runs after. Run with kill point 0 the child
// counts instead, and writes how many changes its operation made (and how many had been made when
// it marked the start of the part that matters most) for the parent to choose kill points.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "engine/components/cairn_engine.h"
#include "platform/os/file.h"
#include "testing/child_process.h"

namespace kestal::kill_testing {

// The child's side: the engine's files go through the switch from its construction on (make it
// right after the dataset components, before any file is opened). One per child process: the
// file system stays until the process ends, after the engine that uses it.
class KillSwitch {
 public:
  KillSwitch(cairn::DatasetComponents& components, const std::string& kill_at) : kill_at_(std::stoll(kill_at)) {
    static platform::FaultyFileSystem files{platform::RealFileSystem(), injector_};
    components.Engine().DataEngine().Files().SetFileSystem(files);
    if (kill_at_ > 0) {
      injector_.Arm(platform::FaultKind::kKill, kill_at_, platform::FaultCalls::kChanges);
    } else {
      injector_.Arm(platform::FaultKind::kNone, 0, platform::FaultCalls::kChanges);
    }
  }
  // The start of the part of the operation where most kill points go.
  void Mark() { marked_ = injector_.Calls(); }
  // Ends a run that was not killed: a counting run writes its counts to `count_file` and answers
  // 0; a run that should have been killed answers 3.
  int Finish(const std::string& count_file) const {
    if (kill_at_ > 0) return 3;
    std::ofstream(count_file) << injector_.Calls() << " " << marked_;
    return 0;
  }

 private:
  static inline platform::FaultInjector injector_;
  int64_t kill_at_;
  int64_t marked_ = 0;
};

struct ChangeCount {
  int64_t total = 0;
  int64_t marked = 0;  // changes made before the mark
};

// The parent's side. The child's arguments end with the kill point and the count file.
inline ChangeCount CountChanges(const std::string& child, std::vector<std::string> args,
                                const std::string& count_file) {
  args.push_back("0");
  args.push_back(count_file);
  EXPECT_EQ(testing_support::RunChild(child, args), 0) << child << " failed when not killed";
  ChangeCount count;
  std::ifstream(count_file) >> count.total >> count.marked;
  EXPECT_GT(count.total, 0) << child << " changed nothing";
  return count;
}

// Runs the child killed at change `call`; false (with a failure) when it was not killed there.
inline bool RunKilled(const std::string& child, std::vector<std::string> args, int64_t call) {
  args.push_back(std::to_string(call));
  args.push_back("-");
  const int status = testing_support::RunChild(child, args);
  EXPECT_EQ(status, 128 + SIGKILL) << child << " was not killed at change " << call;
  return status == 128 + SIGKILL;
}

// Where to kill: the first change and the last, `before` points spread over the changes before
// the mark (where the operation works out of sight), and `after` points spread over the changes
// from the mark to the end, where it makes its result visible (every one of them when `after` is
// at least their number).
inline std::vector<int64_t> KillPoints(const ChangeCount& count, int64_t before, int64_t after) {
  std::set<int64_t> points;
  const int64_t total = count.total;
  if (total < 1) return {};
  const int64_t mark = std::clamp<int64_t>(count.marked, 1, total);
  for (int64_t call : {int64_t{1}, mark, total}) {
    if (call >= 1) points.insert(call);
  }
  for (int64_t n = 1; n <= before; ++n) points.insert(std::max<int64_t>(1, mark * n / (before + 1)));
  const int64_t stride = std::max<int64_t>(1, (total - mark + 1) / std::max<int64_t>(1, after));
  for (int64_t call = mark; call <= total; call += stride) points.insert(call);
  return {points.begin(), points.end()};
}

// What the kills of one operation left, as the next start of the program finds it: the state
// before the operation, its whole result, or anything else.
struct Tally {
  int as_before = 0;
  int whole = 0;
  int partial = 0;

  // Prints the figures under the operation's name; every kill must have left one of the two
  // states, and the kill points must have found both.
  void Report(const std::string& operation) const {
    std::cout << "[ kills    ] " << operation << ": as before " << as_before << " / whole " << whole << " / partial "
              << partial << std::endl;
    EXPECT_EQ(partial, 0) << operation;
    EXPECT_GT(as_before, 0) << operation;
    EXPECT_GT(whole, 0) << operation;
  }
};

}  // namespace kestal::kill_testing
