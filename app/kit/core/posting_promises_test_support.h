// The promises of the posting frame (posting_run.h), proved for each poster with real second
// copies of the program:
//  - PostingKillTest and PostingRandomKillTest: a copy killed at each file change of a short
//    posting, and copies killed at random moments of a long one, leave every document wholly
//    posted or not at all, and the next run posts what they left, and only that;
//  - PostingCopiesTest: two copies that count the same documents, as two posting dialogs open at
//    once, and then post them post each exactly once: the second finds each posted meanwhile;
//  - PostingRowGoneTest: a row a posting's checks rely on (the party, an item, an account), which
//    another copy deleted after this copy had read it and opened the poster's tables, refuses the
//    document: the checks read what the files hold, not what this copy kept of them.
//
// A module gives its kind of document as data (PostingDocuments: its poster, worlds of documents
// written into a company, and the check that each is wholly posted or not), registers it by name
// for the child processes, and instantiates the suites in one test file of its test program:
//
//   const bool kReceipts = posting_testing::RegisterDocuments("receipts", [] { return ...; });
//   INSTANTIATE_TEST_SUITE_P(Receipts, PostingKillTest, ::testing::Values(kReceiptKind));
//   INSTANTIATE_TEST_SUITE_P(Receipts, PostingRandomKillTest, ::testing::Values(kReceiptKind));
//   INSTANTIATE_TEST_SUITE_P(Receipts, PostingCopiesTest, ::testing::Values(kReceiptKind));
//   INSTANTIATE_TEST_SUITE_P(Receipts, PostingRowGoneTest, ::testing::Values(kReceiptKind));
//
// This header defines the suites and their children: include it in that one file only.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/core/company_table.h"
#include "app/kit/core/company_test_support.h"
#include "app/kit/core/posting_run.h"
#include "app/schema/kill_test_support.h"
#include "engine/core/journal/journal_playback.h"
#include "testing/child_process.h"
#include "testing/folder_snapshot.h"

namespace kestal::posting_testing {

// A row a posting's checks read, by its table and the values of its primary key, and the refusal
// (or a part of it) a document that relies on it meets once it is gone.
struct CheckedRow {
  std::string table;
  std::vector<int32_t> key;
  std::string refusal;
};

// A kind of document as the suites post it. One is made for each test and in each child.
class PostingDocuments {
 public:
  virtual ~PostingDocuments() = default;
  // The kind's poster on `database`.
  virtual std::unique_ptr<DocumentPoster> Poster(cairn::TCairnDatabase& database) = 0;
  // Makes, in memory, `count` documents drawn from `seed` with what posting them reads; answers
  // how many of them are to post (a world may hold documents posted already).
  virtual int Many(int count, uint32_t seed) = 0;
  // Makes the few documents of a posting killed at each of its changes: together they reach every
  // table a posting writes. Answers how many a run posts.
  virtual int Few() = 0;
  // Writes the documents made last into the company (and runs what must be posted before them).
  virtual void Write(cairn::TCairnDatabase& database) = 0;
  // Expects each of those documents wholly posted or not at all in `database`, and answers how
  // many of those to post are posted.
  virtual int ExpectPostedWhole(cairn::TCairnDatabase& database, const std::string& when) = 0;
  // Makes documents whose posting's checks read each of the rows answered: with any one of them
  // gone, a document is refused with its refusal.
  virtual std::vector<CheckedRow> CheckedRows() { return {}; }
  // What the run refused, in words: its failures, and what a kind's poster refused while the
  // document itself posted (a count row not applied).
  virtual std::vector<std::string> Refusals(DocumentPoster& /*poster*/, const PostingOutcome& outcome) {
    std::vector<std::string> refusals;
    for (const PostingFailure& failure : outcome.failures) refusals.push_back(failure.message);
    return refusals;
  }
};

using DocumentsMaker = std::function<std::unique_ptr<PostingDocuments>()>;

inline std::map<std::string, DocumentsMaker>& RegisteredDocuments() {
  static std::map<std::string, DocumentsMaker> kinds;
  return kinds;
}
// Registers a kind under `name`, for the children that post it; at namespace scope.
inline bool RegisterDocuments(const std::string& name, DocumentsMaker make) {
  RegisteredDocuments()[name] = std::move(make);
  return true;
}
inline std::unique_ptr<PostingDocuments> DocumentsNamed(const std::string& name) {
  return RegisteredDocuments().at(name)();
}

// How the suites try a kind: the same cases for every kind, sized to what its posting costs.
struct PromiseSizes {
  // Kills at random moments: `runs` runs of `kills` kills, each run over `many` documents written
  // anew (drawn from `many_seed`), each kill a pause after the killed copy posted its first
  // document, the pauses drawn from `kill_seed` + run and halved while the kills use up the
  // documents too fast. On a disk (`on_disk`; in memory a commit's syncs take no time) some kills
  // must fall while a commit writes, and not all. The run after the kills posts the next
  // `then_post` documents (0: all that are left).
  int many = 200;
  uint32_t many_seed = 1;
  int runs = 1;
  int kills = 50;
  uint32_t kill_seed = 1;
  int longest_pause_us = 30'000;
  bool on_disk = true;
  int then_post = 0;
  // Kills at each change: `kill_points` spread over the changes of the posting of the few
  // documents (0: every change).
  int kill_points = 0;
  // Two copies at once, over `both` documents drawn from `both_seed`.
  int both = 60;
  uint32_t both_seed = 1;
};

struct PostingKind {
  std::string name;  // as registered
  PromiseSizes sizes;
};
inline void PrintTo(const PostingKind& kind, std::ostream* out) { *out << kind.name; }

using kit_testing::NeverAsked;
using kit_testing::ProgramCopy;
using kit_testing::RetryAfterPause;

constexpr int kPostingFailed = 250;
constexpr int kCountsDoNotAddUp = 251;

// Posts every unposted document of the kind args[0] in the company args[1]; writes the file
// args[2] once the first document is done (or "nothing left"). Exits with 0, or kPostingFailed.
KESTAL_CHILD(posting_promises_post) {
  ProgramCopy copy(args.at(1));
  std::unique_ptr<PostingDocuments> documents = DocumentsNamed(args.at(0));
  std::unique_ptr<DocumentPoster> poster = documents->Poster(copy.database);
  bool told = false;
  const auto step = [&] {
    if (!told) std::ofstream(args[2]) << "posting";
    told = true;
  };
  const PostingOutcome outcome = PostUnposted(copy.database, *poster, RetryAfterPause, step);
  if (!told) std::ofstream(args[2]) << "nothing left";  // the parent must not wait for ever
  return outcome.failures.empty() ? 0 : kPostingFailed;
}

// As a posting dialog runs: counts the unposted documents of the kind args[0] in the company
// args[1] first, says how many in the file args[2], waits for the file args[3], then takes the
// run's holds and posts what it counted; writes how many it posted and skipped to the file args[4].
KESTAL_CHILD(posting_promises_as_dialog) {
  ProgramCopy copy(args.at(1));
  std::unique_ptr<PostingDocuments> documents = DocumentsNamed(args.at(0));
  std::unique_ptr<DocumentPoster> poster = documents->Poster(copy.database);
  const std::vector<int32_t> counted = poster->Unposted();
  std::ofstream(args.at(2)) << counted.size();
  while (!std::filesystem::exists(args.at(3))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  PostingOutcome outcome;
  {
    PostingHolds holds(copy.database, *poster, RetryAfterPause);
    outcome = PostDocuments(copy.database, *poster, counted);
  }
  std::ofstream(args.at(4)) << outcome.posted << " " << outcome.skipped.size();
  for (const PostingFailure& failure : outcome.failures)
    std::cerr << failure.document << ": " << failure.message << "\n";
  if (outcome.Counted() != static_cast<int>(counted.size())) return kCountsDoNotAddUp;
  return outcome.failures.empty() ? 0 : kPostingFailed;
}

// Posts the unposted documents of the kind args[0] in the company args[1], which must be args[2]
// of them, its files behind the kill switch (args[3] the kill point, args[4] the count file).
KESTAL_CHILD(posting_promises_killed) {
  ProgramCopy copy(args.at(1), args.at(3));
  std::unique_ptr<PostingDocuments> documents = DocumentsNamed(args.at(0));
  std::unique_ptr<DocumentPoster> poster = documents->Poster(copy.database);
  copy.kill->Mark();
  const PostingOutcome outcome = PostUnposted(copy.database, *poster, RetryAfterPause);
  if (outcome.posted != std::stoi(args.at(2)) || !outcome.failures.empty()) return 4;
  poster.reset();
  copy.Close();
  return copy.kill->Finish(args.at(4));
}

// Deletes, in the company args[0], the row of the table args[1] whose primary key holds args[2]...
// Exits 0, or 2 when there is no such row.
KESTAL_CHILD(posting_promises_delete_row) {
  ProgramCopy copy(args.at(0));
  std::unique_ptr<cairn::TCairnTable> table = OpenCompanyTable(copy.database, args.at(1));
  std::vector<platform::Variant> key;
  for (size_t n = 2; n < args.size(); ++n) key.emplace_back(std::stoi(args[n]));
  table->SetRange(key, key);
  if (table->IsEmpty()) return 2;
  table->Delete();
  return 0;
}

class PostingPromisesTest : public kit_testing::CompanyTest, public ::testing::WithParamInterface<PostingKind> {
 protected:
  explicit PostingPromisesTest(testing_support::Scratch where = testing_support::Scratch::kFast)
      : CompanyTest({}, kit_testing::CompanyRow::kWritten, where), documents_(DocumentsNamed(GetParam().name)) {}

  const PromiseSizes& Sizes() const { return GetParam().sizes; }
  const std::string& Kind() const { return GetParam().name; }
  cairn::TCairnDatabase& database() { return *database_; }

  // Writes the documents `documents_` made last into the company. The company's files after
  // the first writing of a world are kept for the program's run and copied in for later tests
  // of the same world: writing a thousand documents row by row costs more than copying them.
  void WriteWorld(const std::string& world) {
    static std::map<std::string, testing_support::FolderSnapshot> written;
    company_->Close();
    database_->Close();
    const auto kept = written.find(Kind() + "/" + world);
    if (kept != written.end()) {
      testing_support::RestoreFolder(CompanyFolder(), kept->second);
      database_->Open();
    } else {
      database_->Open();
      documents_->Write(*database_);
      database_->Close();
      written[Kind() + "/" + world] = testing_support::ReadFolder(CompanyFolder());
      database_->Open();
    }
    company_->Open();
  }
  int WriteMany(int count, uint32_t seed) {
    const int to_post = documents_->Many(count, seed);
    WriteWorld(std::to_string(count) + "/" + std::to_string(seed));
    return to_post;
  }

  // Journals a copy killed during a commit leaves live for the next writer to play back: a master,
  // or a table's journal file whose header is live. A table keeps its journal file, ended, between
  // commits: one of those guards nothing and is no sign of a commit cut short.
  int JournalsLeft() const {
    int journals = static_cast<int>(cairn::TablesWithJournals(CompanyFolder() + "/").size());
    for (const auto& entry : std::filesystem::directory_iterator(CompanyFolder())) {
      journals += entry.path().filename().string().ends_with(".mjnl") ? 1 : 0;
    }
    return journals;
  }

  std::unique_ptr<PostingDocuments> documents_;
};

class PostingKillTest : public PostingPromisesTest {};
class PostingCopiesTest : public PostingPromisesTest {};
class PostingRowGoneTest : public PostingPromisesTest {};
class PostingRandomKillTest : public PostingPromisesTest {
 protected:
  PostingRandomKillTest()
      : PostingPromisesTest(GetParam().sizes.on_disk ? testing_support::Scratch::kDisk
                                                     : testing_support::Scratch::kFast) {}
};

// The few documents, killed at each change of their posting (or at points spread over them): the
// next copy finds each untouched or wholly posted, and its run posts what the killed one left.
TEST_P(PostingKillTest, APostingKilledAtEachChangeLeavesEachDocumentUntouchedOrWhollyPosted) {
  const int few = documents_->Few();
  documents_->Write(database());
  company_->Close();
  database_->Close();
  const std::string company = CompanyFolder();
  const testing_support::FolderSnapshot before = testing_support::ReadFolder(company);
  const std::vector<std::string> args = {Kind(), company, std::to_string(few)};
  const kill_testing::ChangeCount count =
      kill_testing::CountChanges("posting_promises_killed", args, folder() + "/count");
  std::vector<int64_t> points;
  if (Sizes().kill_points > 0) {
    points = kill_testing::KillPoints(count, 0, Sizes().kill_points);
  } else {
    for (int64_t call = 1; call <= count.total; ++call) points.push_back(call);
  }
  kill_testing::Tally tally;
  for (int64_t call : points) {
    const std::string when = "killed at change " + std::to_string(call) + " of " + std::to_string(count.total);
    SCOPED_TRACE(when);
    testing_support::RestoreFolder(company, before);
    if (!kill_testing::RunKilled("posting_promises_killed", args, call)) continue;
    // What the next copy finds: the journal of a commit cut short played back first.
    cairn::TCairnDatabase looking;
    looking.SetSessionName("mySession");
    looking.SetDatabaseName("looking");
    looking.SetDirectory(company);
    looking.Open();
    const int posted = documents_->ExpectPostedWhole(looking, when);
    const bool whole = !HasFailure();  // every earlier kill left a whole state, or the loop ended
    {
      std::unique_ptr<DocumentPoster> poster = documents_->Poster(looking);
      const PostingOutcome rerun = PostUnposted(looking, *poster, NeverAsked);
      EXPECT_EQ(rerun.posted, few - posted);
      EXPECT_TRUE(rerun.failures.empty()) << (rerun.failures.empty() ? "" : rerun.failures[0].message);
    }
    documents_->ExpectPostedWhole(looking, when + ", posted again");
    looking.Close();
    if (!whole) {
      ++tally.partial;
    } else if (posted == few) {
      ++tally.whole;
    } else {
      ++tally.as_before;
    }
    if (HasFailure()) break;
  }
  tally.Report(Kind() + " posting");
}

// Each killed copy has posted one document at least and is killed within the next few, most
// often inside one's transaction, on a disk some while its commit writes (it leaves journals
// behind) and some between documents or before the commit writes anything (it leaves none).
TEST_P(PostingRandomKillTest, CopiesKilledAtRandomMomentsLeaveEveryDocumentWhollyPostedOrNot) {
  const PromiseSizes& sizes = Sizes();
  const std::string started = folder() + "/started";
  for (int run = 0; run < sizes.runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const int to_post = WriteMany(sizes.many, sizes.many_seed);
    std::mt19937 random(sizes.kill_seed + static_cast<uint32_t>(run));
    int longest_pause = sizes.longest_pause_us;
    int kills_leaving_journals = 0;
    int posted = 0;
    for (int kill = 0; kill < sizes.kills; ++kill) {
      std::filesystem::remove(started);
      testing_support::ChildProcess child("posting_promises_post", {Kind(), CompanyFolder(), started});
      while (!std::filesystem::exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::uniform_int_distribution<int>(0, longest_pause)(random)));
      ::kill(child.pid(), SIGKILL);
      child.Wait();
      if (sizes.on_disk) kills_leaving_journals += JournalsLeft() > 0 ? 1 : 0;
      posted = documents_->ExpectPostedWhole(database(), "after kill " + std::to_string(kill));
      if (HasFailure()) return;
      if (posted > (kill + 1) * to_post / (2 * sizes.kills)) longest_pause = std::max(1'000, longest_pause / 2);
    }
    if (sizes.on_disk) {
      EXPECT_GT(kills_leaving_journals, 0) << "no kill fell while a commit wrote";
      EXPECT_LT(kills_leaving_journals, sizes.kills) << "every kill fell while a commit wrote";
    }
    EXPECT_GE(posted, sizes.kills);  // each killed copy had posted one document at least
    EXPECT_LT(posted, to_post);      // and the kills fell while documents were left to post
    // The next run goes on where the kills left off.
    std::unique_ptr<DocumentPoster> poster = documents_->Poster(database());
    PostingOutcome outcome;
    int expected = to_post - posted;
    if (sizes.then_post == 0) {
      outcome = PostUnposted(database(), *poster, NeverAsked);
    } else {
      PostingHolds holds(database(), *poster, NeverAsked);
      std::vector<int32_t> next = poster->Unposted();
      next.resize(std::min<size_t>(next.size(), static_cast<size_t>(sizes.then_post)));
      expected = static_cast<int>(next.size());
      outcome = PostDocuments(database(), *poster, next);
    }
    poster.reset();
    EXPECT_TRUE(outcome.failures.empty()) << (outcome.failures.empty() ? "" : outcome.failures[0].message);
    EXPECT_EQ(outcome.posted, expected);
    EXPECT_EQ(documents_->ExpectPostedWhole(database(), "at the end"), posted + outcome.posted);
  }
}

// Both copies count the same documents before either takes its holds, as two posting dialogs
// open at once do; the second finds each posted under its holds and skips it.
TEST_P(PostingCopiesTest, TwoCopiesAtOncePostEachDocumentExactlyOnce) {
  const int to_post = WriteMany(Sizes().both, Sizes().both_seed);
  const std::string go = folder() + "/go";
  std::vector<std::string> counted, counts;
  std::vector<std::unique_ptr<testing_support::ChildProcess>> copies;
  for (int n = 0; n < 2; ++n) {
    counted.push_back(folder() + "/counted" + std::to_string(n));
    counts.push_back(folder() + "/count" + std::to_string(n));
    copies.push_back(std::make_unique<testing_support::ChildProcess>(
        "posting_promises_as_dialog", std::vector<std::string>{Kind(), CompanyFolder(), counted[n], go, counts[n]}));
  }
  for (const std::string& file : counted) {
    int count = -1;
    while (!(std::ifstream(file) >> count)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(count, to_post);
  }
  std::ofstream(go) << "go";
  int posted = 0, skipped = 0;
  for (int n = 0; n < 2; ++n) {
    ASSERT_EQ(copies[n]->Wait(), 0);
    int posted_here = -1, skipped_here = -1;
    std::ifstream(counts[n]) >> posted_here >> skipped_here;
    posted += posted_here;
    skipped += skipped_here;
  }
  EXPECT_EQ(posted, to_post);
  EXPECT_EQ(skipped, to_post);
  EXPECT_EQ(documents_->ExpectPostedWhole(database(), "after both"), to_post);
}

// For each row the checks read: this copy opens the poster's tables (the posting dialog is open)
// and reads the row (the window that made the document did), another copy deletes it, and then
// this copy's run refuses the document that relies on it.
TEST_P(PostingRowGoneTest, ARowAnotherCopyDeletedAfterThisOneReadItRefusesTheDocument) {
  const std::vector<CheckedRow> rows = documents_->CheckedRows();
  ASSERT_FALSE(rows.empty());
  for (const CheckedRow& row : rows) {
    std::vector<std::string> args = {CompanyFolder(), row.table};
    for (int32_t value : row.key) args.push_back(std::to_string(value));
    SCOPED_TRACE(row.table + " " + args.back() + ": " + row.refusal);
    WriteWorld("checked rows");
    std::unique_ptr<DocumentPoster> poster = documents_->Poster(database());
    {
      std::unique_ptr<cairn::TCairnTable> table = OpenCompanyTable(database(), row.table);
      std::vector<platform::Variant> key(row.key.begin(), row.key.end());
      table->SetRange(key, key);
      ASSERT_FALSE(table->IsEmpty());
      for (const auto& field : table->Fields()) field->IsNull();
    }
    ASSERT_EQ(testing_support::RunChild("posting_promises_delete_row", args), 0);
    const PostingOutcome outcome = PostUnposted(database(), *poster, NeverAsked);
    const std::vector<std::string> refusals = documents_->Refusals(*poster, outcome);
    poster.reset();
    const bool refused = std::any_of(refusals.begin(), refusals.end(), [&](const std::string& refusal) {
      return refusal.find(row.refusal) != std::string::npos;
    });
    EXPECT_TRUE(refused) << DescribeOutcome(outcome, "document(s)");
  }
}

}  // namespace kestal::posting_testing
