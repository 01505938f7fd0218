// What the tests of the whole program share: the program's engine settings, the first start's
// scripted answers (with SIGTERM in place of one of them), and rows counted in a company.
#pragma once

#include <signal.h>

#include <QCoreApplication>
#include <QDialog>
#include <chrono>
#include <string>

#include "app/shell/company/company_database_form.h"
#include "app/shell/welcome_form.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_table.h"
#include "engine/cursor/local/local_kinds.h"
#include "platform/ui/modal.h"

namespace kestal::program_testing {

// The engine settings of the program (main.cpp).
inline void SetUpEngine(cairn::DatasetComponents& components) {
  cairn::RegisterLocalKinds();
  components.Engine().SetFilterRecordCounts(false);
  components.Engine().SetTableFilterIndexThreshhold(0);
}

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
// Data" and Yes to making its folder; at `terminate_at` SIGTERM comes instead of the answer, and the showing waits
// until the termination closed it.
inline void ScriptFirstStart(platform::ModalScript& script, FirstStartStep terminate_at = FirstStartStep::kNone) {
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
  script.Answer(platform::mrYes);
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

}  // namespace kestal::program_testing
