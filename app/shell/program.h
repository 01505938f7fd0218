// The program's run: the splash window, the title, the main window, then the calendar, the
// dialer and the look-ups, and the message loop. The composition root (app/main) gives it the
// command table the modules filled and the company backup for the exit.
//
// A termination request from the system (SIGTERM), from the start of the run to its end, closes
// the windows as the platform's termination does: the modal showings first (the Welcome window,
// a company dialog, a picker over an entry window), then the entry and list windows, each
// dropping what was typed and not saved, then the main window, which writes the settings and
// makes the backup on exit as at any close, without asking to confirm; then the program ends.
#pragma once

#include <string>
#include <vector>

#include "app/kit/core/command_table.h"
#include "app/kit/registry/window_opener.h"
#include "app/sample/sample_dates.h"
#include "app/shell/exit_backup.h"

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

}  // namespace kestal
