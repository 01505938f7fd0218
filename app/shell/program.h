// The program's run: the splash window, the title, the main window, then the calendar, the
// dialer and the look-ups, and the message loop. The composition root (app/main) gives it the
// command table the modules filled and the company backup for the exit.
//
// A termination request from the system (SIGTERM) is taken as a close of the main window: the
// same close query, questions, settings written and backup, then the program ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/kit/core/command_table.h"
#include "app/kit/window_registry.h"
#include "app/sample/sample_dates.h"
#include "app/shell/exit_backup.h"

class QWidget;

namespace kestal {

class TdmLookUps;

// The look-ups made at start (nullptr before and after the run).
TdmLookUps* LookUps();

struct ProgramParts {
  CommandTable* commands = nullptr;
  WindowRegistry* windows = nullptr;
  ExitBackup* exit_backup = nullptr;  // none: the company maintenance's backup
  SampleClock sample_clock;           // dates the sample company; empty: none is written
};

// Runs the program with the Qt application object already made; returns its exit code.
int RunProgram(const std::vector<std::string>& arguments, const ProgramParts& parts);

// Turns SIGTERM into a close of `window` for the life of the object.
class TerminationAsClose {
 public:
  explicit TerminationAsClose(QWidget& window);
  ~TerminationAsClose();
  TerminationAsClose(const TerminationAsClose&) = delete;
  TerminationAsClose& operator=(const TerminationAsClose&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kestal
