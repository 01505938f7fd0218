// What the tests of the whole program share: the program's engine settings, the first start's
// scripted answers (with SIGTERM in place of one of them), rows counted in a company, and the end
// of a child program awaited within a bound.
#pragma once

#include <signal.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QDialog>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main/modules.h"
#include "app/shell/company/company_database_form.h"
#include "app/shell/welcome_form.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_table.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"
#include "testing/child_process.h"

namespace kestal::program_testing {

// A child's process in scratch home and config folders, offscreen.
inline void UseScratchFolders(const std::string& home, const std::string& config) {
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// The program's process put together in a child as main.cpp does it, in scratch folders, every
// modal window answered by a script.
class ScriptedProgramProcess {
 public:
  ScriptedProgramProcess(const std::string& home, const std::string& config)
      : folders_((UseScratchFolders(home, config), true)), application_(argc_, argv_) {
    platform::RequireScriptedModals(true);
    SetUpProgramEngine(components_);
  }

 private:
  bool folders_;
  int argc_ = 1;
  char name_[7] = "kestal";
  char* argv_[2] = {name_, nullptr};
  platform::WidgetApplication application_;
  cairn::DatasetComponents components_;
};

// Lets events run until the dialog has closed (a termination closes it); false when it is still
// open after `seconds`.
inline bool WaitUntilClosed(QDialog& dialog, int seconds = 30) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (dialog.isVisible() && std::chrono::steady_clock::now() < give_up) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return !dialog.isVisible();
}

// The first start's steps that wait for the user.
enum class FirstStartStep { kNone, kWelcome, kCreateSampleData };

// The first start's answers: the Welcome window's sample choice, then OK in "Create Sample
// Data" and Yes to making its folder (a company on a server has none); at `terminate_at` SIGTERM comes instead of the
// answer, and the showing waits until the termination closed it.
inline void ScriptFirstStart(platform::ModalScript& script, FirstStartStep terminate_at = FirstStartStep::kNone,
                             bool makes_folder = true) {
  auto terminate = [](QDialog& dialog) {
    ::raise(SIGTERM);
    WaitUntilClosed(dialog);
    return platform::mrNone;
  };
  script.Respond([=](QDialog& dialog) {
    if (terminate_at == FirstStartStep::kWelcome) return terminate(dialog);
    dynamic_cast<TfrmWelcome&>(dialog).btnOKClick();
    return platform::mrNone;
  });
  script.Respond([=](QDialog& dialog) {
    if (terminate_at == FirstStartStep::kCreateSampleData) return terminate(dialog);
    dynamic_cast<TfrmCompanyDatabase&>(dialog).btnOKClick();
    return platform::mrNone;
  });
  // "The specified directory doesn't exist. Create it?"
  if (makes_folder) script.Answer(platform::mrYes);
}

// Rows of a table of the company in `folder`, read through a database of its own.
inline int RowsOf(const std::string& folder, const std::string& table_name) {
  cairn::TCairnDatabase database;
  database.SetDatabaseName("counting");
  database.SetDirectory(folder);
  cairn::TCairnTable table;
  table.SetDatabaseName("counting");
  table.SetTableName(table_name);
  table.SetReadOnly(true);
  table.Open();
  const int rows = table.RecordCount();
  table.Close();
  database.Close();
  return rows;
}

// /proc/<pid>/stat: the state letter and the processor ticks used so far.
struct ProcessState {
  char state = '?';
  long long ticks = -1;
};

inline ProcessState ReadState(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ProcessState read;
  const size_t end_of_name = text.rfind(')');
  if (end_of_name == std::string::npos) return read;
  std::istringstream fields(text.substr(end_of_name + 2));
  std::string field;
  // After the name: state (3), then ppid (4) ... utime (14), stime (15).
  std::vector<std::string> rest;
  while (fields >> field) rest.push_back(field);
  if (rest.size() < 13) return read;
  read.state = rest[0][0];
  read.ticks = std::stoll(rest[11]) + std::stoll(rest[12]);
  return read;
}

// The child's exit code, or -1 when it had not ended by `give_up` (it is killed then).
inline int WaitOrKill(testing_support::ChildProcess& child, std::chrono::steady_clock::time_point give_up) {
  while (std::chrono::steady_clock::now() < give_up) {
    if (ReadState(child.pid()).state == 'Z') return child.Wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(child.pid(), SIGKILL);
  child.Wait();
  return -1;
}

}  // namespace kestal::program_testing
