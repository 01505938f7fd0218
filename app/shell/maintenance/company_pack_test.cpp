// Pack and repair over a scratch company: damage that the repair mends is packed, damage it
// cannot mend is reported and left alone, and the dialog refuses while a window is open.
#include "app/shell/maintenance/company_pack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/shell/maintenance/maintenance_test_support.h"
#include "app/shell/maintenance/pack_form.h"
#include "platform/ui/modal.h"
#include "testing/child_process.h"

namespace kestal {
namespace {

using maintenance_testing::Column;
using maintenance_testing::MaintenanceTest;

namespace fs = std::filesystem;

// The engine's operations, with the tables whose damage stays after the repair.
class StubbornDamage : public TableMaintenance {
 public:
  // Keeps a reference to `engine`, which must outlive this object. An empty `stubborn` set makes
  // it a plain recorder of the calls.
  StubbornDamage(TableMaintenance& engine, std::set<std::string> stubborn)
      : engine_(engine), stubborn_(std::move(stubborn)) {}
  bool Repair(std::string_view table) override {
    // Logged before the engine is called, so a call that throws is still the last entry in the
    // log.
    calls.push_back("repair " + std::string(table));
    // The engine stands left of &&, so the real repair runs for a stubborn table too; only its
    // answer is turned to false. Verify does the same, and the two false answers together make
    // PackTables report the table.
    return engine_.Repair(table) && !stubborn_.contains(std::string(table));
  }
  bool Verify(std::string_view table) override {
    calls.push_back("verify " + std::string(table));
    return engine_.Verify(table) && !stubborn_.contains(std::string(table));
  }
  void Optimize(std::string_view table) override {
    calls.push_back("optimize " + std::string(table));
    engine_.Optimize(table);
  }
  std::vector<std::string> calls;

 private:
  TableMaintenance& engine_;
  std::set<std::string> stubborn_;
};

class PackTest : public MaintenanceTest {
 protected:
  void FillAccounts() {
    // Id 1 becomes account "1001" and id 200 becomes "1200"; the types run through 0 to 5. The 200
    // rows also let the first test see that no record was lost.
    for (int id = 1; id <= 200; ++id) {
      AddRow("GLAccnt", {{"GLAccountID", id},
                         {"GLAccount", std::to_string(1000 + id)},
                         {"AccountName", "Account " + std::to_string(id)},
                         {"AccountType", id % 6}});
    }
  }
  // Overwrites the start of the first index page of GLAccnt, after the file's header.
  void DamageAccountIndex() {
    const fs::path index = fs::path(company_folder_) / "GLAccnt.idx";
    ASSERT_GT(fs::file_size(index), 4096u + 200u);
    // Opening for both reading and writing keeps the file's contents; writing alone would truncate
    // it and leave no index to damage.
    std::fstream file(index, std::ios::in | std::ios::out | std::ios::binary);
    // The write starts at byte 4104 and covers 200 bytes, up to byte 4303, leaving the first 8
    // bytes after offset 4096 as they were.
    file.seekp(4096 + 8);
    const std::string junk(200, '\x5a');
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
};

TEST_F(PackTest, MendedDamageIsPackedAndEveryTableRepairedThenOptimised) {
  FillAccounts();
  // Each operation opens its table exclusively, so the fixture's own open company table has to be
  // closed before the run reaches "Company".
  company_->Close();
  DamageAccountIndex();
  CompanyTableMaintenance engine(*database_);
  // Shows that the junk really counts as damage; without this the later checks could pass on a
  // table that was never broken.
  EXPECT_FALSE(engine.Verify("GLAccnt")) << "the damage is seen";
  StubbornDamage steps(engine, {});
  int stepped = 0;
  const PackResult result = PackTables(steps, kCompanyTableOrder, [&] { ++stepped; });
  EXPECT_TRUE(result.unmended.empty());
  EXPECT_EQ(stepped, 59);
  EXPECT_TRUE(engine.Verify("GLAccnt"));
  const std::vector<std::string> ids = Column(*session_, company_folder_, "GLAccnt", "GLAccountID");
  EXPECT_EQ(ids.size(), 200u) << "no record lost";
  // Each table: repaired, verified only after a repair that found something, then optimised.
  const auto at = [&](const std::string& call) {
    // Gives the position of the first matching call, or the size of the log when the call was
    // never made. The check on "verify JVDet" below uses that second case to prove absence.
    return std::find(steps.calls.begin(), steps.calls.end(), call) - steps.calls.begin();
  };
  EXPECT_LT(at("repair GLAccnt"), at("verify GLAccnt"));
  EXPECT_LT(at("verify GLAccnt"), at("optimize GLAccnt"));
  EXPECT_EQ(at("verify JVDet"), static_cast<long>(steps.calls.size())) << "a sound table is not verified again";
  EXPECT_LT(at("optimize JVDet"), at("repair JV")) << "the tables in order, one after the other";
}

TEST_F(PackTest, DamageTheRepairCannotMendIsReportedAndTheTableIsNotOptimised) {
  FillAccounts();
  company_->Close();
  CompanyTableMaintenance engine(*database_);
  // No file is damaged here: the wrapper alone answers false to both Repair and Verify for
  // GLAccnt, which makes the outcome independent of what the engine can mend.
  StubbornDamage steps(engine, {"GLAccnt"});
  const PackResult result = PackTables(steps, kCompanyTableOrder);
  EXPECT_EQ(result.unmended, std::vector<std::string>{"GLAccnt"});
  EXPECT_EQ(std::count(steps.calls.begin(), steps.calls.end(), "optimize GLAccnt"), 0);
  // FStmtLAc comes straight after GLAccnt in kCompanyTableOrder, so its optimisation shows that
  // the run went on with the very next table.
  EXPECT_EQ(std::count(steps.calls.begin(), steps.calls.end(), "optimize FStmtLAc"), 1) << "the run goes on";
  EXPECT_EQ(UnmendedMessage(result.unmended),
            "The repair could not mend these tables; they were not packed:\rGLAccnt.DAT");
}

TEST_F(PackTest, AnEngineErrorStopsTheRunAtItsTable) {
  company_->Close();
  // JVCtl is third in the order, so two tables are finished before the error. TableFilesIn returns
  // bare file names, hence the folder is joined on again.
  for (const std::string& name : TableFilesIn(company_folder_, "JVCtl")) fs::remove(fs::path(company_folder_) / name);
  CompanyTableMaintenance engine(*database_);
  StubbornDamage steps(engine, {});
  EXPECT_ANY_THROW(PackTables(steps, kCompanyTableOrder));
  // The log ends with the repair that threw: JVCtl is neither verified nor optimised, and no later
  // table is started.
  EXPECT_EQ(steps.calls,
            (std::vector<std::string>{"repair JVDet", "optimize JVDet", "repair JV", "optimize JV", "repair JVCtl"}));
}

// Another copy of the program keeps the company table open: the pack stops at it, saying that
// another copy has it open and that it was not packed.
TEST_F(PackTest, ATableAnotherCopyHasOpenStopsThePackNamingTheHolder) {
  company_->Close();
  const std::string open = folder() + "/open";
  const std::string release = folder() + "/release";
  // Two marker files keep the processes in step: the test waits until `open` exists before it
  // packs, and writes `release` before it waits for the child to end.
  testing_support::ChildProcess holder("hold_company", {company_folder_, open, release});
  while (!fs::exists(open)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  CompanyTableMaintenance engine(*database_);
  // A list of one table, so the run meets the held table at once and touches no other.
  const std::string_view company[] = {"Company"};
  std::string refusal;
  try {
    PackTables(engine, company);
  } catch (const std::exception& error) {
    refusal = error.what();
  }
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // Wait. It is written whether or not the pack threw; without a throw `refusal` stays empty and
  // the last check fails.
  std::ofstream(release) << "go";
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_NE(refusal.find(kTableOpenElsewhere), std::string::npos) << refusal;
}

TEST_F(PackTest, DialogRunsOverEveryTableAndReportsWhatItCouldNotMend) {
  FillAccounts();
  CompanyTableMaintenance engine(*database_);
  StubbornDamage steps(engine, {"Vendor"});
  platform::Application& app = platform::Application::Instance();
  // Hidden windows: a filter window survives the run, a list window is freed.
  app.CreateForm<platform::Form>("frmVendorsFilter", platform::FormKind::kList);
  app.CreateForm<platform::Form>("frmVendors", platform::FormKind::kList);
  auto& form = app.CreateForm<PackForm>(open_company_, &steps);
  platform::ModalScript script;
  // The first dialog shown is the pack form itself, and clicking its OK button starts the run from
  // inside ShowModal. The report that follows is the second, which is why the checks read
  // Shown()[1].
  script.Respond([&](QDialog&) {
    form.OKButton().click();
    return platform::mrNone;
  });
  script.Answer(platform::mrOk);  // the report of the unmended table
  EXPECT_EQ(form.ShowModal(), platform::mrOk);
  ASSERT_EQ(script.Shown().size(), 2u);
  EXPECT_EQ(script.Shown()[1].text, UnmendedMessage({"Vendor"}));
  EXPECT_EQ(script.Shown()[1].icon, platform::MessageIcon::kError);
  EXPECT_EQ(form.Progress().Position(), 60) << "one initial step and one per table";
  EXPECT_TRUE(company_->Active()) << "the company table is open again";
  EXPECT_FALSE(company_->Exclusive());
  // A released window leaves the registry only later, so pending messages are processed before the
  // test looks for frmVendors.
  platform::Application::ProcessMessages();
  EXPECT_NE(app.FindForm("frmVendorsFilter"), nullptr);
  EXPECT_EQ(app.FindForm("frmVendors"), nullptr);
}

TEST_F(PackTest, DialogRefusesWhileAnotherWindowIsOpenBeforeTouchingAnyTable) {
  auto& entry = platform::Application::Instance().CreateForm<platform::Form>("frmVendor", platform::FormKind::kEntry);
  // Being visible is what makes the window count as open; the hidden windows of the previous test
  // did not stop the run.
  entry.Show();
  CompanyTableMaintenance engine(*database_);
  StubbornDamage steps(engine, {});
  auto& form = platform::Application::Instance().CreateForm<PackForm>(open_company_, &steps);
  platform::ModalScript script;
  script.Respond([&](QDialog&) {
    form.OKButton().click();
    return platform::mrNone;
  });
  script.Answer(platform::mrOk);
  EXPECT_EQ(form.ShowModal(), platform::mrOk);
  ASSERT_EQ(script.Shown().size(), 2u);
  EXPECT_EQ(script.Shown()[1].text, "All forms must be closed before running this option");
  // The wrapper logs a call before passing it on, so an empty log means that not even the first
  // repair was attempted.
  EXPECT_TRUE(steps.calls.empty());
  EXPECT_TRUE(company_->Active());
}

}  // namespace
}  // namespace kestal
