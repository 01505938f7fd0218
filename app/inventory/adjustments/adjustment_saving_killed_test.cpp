// An adjustment typed and saved in the window by a copy of the program killed at file changes
// along the way: the next copy finds the adjustment whole, with every line, or finds no
// adjustment at all.
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/inventory/adjustments/adjustment_list.h"
#include "app/inventory/adjustments/adjustment_window.h"
#include "app/kit/core/company_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "app/schema/kill_test_support.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/cursor/local/local_kinds.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"
#include "testing/child_process.h"
#include "testing/folder_snapshot.h"

namespace kestal {
namespace {

// The test stores this as the next adjustment number and then looks the saved adjustment up by it,
// so both sides must use the same value.
constexpr int32_t kSavedId = 7;
struct KilledLine {
  int32_t seq;
  int32_t item;
  double quantity;
  // Exact comparison of the quantities works because 5, -2.5 and 1 have exact binary forms; a
  // typed value such as 0.1 would depend on how it is stored.
  bool operator==(const KilledLine&) const = default;
};
// Shared by the child, which types the lines, and the test, which compares what it finds. Item 10
// comes twice so that lines of one item must stay separate.
const std::vector<KilledLine> kTypedLines = {{1, 10, 5}, {2, 11, -2.5}, {3, 10, 1}};

// Types adjustment 7 (three lines) into the window and saves it, in the company args[0], its
// files behind the kill switch (args[1] the kill point, args[2] the count file).
KESTAL_CHILD(save_adjustment_killed) {
  // Must be set before the application object is made, because Qt picks its platform plugin then.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // A child has no desktop session's runtime folder: no news.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!message.startsWith(QLatin1String("QStandardPaths:"))) qt_message_output(type, context, message);
  });
  int argc = 1;
  // Qt keeps referring to argc and argv, so they are locals that live longer than the application
  // object, and the name is a writable array.
  char name[] = "save_adjustment_killed";
  char* argv[] = {name, nullptr};
  platform::WidgetApplication application(argc, argv);
  platform::RequireScriptedModals(true);
  cairn::DatasetComponents components;
  // Made before the session and the tables open, so that their file access already goes through
  // the components it was given.
  kill_testing::KillSwitch kill(components, args.at(1));
  cairn::RegisterLocalKinds();
  cairn::TCairnSession session;
  session.SetSessionName("mySession");
  session.Open();
  cairn::TCairnDatabase database;
  database.SetSessionName("mySession");
  database.SetDatabaseName("myDatabase");
  database.SetDirectory(args.at(0));
  database.Open();
  cairn::TCairnTable company;
  company.SetSessionName("mySession");
  company.SetDatabaseName("myDatabase");
  company.SetTableName("Company");
  company.Open();
  kit_testing::TestContext context(session, database, company);
  WindowRegistry windows;
  RegisterAdjustmentWindows(windows);
  context.windows = &windows;
  {
    auto& entry = dynamic_cast<AdjustmentWindow&>(MakeEntryWindow(context, kAdjustmentForm));
    entry.Insert();
    entry.Show();
    entry.Header().FieldByName("AdjDescription").SetAsString("Recount");
    entry.Header().FieldByName("WarehouseID").SetAsInteger(1);
    // `Seq` is not typed: the numbers 1 to 3 have to come from the window, and the test checks
    // them with the rest.
    for (const KilledLine& line : kTypedLines) {
      entry.Lines()->Append();
      entry.Lines()->FieldByName("ItemID").SetAsInteger(line.item);
      entry.Lines()->FieldByName("Quantity").SetAsFloat(line.quantity);
      entry.Lines()->Post();
    }
    // Stands after the typing and directly before Save, so what follows the mark is the save
    // itself.
    kill.Mark();
    // A save that reports failure ends the child with a code of its own and never reaches Finish.
    if (!entry.Save()) return 4;
  }
  // The forms go first and their pending messages are worked off, before the company table,
  // database and session they were given are closed.
  platform::Application::Instance().FreeAllForms();
  platform::Application::ProcessMessages();
  company.Close();
  database.Close();
  session.Close();
  return kill.Finish(args.at(2));
}

class AdjustmentSavingKilledTest : public kit_testing::CompanyTest {
 protected:
  AdjustmentSavingKilledTest()
      : CompanyTest({{"FiscalYear", 2026}, {"DefaultPeriodPP", 3}, {"DefaultPeriodYYYY", 2026}}) {}
};

TEST_F(AdjustmentSavingKilledTest, ASaveKilledAtAnyChangeLeavesTheAdjustmentWholeOrAbsent) {
  AddRow("ItemCtl", {{"NextInvAdjustmentID", kSavedId}});
  AddRow("Warehse", {{"WarehouseID", 1}, {"WarehouseName", "Main"}});
  for (int32_t item : {10, 11}) {
    AddRow("Item", {{"ItemID", item}, {"ItemNo", "A" + std::to_string(item)}, {"ItemDescription", "Part"}});
  }
  // Closed before the snapshot, so the files on disk are complete and this process does not hold
  // them while the children work in the folder.
  company_->Close();
  database_->Close();
  const std::string folder_name = CompanyFolder();
  const testing_support::FolderSnapshot before = testing_support::ReadFolder(folder_name);
  // One run gives the number of file changes; the loop then uses each number from 1 to that total
  // as a kill point.
  const kill_testing::ChangeCount count =
      kill_testing::CountChanges("save_adjustment_killed", {folder_name}, folder() + "/count");
  kill_testing::Tally tally;
  for (int64_t call = 1; call <= count.total; ++call) {
    const std::string when = "killed at change " + std::to_string(call) + " of " + std::to_string(count.total);
    SCOPED_TRACE(when);
    // Each run starts from the same files, so nothing a killed save left behind reaches the next
    // one and 7 is the next number again.
    testing_support::RestoreFolder(folder_name, before);
    // A run for which RunKilled returns false is neither judged nor tallied.
    if (!kill_testing::RunKilled("save_adjustment_killed", {folder_name}, call)) continue;
    cairn::TCairnDatabase looking;
    looking.SetSessionName("mySession");
    looking.SetDatabaseName("looking");
    looking.SetDirectory(folder_name);
    looking.Open();
    auto read = [&](const char* table_name) {
      auto table = std::make_unique<cairn::TCairnTable>();
      table->SetSessionName("mySession");
      table->SetDatabaseName("looking");
      table->SetTableName(table_name);
      table->Open();
      return table;
    };
    auto headers = read("IAdjust");
    // Locate also puts the table on the found row, which the field reads further down depend on.
    const bool saved = headers->Locate("AdjustmentID", platform::Variant(kSavedId), {});
    std::vector<KilledLine> lines;
    auto stored = read("IAdjDet");
    for (stored->First(); !stored->Eof(); stored->Next()) {
      if (stored->FieldByName("AdjustmentID").AsInteger() != kSavedId) continue;
      lines.push_back({stored->FieldByName("Seq").AsInteger(), stored->FieldByName("ItemID").AsInteger(),
                       stored->FieldByName("Quantity").AsFloat()});
    }
    // With adjustment 7 there must be exactly one header, without it none, since the snapshot
    // holds no adjustments.
    const bool only_header = headers->RecordCount() == (saved ? 1 : 0);
    bool whole = only_header;
    // A header alone is not enough: description, warehouse and all three lines in order must
    // match, so a header with only two lines counts as partial.
    if (saved) {
      whole = whole && headers->FieldByName("AdjDescription").AsString() == "Recount" &&
              headers->FieldByName("WarehouseID").AsInteger() == 1 && lines == kTypedLines;
    }
    EXPECT_TRUE(whole) << "lines found: " << lines.size();
    // The tables are closed before their database, and all of them before the next pass restores
    // the folder.
    headers.reset();
    stored.reset();
    looking.Close();
    // EXPECT_TRUE does not stop the loop, so a partial save is counted here and the remaining kill
    // points are still tried.
    if (!whole) {
      ++tally.partial;
    } else if (saved) {
      ++tally.whole;
    } else {
      ++tally.as_before;
    }
  }
  tally.Report("adjustment save");
}

}  // namespace
}  // namespace kestal
