// KESTAL ERP: the engine, the local kinds (sessions and cursors), the remote session, cursor and statement kinds, the
// commands and windows of every module, the widget application and the shell's run.
#include <string>
#include <vector>

#include "app/kit/core/command_table.h"
#include "app/kit/registry/window_opener.h"
#include "app/main/modules.h"
#include "app/sample/sample_dates.h"
#include "app/shell/program.h"
#include "engine/components/cairn_engine.h"
#include "platform/ui/application.h"

int main(int argc, char** argv) {
  platform::WidgetApplication qt_application(argc, argv);
  cairn::DatasetComponents components;
  kestal::SetUpProgramEngine(components);

  kestal::CommandTable commands;
  kestal::WindowRegistry windows;
  kestal::FillProgram(commands, windows);

  kestal::ProgramParts parts;
  parts.commands = &commands;
  parts.windows = &windows;
  parts.sample_clock = kestal::LocalToday;
  return kestal::RunProgram(std::vector<std::string>(argv + 1, argv + argc), parts);
}
