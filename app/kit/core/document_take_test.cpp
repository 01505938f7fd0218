// A document taken from another, over tables of the test's own: a job taken from a plan, its
// lines one per plan line and its header given the plan's holder and number, the plan counting
// the jobs built on it. The claim, Cancel, another user's locks and a kill at every write.
#include "app/kit/core/document_take.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/kit/core/company_table.h"
#include "app/kit/core/company_test_support.h"
#include "app/schema/kill_test_support.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"
#include "testing/child_process.h"
#include "testing/folder_snapshot.h"

namespace kestal {
namespace {

using platform::Variant;

// The kind is static because DocumentTake keeps a reference to it. PlanID is left out of
// header_fields since the source's key is given anyway, and line_field stays "Seq", the name both
// line tables use.
const TakeKind& JobFromPlan() {
  static const TakeKind kind{.what = "Plan",
                             .source = "Plan",
                             .source_key = "PlanID",
                             .source_number = "PlanNo",
                             .source_lines = "PlanLine",
                             .claim_field = "Takers",
                             .target = "Job",
                             .target_what = "Job",
                             .target_key = "JobID",
                             .target_lines = "JobLine",
                             .header_fields = {"Holder", "PlanNo"},
                             .line = [](const platform::TDataSet& plan_line, platform::TDataSet& job_line) {
                               // Doubling shows that the line rule ran: plan 1's quantities 1.5
                               // and 2.0 become 3 and 4 on the job, and plan 2's 4.0 becomes 8.
                               job_line.FieldByName("Qty").SetAsFloat(plan_line.FieldByName("Qty").AsFloat() * 2);
                               job_line.FieldByName("Note").SetValue(plan_line.FieldByName("Note").Value());
                             }};
  return kind;
}

// The four tables carry the names JobFromPlan uses. Each line table is keyed by its document's key
// and then Seq, so two lines of one job cannot share a number.
void CreateTables(const kit_testing::ScratchCompany& company) {
  company.CreateTable("Plan", [](cairn::TCairnTable& table) {
    auto& fields = table.TableFieldDefs();
    fields.Add("PlanID", platform::ftInteger, {.required = true});
    fields.Add("PlanNo", platform::ftString, {.size = 10});
    fields.Add("Holder", platform::ftInteger);
    // A 16-bit count, whose largest value is the 32767 the claim stops at.
    fields.Add("Takers", platform::ftSmallint);
    table.IndexDefs().Add("", "PlanID", {platform::ixPrimary, platform::ixUnique});
  });
  company.CreateTable("PlanLine", [](cairn::TCairnTable& table) {
    auto& fields = table.TableFieldDefs();
    fields.Add("PlanID", platform::ftInteger, {.required = true});
    fields.Add("Seq", platform::ftInteger, {.required = true});
    fields.Add("Qty", platform::ftFloat);
    fields.Add("Note", platform::ftString, {.size = 20});
    table.IndexDefs().Add("", "PlanID;Seq", {platform::ixPrimary, platform::ixUnique});
  });
  company.CreateTable("Job", [](cairn::TCairnTable& table) {
    auto& fields = table.TableFieldDefs();
    fields.Add("JobID", platform::ftInteger, {.required = true});
    fields.Add("JobNo", platform::ftString, {.size = 10});
    // Not required, because a new job holds no plan until one is taken.
    fields.Add("PlanID", platform::ftInteger);
    fields.Add("PlanNo", platform::ftString, {.size = 10});
    fields.Add("Holder", platform::ftInteger);
    table.IndexDefs().Add("", "JobID", {platform::ixPrimary, platform::ixUnique});
  });
  company.CreateTable("JobLine", [](cairn::TCairnTable& table) {
    auto& fields = table.TableFieldDefs();
    fields.Add("JobID", platform::ftInteger, {.required = true});
    fields.Add("Seq", platform::ftInteger, {.required = true});
    fields.Add("PlanID", platform::ftInteger);
    fields.Add("Qty", platform::ftFloat);
    fields.Add("Note", platform::ftString, {.size = 20});
    table.IndexDefs().Add("", "JobID;Seq", {platform::ixPrimary, platform::ixUnique});
  });
}

// What a later reader finds: each job with its plan, holder and lines ("5:1:7 1/1/3:a 2/1/4:b"),
// and where a plan's claim differs from the jobs whose lines name it ("" when they agree).
struct Found {
  std::string jobs;
  std::string claims_wrong;
  // Both texts are compared, so expecting a Found with an empty claims_wrong also checks that
  // every plan's claim agrees with the lines.
  bool operator==(const Found&) const = default;
};

// Opens its own tables in the given database, so it serves both the test's company and a copy left
// by a killed child. Lines are read first, then headers, and the two are joined by job key; the
// maps give the text a fixed order whatever order the rows were stored in.
Found JobsIn(cairn::TCairnDatabase& database) {
  auto open = [&](const char* name) { return OpenCompanyTable(database, name); };
  std::map<int, std::string> jobs;
  std::map<int, std::set<int>> naming;
  auto lines = open("JobLine");
  for (lines->First(); !lines->Eof(); lines->Next()) {
    const int job = lines->FieldByName("JobID").AsInteger();
    jobs[job] += " " + lines->FieldByName("Seq").AsString() + "/" + lines->FieldByName("PlanID").AsString() + "/" +
                 lines->FieldByName("Qty").AsString() + ":" + lines->FieldByName("Note").AsString();
    // A set counts a job once however many lines it has: job 5 has two lines on plan 1, which
    // makes a claim of 1, not 2.
    naming[lines->FieldByName("PlanID").AsInteger()].insert(job);
  }
  std::map<int, std::string> headers;
  auto rows = open("Job");
  for (rows->First(); !rows->Eof(); rows->Next()) {
    headers[rows->FieldByName("JobID").AsInteger()] =
        rows->FieldByName("PlanID").AsString() + ":" + rows->FieldByName("Holder").AsString();
  }
  Found found;
  // Lines whose header is gone still show, with "-" in the header's place, as in "5:- 1/1/3:a". A
  // half-stored document therefore cannot pass for a whole one.
  for (const auto& [job, lines_text] : jobs) {
    found.jobs += (found.jobs.empty() ? "" : " | ") + std::to_string(job) + ":" +
                  (headers.count(job) != 0 ? headers[job] : "-") + lines_text;
  }
  // Jobs without lines come after all those with lines, whatever their keys. One with neither plan
  // nor holder reads "9::".
  for (const auto& [job, header] : headers) {
    if (jobs.count(job) == 0) found.jobs += (found.jobs.empty() ? "" : " | ") + std::to_string(job) + ":" + header;
  }
  auto plans = open("Plan");
  for (plans->First(); !plans->Eof(); plans->Next()) {
    const int plan = plans->FieldByName("PlanID").AsInteger();
    const int claim = plans->FieldByName("Takers").AsInteger();
    // A plan no line names gets an empty set here, so its claim has to be 0.
    if (claim != static_cast<int>(naming[plan].size())) {
      found.claims_wrong += " plan " + std::to_string(plan) + " claims " + std::to_string(claim);
    }
  }
  return found;
}

// Each test starts with plan 1 (two lines), plan 2 (one line) and job 5 standing on plan 1.
class DocumentTakeTest : public kit_testing::CompanyTest {
 protected:
  DocumentTakeTest() {
    CreateTables(*this);
    AddRow("Plan",
           {{"PlanID", Variant(1)}, {"PlanNo", Variant("P-1")}, {"Holder", Variant(7)}, {"Takers", Variant(0)}});
    AddRow("PlanLine", {{"PlanID", Variant(1)}, {"Seq", Variant(1)}, {"Qty", Variant(1.5)}, {"Note", Variant("a")}});
    AddRow("PlanLine", {{"PlanID", Variant(1)}, {"Seq", Variant(2)}, {"Qty", Variant(2.0)}, {"Note", Variant("b")}});
    AddRow("Plan",
           {{"PlanID", Variant(2)}, {"PlanNo", Variant("P-2")}, {"Holder", Variant(8)}, {"Takers", Variant(0)}});
    AddRow("PlanLine", {{"PlanID", Variant(2)}, {"Seq", Variant(1)}, {"Qty", Variant(4.0)}, {"Note", Variant("c")}});
    // Job 5, stored on plan 1, its first line typed over.
    AddRow("Job", {{"JobID", Variant(5)},
                   {"JobNo", Variant("J-5")},
                   {"PlanID", Variant(1)},
                   {"PlanNo", Variant("P-1")},
                   {"Holder", Variant(7)}});
    AddRow("JobLine", {{"JobID", Variant(5)},
                       {"Seq", Variant(1)},
                       {"PlanID", Variant(1)},
                       {"Qty", Variant(3.0)},
                       {"Note", Variant("typed")}});
    AddRow("JobLine", {{"JobID", Variant(5)},
                       {"Seq", Variant(2)},
                       {"PlanID", Variant(1)},
                       {"Qty", Variant(4.0)},
                       {"Note", Variant("b")}});
    // The plans were added with a claim of 0. Counting plan 1 after job 5's lines are in gives it
    // 1, and plan 2 rightly stays at 0.
    CountTakeClaim(*database_, JobFromPlan(), 1);
  }

  // The header values a window would hold for a stored job. The check is an EXPECT because an
  // ASSERT cannot be used in a function that returns a value.
  FieldValues StoredJob(int job_id) const {
    auto jobs = OpenTable("Job");
    EXPECT_TRUE(jobs->Locate("JobID", Variant(job_id), {}));
    return StoredValues(*jobs);
  }
  // The claims as stored, for example "1:1 2:0", where Found tells only whether they agree with
  // the lines.
  std::string Claims() const {
    std::string claims;
    for (const auto& row : Rows("Plan", {"PlanID", "Takers"})) {
      claims += (claims.empty() ? "" : " ") + row.at("PlanID") + ":" + row.at("Takers");
    }
    return claims;
  }
  Found Now() { return JobsIn(*database_); }

  // Job 5 as the fixture stores it: plan 1, holder 7, then each line as number/plan/quantity:note.
  static constexpr const char* kStored = "5:1:7 1/1/3:typed 2/1/4:b";
};

// Gives the message of the exception the call raised, or "" when it raised none, so a refusal can
// be compared word for word.
std::string Raised(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

// The claim follows the lines through every take, and Cancel puts back the lines as they were
// stored, the header's fields and both claims; a new job's row and lines go.
TEST_F(DocumentTakeTest, TakesMoveTheClaimAndCancelPutsBackWhatWasStored) {
  ASSERT_EQ(Claims(), "1:1 2:0");
  // Declared before the take, which keeps a reference to it and fills it at the first take.
  LineSnapshot lines_before;
  DocumentTake take(*database_, JobFromPlan(), lines_before);
  DocumentTake::Taken taken = take.Take(StoredJob(5), false, 2);
  EXPECT_EQ(taken.warning, "");
  // Plan 2 has one line, so the job's second line must go as well as its first be replaced; the
  // holder becomes plan 2's 8.
  EXPECT_EQ(Now(), (Found{"5:2:8 1/2/8:c", ""}));
  EXPECT_EQ(Claims(), "1:0 2:1");
  struct {
    int plan;
    std::string jobs;
  } steps[] = {{1, "5:1:7 1/1/3:a 2/1/4:b"}, {2, "5:2:8 1/2/8:c"}};
  // Each take starts from the header the last one returned. Going back to plan 1 gives the note
  // "a" and not "typed", so the later Cancel can succeed only from the copy made before the first
  // take.
  for (const auto& step : steps) {
    taken = take.Take(taken.header, false, step.plan);
    EXPECT_EQ(Now(), (Found{step.jobs, ""}));
  }
  // The window showed plan 1 while plan 2 was taken last, so both claims have to be counted. The
  // inner check covers the warning, the outer one a refusal.
  EXPECT_EQ(Raised([&] { EXPECT_EQ(take.Cancel(1), ""); }), "");
  EXPECT_EQ(Now(), (Found{kStored, ""}));
  // PlanNo is not part of Found's text, so its return is checked by itself.
  EXPECT_EQ(Rows("Job", {"PlanNo"}).at(0).at("PlanNo"), "P-1");
  EXPECT_EQ(Claims(), "1:1 2:0");
  EXPECT_FALSE(take.Stored());

  // A new job: its row is written with what the window holds, and goes again on Cancel.
  LineSnapshot new_lines;
  DocumentTake new_take(*database_, JobFromPlan(), new_lines);
  // The plan's fields are null: this job leaves no source behind, and what the take gives it can
  // be told from what was typed.
  const FieldValues typed{{"JobID", Variant(6)},
                          {"JobNo", Variant("J-6")},
                          {"PlanID", Variant::Null()},
                          {"PlanNo", Variant::Null()},
                          {"Holder", Variant::Null()}};
  taken = new_take.Take(typed, true, 1);
  // JobNo comes from the typed values and PlanNo from plan 1, which checks both halves of the new
  // row.
  EXPECT_EQ(Rows("Job", {"JobID", "JobNo", "PlanNo"}).back(),
            (kit_testing::ScratchCompany::Row{{"JobID", "6"}, {"JobNo", "J-6"}, {"PlanNo", "P-1"}}));
  // Jobs 5 and 6 both name plan 1 now.
  EXPECT_EQ(Claims(), "1:2 2:0");
  // The window showed no source, so 0 is passed; plan 1, taken last, still has to be counted back
  // to 1.
  EXPECT_EQ(new_take.Cancel(0), "");
  EXPECT_EQ(Now(), (Found{kStored, ""}));
  EXPECT_EQ(Claims(), "1:1 2:0");

  // A key another job took meanwhile: nothing of the take is stored.
  AddRow("Job", {{"JobID", Variant(9)}, {"JobNo", Variant("J-9")}});
  LineSnapshot clash_lines;
  DocumentTake clash(*database_, JobFromPlan(), clash_lines);
  FieldValues clashing = typed;
  // The first of the typed values is JobID; 9 is the key of the row just added.
  clashing[0].second = Variant(9);
  EXPECT_THROW(clash.Take(clashing, true, 2), TargetKeyTaken);
  // Job 9 keeps its bare header and has no lines. A line left over from the refused take would
  // show here as "1/2/8:c".
  EXPECT_EQ(Now(), (Found{kStored + std::string(" | 9::"), ""}));
  EXPECT_EQ(Claims(), "1:1 2:0");
}

// Another user holding the plan to be taken refuses the take before anything changes; one holding
// the plan left lets the take stand with a warning, and refuses Cancel, whose lines stay.
TEST_F(DocumentTakeTest, AnotherUsersLockRefusesTheTakeOrLeavesAClaimForTheNextCount) {
  LineSnapshot lines_before;
  DocumentTake take(*database_, JobFromPlan(), lines_before);
  auto holder = OpenTable("Plan");
  ASSERT_TRUE(holder->Locate("PlanID", Variant(2), {}));
  // The open edit holds plan 2's record lock until holder->Cancel(), which makes this table the
  // other user.
  holder->Edit();
  EXPECT_EQ(Raised([&] { take.Take(StoredJob(5), false, 2); }),
            "Plan 'P-2' cannot be updated at this time...\rIt is currently being updated by another user. Please try "
            "again later.\rPress Esc to undo");
  holder->Cancel();
  EXPECT_EQ(Now(), (Found{kStored, ""}));

  ASSERT_TRUE(holder->Locate("PlanID", Variant(1), {}));
  holder->Edit();
  // Plan 2 is free now, so the take goes through; only the count of plan 1, the plan left, fails.
  const DocumentTake::Taken taken = take.Take(StoredJob(5), false, 2);
  EXPECT_EQ(taken.warning,
            "Plan 'P-1' cannot be reset at this time...\rIt is currently being updated by another user. Please try "
            "again later");
  EXPECT_EQ(Claims(), "1:1 2:1") << "the plan left keeps its count until it is counted again";
  // Cancel needs plan 1's lock before it writes, so the refusal leaves the job on plan 2.
  EXPECT_EQ(Raised([&] { take.Cancel(1); }),
            "Original plan 'P-1' cannot be reset at this time...\rIt is currently being updated by another user. "
            "Please try again later");
  // Only the jobs are compared, because plan 1 still claims 1 with no line naming it and
  // claims_wrong would not be empty.
  EXPECT_EQ(Now().jobs, "5:2:8 1/2/8:c");
  holder->Cancel();
  // The refused Cancel kept what it needs to put back, so the same call succeeds once the lock is
  // gone.
  EXPECT_EQ(take.Cancel(1), "");
  EXPECT_EQ(Now(), (Found{kStored, ""})) << "the next count mends what the failure left";
}

// Opens the company args[0] and, its files going through the kill switch (args[2], args[3]),
// moves job 5 to plan 2 ("take") or moves it and cancels the move ("cancel", the kills falling
// in the cancel), as a window of another copy of the program would.
KESTAL_CHILD(document_take_killed) {
  kit_testing::ProgramCopy copy(args.at(0), args.at(2));
  cairn::TCairnDatabase& database = copy.database;
  kill_testing::KillSwitch& kill = *copy.kill;
  FieldValues header;
  {
    auto jobs = OpenCompanyTable(database, "Job");
    // Any status other than a kill's makes the parent report the child as not killed.
    if (!jobs->Locate("JobID", Variant(5), {})) return 4;
    header = StoredValues(*jobs);
  }
  LineSnapshot lines_before;
  DocumentTake take(database, JobFromPlan(), lines_before);
  if (args.at(1) == "take") {
    // Marks where the changes under test begin; the parent kills only at changes after the mark.
    // In the cancel run the mark comes after the take, so the move is always complete before a
    // kill can fall.
    kill.Mark();
    take.Take(header, false, 2);
  } else {
    take.Take(header, false, 2);
    kill.Mark();
    take.Cancel(1);
  }
  copy.Close();
  return kill.Finish(args.at(3));
}

// A first run counts the changes to the files, then one child is killed at each of them, and what
// it left is read by a fresh database. A result that is neither wholly before nor wholly after
// fails the test.
TEST_F(DocumentTakeTest, AKillAtEveryWriteLeavesTheJobAndTheClaimsAsBeforeOrAsAfter) {
  // The children work on copies of the company's files, so this program closes its own before the
  // folder is read.
  company_->Close();
  database_->Close();
  const std::string company = CompanyFolder();
  const testing_support::FolderSnapshot start = testing_support::ReadFolder(company);
  const Found stored{kStored, ""};
  const Found moved{"5:2:8 1/2/8:c", ""};
  struct Case {
    const char* run;
    Found before, after;
  } cases[] = {{"take", stored, moved}, {"cancel", moved, stored}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    // The counting run works in the company's own folder and changes it, which is why the folder
    // is restored at the end of each case.
    const kill_testing::ChangeCount count =
        kill_testing::CountChanges("document_take_killed", {company, c.run}, folder() + "/count");
    kill_testing::Tally tally;
    // The kills run a few at a time, each child in a copy of the company of its own.
    constexpr int64_t kAtOnce = 4;
    // With 10 changes marked and 17 in total, the batches are 11 to 14 and 15 to 17.
    for (int64_t first = count.marked + 1; first <= count.total; first += kAtOnce) {
      std::vector<std::unique_ptr<testing_support::ChildProcess>> children;
      for (int64_t call = first; call < first + kAtOnce && call <= count.total; ++call) {
        // Each batch uses the same folders again, killed0 to killed3. That works because the loop
        // below waits for every child and reads its folder before the next batch restores them.
        const std::string copy = folder() + "/killed" + std::to_string(call - first);
        testing_support::RestoreFolder(copy, start);
        children.push_back(std::make_unique<testing_support::ChildProcess>(
            "document_take_killed", std::vector<std::string>{copy, c.run, std::to_string(call), "-"}));
      }
      for (size_t n = 0; n < children.size(); ++n) {
        const int64_t call = first + static_cast<int64_t>(n);
        SCOPED_TRACE("killed at change " + std::to_string(call) + " of " + std::to_string(count.total));
        const int status = children[n]->Wait();
        // The status of a process ended by SIGKILL, 128 + 9 = 137. A child that ended otherwise
        // shows nothing about a kill, so its folder is not judged.
        EXPECT_EQ(status, 128 + SIGKILL) << "not killed";
        if (status != 128 + SIGKILL) continue;
        cairn::TCairnDatabase looking;
        looking.SetSessionName("mySession");
        looking.SetDatabaseName("looking");
        looking.SetDirectory(folder() + "/killed" + std::to_string(n));
        looking.Open();
        const Found found = JobsIn(looking);
        looking.Close();
        // The claims are part of the comparison, so a moved job with a claim still uncounted is
        // neither before nor after and counts as partial.
        if (found == c.before) {
          ++tally.as_before;
        } else if (found == c.after) {
          ++tally.whole;
        } else {
          ++tally.partial;
          ADD_FAILURE() << found.jobs << found.claims_wrong;
        }
      }
    }
    tally.Report(std::string("job ") + c.run);
    testing_support::RestoreFolder(company, start);
  }
  // Opened in the reverse of the order they were closed in, over the folder as it was at the
  // start.
  database_->Open();
  company_->Open();
}

}  // namespace
}  // namespace kestal
