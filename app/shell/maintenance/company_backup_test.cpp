// Backup: the folder checks, the copy of the table files only, and the exclusive hold of the
// company from before the first file to after the last, against a second process.
#include "app/shell/maintenance/company_backup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include "app/ledger/voucher_poster.h"
#include "app/schema/company_work.h"
#include "app/shell/maintenance/backup_forms.h"
#include "app/shell/maintenance/backup_progress_test_support.h"
#include "app/shell/maintenance/maintenance_test_support.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/modal.h"
#include "testing/child_process.h"
#include "testing/message_of.h"
#include "testing/test_paths.h"

namespace kestal {
namespace {

using maintenance_testing::MaintenanceTest;
using maintenance_testing::TableOf;

namespace fs = std::filesystem;

using testing_support::MessageOf;

// Tests the backup from its folder checks up to its two dialogs, on real files and with real
// second processes. Child programs hold the company open, try to open it, or are killed during a
// backup or a posting, and the parent then judges what lies on disk. Parent and child signal each
// other through marker files and exit codes. The kill tests count the file changes of a full run
// first, then restore the same starting folder for each kill point and compare the outcome with
// snapshots. The dialog tests queue scripted answers before the modal call that uses them.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) names.insert(entry.path().filename().string());
  }
  return names;
}

// Polls up to 1000 times with 10 ms between, so about 10 seconds at most. The last look decides
// the result, which also covers a file appearing during the final sleep.
bool WaitFor(const std::string& path) {
  for (int i = 0; i < 1000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(path);
}

// Opens the company table of args[0] as another copy of the program would, says so in args[1],
// and keeps it open until args[2] exists.
KESTAL_CHILD(hold_company) {
  cairn::RegisterLocalKinds();
  cairn::DatasetComponents components;
  cairn::TCairnTable company;
  company.SetDatabaseName(args[0]);
  company.SetTableName("Company.DAT");
  company.Open();
  // Written after Open has succeeded, so a parent that sees this file knows the table is in use.
  std::ofstream(args[1]) << "open";
  // The wait is bounded at about 30 seconds, so the child ends by itself if the parent fails
  // before writing the release file.
  for (int i = 0; i < 3000 && !fs::exists(args[2]); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return 0;
}

// Tries to open the company table of args[0]: 0 when it opened, 1 when it was refused.
KESTAL_CHILD(try_company) {
  cairn::RegisterLocalKinds();
  cairn::DatasetComponents components;
  // Keeps the wait for a lock short: the parent blocks inside its copy callback until this child
  // exits.
  components.Engine().SetTableReadLockWaitTime(1);
  cairn::TCairnTable company;
  company.SetDatabaseName(args[0]);
  company.SetTableName("Company.DAT");
  try {
    company.Open();
  } catch (const std::exception&) {
    return 1;
  }
  return 0;
}

// Backs the company of args[0], opened as the shell opens it, up into args[1]; the mark falls once
// the last file is copied and the copy is about to be put in place.
KESTAL_CHILD(backup_killed) {
  maintenance_testing::KilledCopy copy(args.at(0), args.at(2));
  BackupCompany(copy.company, args.at(1), [&](const std::string&) { copy.kill.Mark(); });
  return copy.kill.Finish(args.at(3));
}

// Posts every unposted voucher of the company args[0] as another copy of the program would.
KESTAL_CHILD(post_killed) {
  maintenance_testing::KilledCopy copy(args.at(0), args.at(1));
  const PostingOutcome outcome = PostUnposted<VoucherPoster>(copy.database, [](const std::string&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
  });
  copy.company_table.Close();
  // Gives failed postings an exit code of their own, before Finish can supply the result.
  if (!outcome.failures.empty()) return 4;
  return copy.kill.Finish(args.at(2));
}

class BackupTest : public MaintenanceTest {
 protected:
  // The company's table files in a folder.
  static testing_support::FolderSnapshot TableFiles(const std::string& folder) {
    // Leaving out everything but table files lets two folders compare equal even when their lock
    // files or other extras differ.
    return testing_support::ReadFolder(folder, [](const std::string& name) { return IsCompanyTableFile(name); });
  }

  // Vouchers 1 to `count` of two balanced lines each, unposted, over accounts 1 to 3.
  void WriteVouchers(int count) {
    for (int account = 1; account <= 3; ++account) {
      AddRow("GLAccnt", {{"GLAccountID", account},
                         {"GLAccount", std::to_string(1000 * account)},
                         {"AccountName", "Account " + std::to_string(account)},
                         {"AccountType", 1}});
    }
    // Voucher 1 falls in period 2, dated 15 February, with 10 on account 2 and -10 on account 3.
    // Voucher 2 falls in period 1, dated 15 January, with 20 on account 3 and -20 on account 1.
    for (int jv = 1; jv <= count; ++jv) {
      AddRow("JV", {{"JVID", jv},
                    {"GLYear", 2026},
                    {"GLPeriod", 1 + jv % 2},
                    {"JVNumber", 1000 + jv},
                    {"TransDate", platform::Variant::FromDateTime(platform::EncodeDate(2026, 1 + jv % 2, 15))},
                    {"Source", "GL"},
                    {"TransType", "JV"},
                    {"Posted", false},
                    {"AutoReverse", false}});
      AddRow("JVDet", {{"JVID", jv}, {"Seq", 1}, {"GLAccountID", 1 + jv % 3}, {"GLAmount", 10.0 * jv}});
      // Consecutive numbers differ modulo 3, so the two lines of a voucher hit different accounts
      // and their amounts cancel out.
      AddRow("JVDet", {{"JVID", jv}, {"Seq", 2}, {"GLAccountID", 1 + (jv + 1) % 3}, {"GLAmount", -10.0 * jv}});
    }
  }

  // The ledger in `folder` as posting leaves it: every voucher posted with one history row per
  // line, or unposted without any, and every period total the sum of its history rows.
  void ExpectWhollyPostedOrNot(const std::string& folder) {
    std::map<int, bool> posted;
    for (auto& row : Rows(folder, "JV", {"JVID", "Posted"})) posted[std::stoi(row[0])] = row[1] == "True";
    // Multisets ignore the row order but keep duplicates, so a line posted twice shows up as a
    // difference.
    std::map<int, std::multiset<std::string>> lines, history;
    for (auto& row : Rows(folder, "JVDet", {"JVID", "GLAccountID", "GLAmount"})) {
      lines[std::stoi(row[0])].insert(row[1] + " " + row[2]);
    }
    std::map<std::string, double> sums;  // account, year, period
    for (auto& row : Rows(folder, "GLHist", {"JVID", "GLAccountID", "Amount", "GLYear", "GLPeriod"})) {
      history[std::stoi(row[0])].insert(row[1] + " " + row[2]);
      // Voucher 1, once posted, adds 10 under the key "2/2026/2" and -10 under "3/2026/2".
      sums[row[1] + "/" + row[3] + "/" + row[4]] += std::stod(row[2]);
    }
    for (const auto& [jv, is_posted] : posted) {
      // An unposted voucher must have no history at all; operator[] yields an empty set for a
      // voucher without rows, which is what that case expects.
      EXPECT_EQ(history[jv], is_posted ? lines[jv] : std::multiset<std::string>()) << "voucher " << jv;
    }
    std::map<std::string, double> totals;
    for (auto& row : Rows(folder, "GLActual", {"GLAccountID", "GLYear", "Amount1", "Amount2"})) {
      for (int period : {1, 2}) {
        // The amounts sit at row[2] for period 1 and row[3] for period 2. Rows returns an empty
        // string for a null, which std::stod would reject.
        if (!row[1 + period].empty())
          totals[row[0] + "/" + row[1] + "/" + std::to_string(period)] = std::stod(row[1 + period]);
      }
    }
    // Zero entries are dropped on both sides, since a period total of 0 and no history for that
    // period mean the same balance. Erasing returns the next iterator, so the loop header has no
    // step of its own.
    for (auto it = totals.begin(); it != totals.end();) it = it->second == 0 ? totals.erase(it) : std::next(it);
    for (auto it = sums.begin(); it != sums.end();) it = it->second == 0 ? sums.erase(it) : std::next(it);
    // Exact comparison of doubles works here because the test amounts are whole multiples of ten.
    EXPECT_EQ(totals, sums);
  }

  // Reads a table of any folder as text, in the order of the requested fields, through a read-only
  // component on the fixture's session. That session may therefore hold the folder open
  // afterwards, which is why callers close it before files are replaced.
  std::vector<std::vector<std::string>> Rows(const std::string& folder, std::string_view table,
                                             const std::vector<std::string>& fields) {
    std::vector<std::vector<std::string>> rows;
    auto component = TableOf(*session_, folder, table);
    component->SetReadOnly(true);
    component->Open();
    for (component->First(); !component->Eof(); component->Next()) {
      std::vector<std::string> row;
      for (const std::string& name : fields) {
        const platform::TField& field = component->FieldByName(name);
        const bool amount = field.DataType() == platform::ftCurrency || field.DataType() == platform::ftFloat;
        // Currency and float fields take the same fixed format, so 10 reads "10.000000" from
        // either the voucher lines or the history and the texts can be compared.
        row.push_back(field.IsNull() ? "" : amount ? std::to_string(field.AsFloat()) : field.AsString());
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }
};

TEST_F(BackupTest, FolderChecks) {
  fs::create_directories(folder_->File("elsewhere"));
  // Gives the company folder a second path whose text is different, so only a check on disk can
  // recognise it.
  fs::create_directory_symlink(company_folder_, folder_->File("link"));
  const std::string same = "Backup to folder must not be same as database folder";
  struct Case {
    std::string typed;
    std::string message;  // empty: accepted
    std::string accepted_as;
  };
  // The three-character inputs and "/abc" sit on either side of the length limit. The company
  // folder then appears in five spellings: plain, with a delimiter, in capitals, through ".." and
  // through the link. Its own subfolder is accepted, as the default backup goes there.
  const Case cases[] = {
      {"", "Backup to folder must be entered", ""},
      {"C:\\", "Backup to folder invalid", ""},
      {"/a/", "Backup to folder invalid", ""},
      {"/abc", "", "/abc"},
      {folder_->File("elsewhere") + "/", "", folder_->File("elsewhere")},
      {company_folder_, same, ""},
      {company_folder_ + "/", same, ""},
      {folder_->File("COMPANY"), same, ""},
      {company_folder_ + "/../company", same, ""},
      {folder_->File("link"), same, ""},
      {company_folder_ + "/backup/Friday", "", company_folder_ + "/backup/Friday"},
  };
  for (const Case& c : cases) {
    std::string accepted;
    // When the check raises, the assignment does not happen; the accepted text is therefore
    // compared only for cases without a message.
    EXPECT_EQ(MessageOf([&] { accepted = CheckBackupFolder(c.typed, company_folder_); }), c.message) << c.typed;
    if (c.message.empty()) {
      EXPECT_EQ(accepted, c.accepted_as) << c.typed;
    }
  }
  EXPECT_EQ(DefaultBackupFolder(company_folder_, "Friday"), company_folder_ + "/backup/Friday");
}

TEST_F(BackupTest, CopiesTheTableFilesOnlyAndReopensTheCompany) {
  AddRow("GLAccnt", {{"GLAccountID", 1}, {"GLAccount", "1000"}, {"AccountName", "Cash"}, {"AccountType", 1}});
  // What pack and others leave beside the tables is no part of the company.
  for (const char* stray : {"GLAccnt.dbk", "GLAccnt.ibk", "notes.txt", "Other.dat"}) {
    std::ofstream(fs::path(company_folder_) / stray) << "x";
  }
  fs::create_directories(fs::path(company_folder_) / "backup" / "Monday");
  // Neither "copies" nor "Friday" exists yet, so the backup has to make the parent folder too.
  const std::string target = folder_->File("copies/Friday");
  BackupCompany(open_company_, target);
  std::set<std::string> expected = {components_.Engine().LockFileName()};  // the backup folder's own
  for (const std::string& name : FilesIn(company_folder_)) {
    if (IsCompanyTableFile(name)) expected.insert(name);
  }
  EXPECT_EQ(FilesIn(target), expected);
  // The comparison above would also hold if a table had no file in either folder; this loop rules
  // that out.
  for (std::string_view table : kCompanyTableOrder) {
    EXPECT_FALSE(TableFilesIn(target, table).empty()) << table;
  }
  EXPECT_TRUE(company_->Active());
  EXPECT_FALSE(company_->Exclusive());
  // Reads the row back through the engine, which shows that the copied files open as a table and
  // not merely that they exist.
  EXPECT_EQ(maintenance_testing::Column(*session_, target, "GLAccnt", "GLAccount"), std::vector<std::string>{"1000"});
}

TEST_F(BackupTest, RefusedWhileAnotherProcessHasTheCompanyOpen) {
  company_->Close();
  const std::string opened = folder_->File("opened");
  const std::string release = folder_->File("release");
  testing_support::ChildProcess other("hold_company", {company_folder_, opened, release});
  ASSERT_TRUE(WaitFor(opened));
  // Both processes now have the table open in shared mode, so the refusal below comes from the
  // exclusive hold and not from this Open.
  company_->Open();
  const std::string target = folder_->File("copy");
  EXPECT_EQ(MessageOf([&] { BackupCompany(open_company_, target); }), "No one else can be using KESTAL ERP");
  // The hold is taken before the target folder is made, so a refused backup leaves no folder
  // behind.
  EXPECT_FALSE(fs::exists(target)) << "nothing copied";
  // Holds although BackupCompany raised: the table is reopened while the exception unwinds.
  EXPECT_TRUE(company_->Active());
  std::ofstream(release) << "done";
  // The child must be gone before the second attempt, or its open table would refuse that one as
  // well.
  EXPECT_EQ(other.Wait(), 0);
  BackupCompany(open_company_, target);
  EXPECT_TRUE(fs::exists(fs::path(target) / "Company.dat") || fs::exists(fs::path(target) / "Company.DAT"));
}

TEST_F(BackupTest, NobodyCanOpenTheCompanyWhileTheCopyRuns) {
  int refused = 0;
  int files = 0;
  BackupCompany(open_company_, folder_->File("copy"), [&](const std::string&) {
    // One try during the first callback is enough, and it runs while the copy is waiting. RunChild
    // hands back the child's exit code, where 1 means refused.
    if (files++ == 0) refused = testing_support::RunChild("try_company", {company_folder_});
  });
  EXPECT_EQ(refused, 1) << "another copy of the program cannot open the company during the copy";
  // The same child succeeds once the hold is over, so the earlier refusal was not due to the child
  // or the folder.
  EXPECT_EQ(testing_support::RunChild("try_company", {company_folder_}), 0) << "and can after it";
}

// Killed at any file change, a backup leaves the backup folder with the earlier backup or the
// whole new one (once whoever uses the folder next has ended its journals), and the next backup
// goes through.
TEST_F(BackupTest, ABackupKilledAtAnyChangeLeavesTheEarlierBackupOrTheWholeNewOne) {
  const std::string target = folder_->File("backup/Friday");
  AddRow("GLAccnt", {{"GLAccountID", 1}, {"GLAccount", "1000"}, {"AccountName", "Cash"}, {"AccountType", 1}});
  BackupCompany(open_company_, target);
  // Taken with one account in the ledger; the second account added next makes the earlier and the
  // newer backup differ.
  const testing_support::FolderSnapshot earlier = TableFiles(target);
  AddRow("GLAccnt", {{"GLAccountID", 2}, {"GLAccount", "2000"}, {"AccountName", "Bank"}, {"AccountType", 1}});
  // The child processes need the company to themselves for the exclusive hold, so this process
  // lets go of the table and the session.
  company_->Close();
  session_->Close();
  const testing_support::FolderSnapshot company = TableFiles(company_folder_);
  const kill_testing::ChangeCount count =
      kill_testing::CountChanges("backup_killed", {company_folder_, target}, folder_->File("count"));
  const testing_support::FolderSnapshot newer = TableFiles(target);
  ASSERT_EQ(newer, company);
  // If the two snapshots were equal, the tally could not tell a kept backup from a replaced one.
  ASSERT_NE(newer, earlier);
  kill_testing::Tally tally;
  for (int64_t call : kill_testing::KillPoints(count, 1, 6)) {
    SCOPED_TRACE("killed at change " + std::to_string(call) + " of " + std::to_string(count.total));
    // Each kill starts from the same earlier backup; otherwise one that had gone through would
    // make the next look whole.
    maintenance_testing::RestoreFolder(target, earlier);
    if (!kill_testing::RunKilled("backup_killed", {company_folder_, target}, call)) continue;
    // Whoever opens the backup folder next, a restore or the next backup.
    CleanUpCompanyFolder("mySession", target);
    const testing_support::FolderSnapshot now = TableFiles(target);
    if (now == earlier) {
      ++tally.as_before;
    } else if (now == newer) {
      ++tally.whole;
    } else {
      ++tally.partial;
    }
    for (const auto& entry : fs::directory_iterator(target)) {
      // The clean-up must also remove the work folder of the killed run, whatever state the tables
      // are in.
      EXPECT_FALSE(IsCompanyWorkName(entry.path().filename().string())) << "left behind: " << entry.path();
    }
    EXPECT_EQ(TableFiles(company_folder_), company) << "the company is only read";
  }
  tally.Report("backup");
  company_->Open();
  BackupCompany(open_company_, target);
  // The closing backup starts from what the last kill left, and shows that such a folder does not
  // block later backups.
  EXPECT_EQ(TableFiles(target), company);
}

// Another copy of the program dies while it posts, leaving its change half applied on disk; this
// copy, which had the company open all along, backs it up: the backup holds each voucher wholly
// posted or not at all, and opens.
TEST_F(BackupTest, ABackupAfterAPosterWasKilledHoldsEveryVoucherWhollyPostedOrNot) {
  WriteVouchers(2);
  company_->Close();
  session_->Close();
  const testing_support::FolderSnapshot unposted = testing_support::ReadFolder(company_folder_);
  const kill_testing::ChangeCount count =
      kill_testing::CountChanges("post_killed", {company_folder_}, folder_->File("count"));
  // Two vouchers of two lines each give four history rows, which proves that the counted run
  // posted everything.
  ASSERT_EQ(Rows(company_folder_, "GLHist", {"JVID"}).size(), 4u) << "every voucher posted";
  ExpectWhollyPostedOrNot(company_folder_);
  session_->Close();
  const std::string target = folder_->File("copy");
  const auto failures = [] {
    // A passing EXPECT adds no part to the test result, so a higher count after a check means that
    // the check failed.
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  };
  int backups = 0;
  int half_posted = 0;
  for (int64_t call : kill_testing::KillPoints(count, 0, 10)) {
    SCOPED_TRACE("poster killed at change " + std::to_string(call) + " of " + std::to_string(count.total));
    maintenance_testing::RestoreFolder(company_folder_, unposted);
    // Opened before the poster starts, so this process already has the table open when the files
    // change under it.
    company_->Open();
    if (!kill_testing::RunKilled("post_killed", {company_folder_}, call)) continue;
    BackupCompany(open_company_, target);
    company_->Close();
    session_->Close();
    const int failed_before = failures();
    // A damaged copy can raise on opening instead of giving wrong rows; catching that here lets
    // the remaining kill points run.
    EXPECT_NO_THROW(ExpectWhollyPostedOrNot(target));
    ++backups;
    if (failures() != failed_before) ++half_posted;
    session_->Close();
  }
  std::cout << "[ kills    ] backup after a killed poster: " << backups << " backups, " << half_posted
            << " half-posted or unreadable" << std::endl;
}

TEST_F(BackupTest, AFailedCopySaysSoAndKeepsTheDialogOpen) {
  // A path below a regular file cannot be made into a folder, which forces the failure without
  // relying on file permissions.
  const std::string blocker = folder_->File("blocker");
  std::ofstream(blocker) << "a file where the folder should be";
  platform::Application& app = platform::Application::Instance();
  // "frmCalendar" is among the windows a backup keeps and "frmPreview" is not, so the pair shows
  // both outcomes.
  app.CreateForm<platform::Form>("frmCalendar", platform::FormKind::kDialog);
  app.CreateForm<platform::Form>("frmPreview", platform::FormKind::kEntry);
  auto& form = app.CreateForm<BackupForm>(open_company_, "Friday");
  platform::ModalScript script;
  script.Respond([&](QDialog&) {
    EXPECT_EQ(form.FolderEdit().Text(), company_folder_ + "/backup/Friday");
    form.FolderEdit().SetText(blocker + "/inside");
    // The click does not return until the failure message has been answered, so the script's
    // second answer is used up inside this first one.
    form.OKButton().click();
    EXPECT_TRUE(form.isVisible()) << "the dialog stays open";
    form.FolderEdit().SetText(folder_->File("good") + "/");
    form.OKButton().click();
    // The successful OK has already set the dialog's result; mrNone leaves it as it is.
    return platform::mrNone;
  });
  script.Answer(platform::mrOk);  // the failure's message
  EXPECT_EQ(form.ShowModal(), platform::mrOk);
  ASSERT_EQ(script.Shown().size(), 2u);
  EXPECT_EQ(script.Shown()[1].text.rfind("The backup failed: ", 0), 0u) << script.Shown()[1].text;
  EXPECT_EQ(form.FolderEdit().Text(), folder_->File("good"));
  EXPECT_TRUE(fs::exists(folder_->File("good")));
  EXPECT_TRUE(company_->Active());
  // Released forms go when events are processed, so the preview could still be found without this
  // call.
  platform::Application::ProcessMessages();
  EXPECT_NE(app.FindForm("frmCalendar"), nullptr) << "the calendar stays";
  EXPECT_EQ(app.FindForm("frmPreview"), nullptr) << "a preview is released";
}

// The Backup dialog's copy shows its progress window from before the first file until the last,
// its words in the window itself; the window as drawn goes into the build folder.
TEST_F(BackupTest, TheBackupShowsItsProgressWhileItCopies) {
  const std::string target = folder_->File("shown");
  auto& form = platform::Application::Instance().CreateForm<BackupForm>(open_company_, "Friday");
  // Created before the dialog runs, since it learns of the progress window from its show and hide
  // events and cannot see earlier ones.
  maintenance_testing::BackupProgressWatch watch(target);
  platform::ModalScript script;
  script.Respond([&](QDialog&) {
    form.FolderEdit().SetText(target);
    form.OKButton().click();
    return platform::mrNone;
  });
  EXPECT_EQ(form.ShowModal(), platform::mrOk);
  // Asked after ShowModal has returned, when the progress window must be both closed and no longer
  // visible.
  watch.ExpectShownWhileCopying("the Backup dialog");
  const std::string file = testing_support::BuildPath("shell_backup_progress.png");
  EXPECT_TRUE(watch.Shot().save(QString::fromStdString(file), "PNG")) << file;
}

TEST_F(BackupTest, OptionsStoreTheChoiceOnOKAndDropItOtherwise) {
  platform::TDataSource source;
  source.SetDataSet(&*company_);
  struct Case {
    int item;
    bool ok;
    std::string stored;
  };
  // The cases build on one another through the same record: item 2 with OK stores "3", item 0
  // closed without OK leaves that "3", and item 1 with OK stores "2". Changing their order changes
  // the expected values.
  for (const Case& c : {Case{2, true, "3"}, Case{0, false, "3"}, Case{1, true, "2"}}) {
    auto& form = platform::Application::Instance().CreateForm<BackupOptionsForm>(*company_, source);
    platform::ModalScript script;
    script.Respond([&](QDialog&) {
      form.Choice().ItemButton(c.item)->click();
      if (c.ok) {
        form.OKButton().click();
      } else {
        form.close();
      }
      return platform::mrNone;
    });
    form.ShowModal();
    platform::Application::ProcessMessages();
    // Neither way out may leave the company table in an edit state.
    EXPECT_EQ(company_->State(), platform::dsBrowse);
    // Reads the record again, so the comparison sees the stored value and not one left in the
    // dataset's buffer.
    company_->Refresh();
    EXPECT_EQ(company_->FieldByName("BackupOnExit").AsString(), c.stored) << c.item;
  }
}

}  // namespace
}  // namespace kestal
