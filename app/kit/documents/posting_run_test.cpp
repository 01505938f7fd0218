#include "app/kit/core/posting_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QImage>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "app/kit/documents/document_print_dialog.h"
#include "app/kit/documents/posting_dialog.h"
#include "app/kit/documents/posting_dialog_test_support.h"
#include "app/kit/registry/kit_test_support.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/local_kinds.h"
#include "platform/report/preview/print_dialog.h"
#include "platform/report/printer.h"
#include "platform/report/report.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "testing/child_process.h"
#include "testing/message_of.h"

namespace kestal {
namespace {

// A test document kind: a document (Doc) with lines (DocLine); posting copies every line into
// the ledger (Ledger, keyed by record number, so a second posting would show as duplicates) and
// marks the document posted.
void DefineDocumentTables(
    const std::function<void(const std::string&, std::function<void(cairn::TCairnTable&)>)>& make) {
  make("Doc", [](cairn::TCairnTable& table) {
    table.TableFieldDefs().Add("DocID", platform::ftInteger, {.required = true});
    table.TableFieldDefs().Add("Posted", platform::ftBoolean);
    table.IndexDefs().Add("", "DocID", {platform::ixPrimary, platform::ixUnique});
  });
  make("DocLine", [](cairn::TCairnTable& table) {
    table.TableFieldDefs().Add("DocID", platform::ftInteger, {.required = true});
    table.TableFieldDefs().Add("Line", platform::ftInteger, {.required = true});
    table.TableFieldDefs().Add("Amount", platform::ftInteger);
    table.IndexDefs().Add("", "DocID;Line", {platform::ixPrimary, platform::ixUnique});
  });
  make("Ledger", [](cairn::TCairnTable& table) {
    table.TableFieldDefs().Add("DocID", platform::ftInteger);
    table.TableFieldDefs().Add("Line", platform::ftInteger);
    table.TableFieldDefs().Add("Amount", platform::ftInteger);
  });
}

class TestPoster : public DocumentPoster {
 public:
  explicit TestPoster(cairn::TCairnDatabase& database)
      : doc_(Open(database, "Doc")), lines_(Open(database, "DocLine")), ledger_(Open(database, "Ledger")) {}

  std::vector<std::string> TablesWritten() const override { return {"Doc", "Ledger"}; }
  std::vector<TableLocks::Entry> RunLocks() override { return {{doc_.get(), "Documents"}, {ledger_.get(), "Ledger"}}; }
  std::vector<int32_t> Unposted() override {
    std::vector<int32_t> documents;
    doc_->Refresh();
    for (doc_->First(); !doc_->Eof(); doc_->Next()) {
      if (!doc_->FieldByName("Posted").AsBoolean()) documents.push_back(doc_->FieldByName("DocID").AsInteger());
    }
    return documents;
  }
  std::optional<NumberSource> Numbers() const override { return numbers; }
  void DrawNumbersFrom(ControlRecord* held) override { held_numbers.push_back(held); }
  DocumentState ReadAgain(int32_t document) override {
    doc_->Refresh();
    if (!doc_->Locate("DocID", platform::Variant(document), {})) return DocumentState::kGone;
    return doc_->FieldByName("Posted").AsBoolean() ? DocumentState::kPosted : DocumentState::kUnposted;
  }
  void Post(int32_t document) override {
    if (refuse_right) throw cairn::ECairnEngineError(cairn::CAIRN_REMOTENOTAUTH, *refuse_right);
    try {
      lines_->SetRange({platform::Variant(document)}, {platform::Variant(document)});
      int written = 0;
      for (lines_->First(); !lines_->Eof(); lines_->Next()) {
        if (document == fail_document && written == fail_after_lines) throw std::runtime_error("disk full");
        ledger_->Append();
        ledger_->FieldByName("DocID").SetAsInteger(document);
        ledger_->FieldByName("Line").SetAsInteger(lines_->FieldByName("Line").AsInteger());
        ledger_->FieldByName("Amount").SetAsInteger(lines_->FieldByName("Amount").AsInteger());
        ledger_->Post();
        ++written;
        if (pause_per_line.count() > 0) std::this_thread::sleep_for(pause_per_line);
      }
      doc_->Edit();
      doc_->FieldByName("Posted").SetAsBoolean(true);
      doc_->Post();
    } catch (...) {
      if (ledger_->State() == platform::dsInsert) ledger_->Cancel();
      if (doc_->State() == platform::dsEdit) doc_->Cancel();
      throw;
    }
  }
  std::string DocumentNumber(int32_t document) override { return "D" + std::to_string(document); }

  cairn::TCairnTable& Doc() { return *doc_; }
  cairn::TCairnTable& Ledger() { return *ledger_; }

  int fail_document = -1;
  int fail_after_lines = 0;
  std::chrono::microseconds pause_per_line{0};
  std::optional<NumberSource> numbers;  // the control table a run holds
  // The database server's refusal of a right each document's writing meets.
  std::optional<cairn::ErrorContext> refuse_right;
  std::vector<ControlRecord*> held_numbers;  // what the run handed over, in order

 private:
  static std::unique_ptr<cairn::TCairnTable> Open(cairn::TCairnDatabase& database, const char* name) {
    auto table = std::make_unique<cairn::TCairnTable>();
    table->SetSessionName(database.SessionName());
    table->SetDatabaseName(database.DatabaseName());
    table->SetTableName(name);
    table->Open();
    return table;
  }

  std::unique_ptr<cairn::TCairnTable> doc_, lines_, ledger_;
};

// A second copy of the program on the company folder, its record locks tried a few times.
struct OtherCopy : kit_testing::ProgramCopy {
  explicit OtherCopy(const std::string& folder) : ProgramCopy(folder) {
    session.SetLockRetryCount(3);
    session.SetLockWaitTime(20);
  }
};

std::vector<int32_t> AllDocuments(int count) {
  std::vector<int32_t> documents;
  for (int id = 1; id <= count; ++id) documents.push_back(id);
  return documents;
}

bool AlwaysRetry(const std::string&) {
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return true;
}

// Posts every document of the folder behind the frame's locks; exits with how many it posted.
// With a fourth argument, writes that file once it holds the locks; a fifth, "no-locks", takes
// none (the documents' transactions alone keep them apart).
KESTAL_CHILD(post_all) {
  OtherCopy copy(args.at(0));
  TestPoster poster(copy.database);
  poster.pause_per_line = std::chrono::microseconds(std::stoi(args.at(1)));
  std::optional<TableLocks> locks;
  if (args.size() <= 4 || args[4] != "no-locks") locks.emplace(poster.RunLocks(), AlwaysRetry);
  if (args.size() > 3 && !args[3].empty()) std::ofstream(args[3]) << "posting";
  PostingOutcome outcome = PostDocuments(copy.database, poster, AllDocuments(std::stoi(args.at(2))));
  return outcome.failures.empty() ? outcome.posted : 200;
}

// Holds the ledger's table lock until the file args[1] appears; says so by writing args[2].
KESTAL_CHILD(hold_ledger_lock) {
  OtherCopy copy(args.at(0));
  cairn::TCairnTable ledger;
  ledger.SetSessionName("mySession");
  ledger.SetDatabaseName("myDatabase");
  ledger.SetTableName("Ledger");
  ledger.Open();
  ledger.LockTable();
  std::ofstream(args.at(2)) << "locked";
  while (!std::filesystem::exists(args.at(1))) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ledger.UnlockTable();
  return 0;
}

// Holds the table args[1] of the folder args[0] open exclusively, as a posting run holds its
// control table, until the file args[2] appears; says so by writing the file args[3].
KESTAL_CHILD(hold_table_exclusively) {
  OtherCopy copy(args.at(0));
  cairn::TCairnTable table;
  table.SetSessionName("mySession");
  table.SetDatabaseName("myDatabase");
  table.SetTableName(args.at(1));
  table.SetExclusive(true);
  table.Open();
  std::ofstream(args.at(3)) << "held";
  while (!std::filesystem::exists(args.at(2))) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return 0;
}

// The dialog's words for the test documents.
PostingSetup DocumentPosting() {
  return {.form_name = "frmDocsPost",
          .caption = "Post Documents",
          .count_suffix = " document(s) to be posted",
          .entry_form = "frmDoc",
          .entry_caption = "Document",
          .documents_word = "document(s)"};
}

class PostingRunTest : public kit_testing::KitTest {
 protected:
  PostingRunTest() {
    DefineDocumentTables([this](const std::string& name, std::function<void(cairn::TCairnTable&)> define) {
      CreateTable(name, define);
    });
  }

  // Documents 1..count with `lines` lines each, amounts id * 100 + line.
  void MakeDocuments(int count, int lines) {
    auto doc = Table("Doc");
    auto line = Table("DocLine");
    doc->Open();
    line->Open();
    for (int id = 1; id <= count; ++id) {
      doc->Append();
      doc->FieldByName("DocID").SetAsInteger(id);
      doc->FieldByName("Posted").SetAsBoolean(false);
      doc->Post();
      for (int n = 1; n <= lines; ++n) {
        line->Append();
        line->FieldByName("DocID").SetAsInteger(id);
        line->FieldByName("Line").SetAsInteger(n);
        line->FieldByName("Amount").SetAsInteger(id * 100 + n);
        line->Post();
      }
    }
  }

  // Per document: posted, and the ledger rows it has (each line at most once, checked here).
  struct DocState {
    bool posted;
    int ledger_rows;
  };
  std::map<int, DocState> States() {
    std::map<int, DocState> states;
    auto doc = Table("Doc");
    doc->Open();
    for (doc->First(); !doc->Eof(); doc->Next()) {
      states[doc->FieldByName("DocID").AsInteger()] = {doc->FieldByName("Posted").AsBoolean(), 0};
    }
    auto ledger = Table("Ledger");
    ledger->Open();
    std::set<std::pair<int, int>> seen;
    for (ledger->First(); !ledger->Eof(); ledger->Next()) {
      int id = ledger->FieldByName("DocID").AsInteger();
      int line = ledger->FieldByName("Line").AsInteger();
      EXPECT_TRUE(seen.insert({id, line}).second) << "document " << id << " line " << line << " posted twice";
      EXPECT_EQ(ledger->FieldByName("Amount").AsInteger(), id * 100 + line);
      ++states[id].ledger_rows;
    }
    return states;
  }

  // Every document is wholly posted or not at all.
  void ExpectWholeDocuments(int lines, const std::string& when) {
    for (const auto& [id, state] : States()) {
      EXPECT_EQ(state.ledger_rows, state.posted ? lines : 0) << "document " << id << " " << when;
    }
  }
};

TEST_F(PostingRunTest, AFailingDocumentLeavesNothingAndTheRunGoesOn) {
  MakeDocuments(4, 3);
  TestPoster poster(*database_);
  poster.fail_document = 2;
  poster.fail_after_lines = 2;
  int steps = 0;
  PostingOutcome outcome = PostDocuments(*database_, poster, AllDocuments(4), [&] { ++steps; });
  EXPECT_EQ(outcome.posted, 3);
  EXPECT_EQ(steps, 4);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].document, "D2");
  EXPECT_EQ(outcome.failures[0].message, "disk full");
  EXPECT_FALSE(database_->InTransaction());
  std::map<int, DocState> states = States();
  EXPECT_FALSE(states[2].posted);
  EXPECT_EQ(states[2].ledger_rows, 0);
  ExpectWholeDocuments(3, "after a failure");
  EXPECT_EQ(DescribeOutcome(outcome, "document(s)"), "3 document(s) posted.\rdocument(s) D2 not posted: disk full");

  // Posting again posts only what is left.
  poster.fail_document = -1;
  outcome = PostDocuments(*database_, poster, AllDocuments(4));
  EXPECT_EQ(outcome.posted, 1);
  EXPECT_EQ(outcome.skipped.size(), 3u);
  ExpectWholeDocuments(3, "at the end");
  for (const auto& [id, state] : States()) EXPECT_TRUE(state.posted) << id;
}

TEST_F(PostingRunTest, TheMessagesOfTheFrame) {
  EXPECT_EQ(ConflictingProgramMessage("Journal Voucher"),
            "A conflicting program is running...\rPlease close 'Journal Voucher' form");
  EXPECT_EQ(TableLockPrompt("GL Actual"),
            "Unable to lock GL Actual table... this table is being updated by another job.");
  EXPECT_EQ(ControlOpenPrompt("JV"), "Unable to open JV Control table exclusively.");
}

TEST_F(PostingRunTest, ALockHeldByAnotherProcessIsRetriedThenCancelledReleasingTheLocksTaken) {
  MakeDocuments(1, 1);
  const std::string release = folder() + "/release";
  const std::string locked = folder() + "/locked";
  testing_support::ChildProcess holder("hold_ledger_lock", {folder() + "/company", release, locked});
  while (!std::filesystem::exists(locked)) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  TestPoster poster(*database_);
  std::vector<std::string> asked;
  auto retry_once = [&](const std::string& message) {
    asked.push_back(message);
    return asked.size() < 2;
  };
  EXPECT_THROW(TableLocks(poster.RunLocks(), retry_once), std::exception);
  EXPECT_EQ(asked, std::vector<std::string>(2, TableLockPrompt("Ledger")));
  // The document table's lock, taken first, was given back: another component can take it.
  auto doc = Table("Doc");
  doc->Open();
  EXPECT_NO_THROW(doc->LockTable());
  doc->UnlockTable();

  // Retry after the other copy let go continues the run.
  asked.clear();
  auto release_then_retry = [&](const std::string& message) {
    asked.push_back(message);
    std::ofstream(release) << "go";
    EXPECT_EQ(holder.Wait(), 0);
    return true;
  };
  {
    TableLocks locks(poster.RunLocks(), release_then_retry);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(PostDocuments(*database_, poster, AllDocuments(1)).posted, 1);
  }
  ExpectWholeDocuments(1, "after the retry");
}

TEST_F(PostingRunTest, TwoProcessesPostingTheSameDocumentsPostEachExactlyOnce) {
  const int documents = 12;
  // With the run's table locks the second copy waits and then finds every document posted; with
  // none, each document's transaction and the re-read of its posted flag keep the copies apart.
  for (const char* locking : {"locks", "no-locks"}) {
    SCOPED_TRACE(locking);
    MakeDocuments(documents, 3);
    std::vector<std::string> args = {folder() + "/company", "2000", std::to_string(documents), "", locking};
    testing_support::ChildProcess first("post_all", args);
    testing_support::ChildProcess second("post_all", args);
    const int posted_first = first.Wait();
    const int posted_second = second.Wait();
    EXPECT_EQ(posted_first + posted_second, documents) << posted_first << " + " << posted_second;
    std::map<int, DocState> states = States();
    for (int id = 1; id <= documents; ++id) {
      EXPECT_TRUE(states[id].posted) << id;
      EXPECT_EQ(states[id].ledger_rows, 3) << id;
    }
    for (const char* name : {"Doc", "DocLine", "Ledger"}) {
      auto table = Table(name);
      table->SetExclusive(true);
      table->Open();
      table->EmptyTable();
    }
  }
}

TEST_F(PostingRunTest, AProcessKilledWhilePostingLeavesEveryDocumentWhollyPostedOrNot) {
  const int documents = 40, lines = 4;
  MakeDocuments(documents, lines);
  std::mt19937 random(20261213);
  int posted_before = 0, rounds_cut_short = 0;
  int longest_wait = 400;  // milliseconds; doubled after a round that posted nothing (a slow machine)
  for (int round = 0; round < 5; ++round) {
    const std::string started = folder() + "/started" + std::to_string(round);
    testing_support::ChildProcess child("post_all",
                                        {folder() + "/company", "2000", std::to_string(documents), started});
    while (!std::filesystem::exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(1, longest_wait)(random)));
    ::kill(child.pid(), SIGKILL);
    child.Wait();
    ExpectWholeDocuments(lines, "after kill " + std::to_string(round));
    int posted = 0;
    for (const auto& [id, state] : States()) posted += state.posted ? 1 : 0;
    if (posted > posted_before && posted < documents) ++rounds_cut_short;
    if (posted == posted_before) longest_wait *= 2;
    posted_before = posted;
  }
  EXPECT_GT(rounds_cut_short, 0) << "no kill fell in the middle of a run";
  TestPoster poster(*database_);
  PostingOutcome outcome = PostDocuments(*database_, poster, AllDocuments(documents));
  EXPECT_TRUE(outcome.failures.empty());
  EXPECT_EQ(outcome.posted, documents - posted_before);
  ExpectWholeDocuments(lines, "at the end");
  for (const auto& [id, state] : States()) EXPECT_TRUE(state.posted) << id;
}

TEST_F(PostingRunTest, ThePostingDialogGuardsPromptsForItsNumbersAndTellsHowManyItPosted) {
  using platform::ModalScript;
  platform::Application& application = platform::Application::Instance();

  // Nothing to post: closed unseen.
  {
    ModalScript script;
    auto& empty =
        application.CreateForm<PostingDialog>(*context_, DocumentPosting(), std::make_unique<TestPoster>(*database_));
    EXPECT_EQ(empty.CountText(), "0 document(s) to be posted");
    EXPECT_EQ(OfferPosting(empty), platform::mrCancel);
    EXPECT_TRUE(script.Shown().empty());
  }
  platform::Application::ProcessMessages();

  MakeDocuments(3, 2);
  auto& dialog =
      application.CreateForm<PostingDialog>(*context_, DocumentPosting(), std::make_unique<TestPoster>(*database_));
  EXPECT_EQ(dialog.CountText(), "3 document(s) to be posted");
  auto doc_locker = Table("Doc");
  doc_locker->Open();
  {
    // The entry window of the documents is open in this copy: the first one made, or one made
    // while the first was open, which has a numbered name.
    platform::Form& first = application.CreateForm<platform::Form>("frmDoc", platform::FormKind::kEntry);
    platform::Form& second = application.CreateForm<platform::Form>("frmDoc", platform::FormKind::kEntry);
    platform::Form& unrelated = application.CreateForm<platform::Form>("frmDocs", platform::FormKind::kList);
    EXPECT_EQ(second.Name(), "frmDoc_1");
    ModalScript script;
    script.Answer(platform::mrOk).Answer(platform::mrOk);
    EXPECT_FALSE(platform::RunHandler([&] { dialog.Run(); }));
    first.Release();
    platform::Application::ProcessMessages();
    EXPECT_FALSE(platform::RunHandler([&] { dialog.Run(); }));
    for (const platform::ShownModal& shown : script.Shown()) {
      EXPECT_EQ(shown.text, "A conflicting program is running...\rPlease close 'Document' form");
    }
    second.Release();
    platform::Application::ProcessMessages();
    EXPECT_FALSE(WindowOpen("frmDoc")) << unrelated.Name() << " is another window";
    unrelated.Release();
    platform::Application::ProcessMessages();
    EXPECT_NO_THROW(doc_locker->LockTable()) << "the guard locked nothing";
    doc_locker->UnlockTable();
  }

  // Numbered documents: the control table is opened exclusively behind its own prompt, before any
  // lock, and handed to the poster while the run holds it.
  CreateTable("DocCtl",
              [](cairn::TCairnTable& table) { table.TableFieldDefs().Add("NextNumber", platform::ftInteger); });
  auto numbered_poster = std::make_unique<TestPoster>(*database_);
  numbered_poster->numbers = NumberSource{"DocCtl", "Doc"};
  TestPoster& numbering = *numbered_poster;
  auto& numbered = application.CreateForm<PostingDialog>(*context_, DocumentPosting(), std::move(numbered_poster));
  {
    auto control_reader = Table("DocCtl");
    control_reader->Open();
    ModalScript script;
    script.Answer(platform::mrRetry).Answer(platform::mrCancel).Answer(platform::mrOk);
    EXPECT_FALSE(platform::RunHandler([&] { numbered.Run(); }));
    ASSERT_EQ(script.Shown().size(), 3u);
    EXPECT_EQ(script.Shown()[0].text, "Unable to open Doc Control table exclusively.");
    EXPECT_EQ(script.Shown()[1].text, "Unable to open Doc Control table exclusively.");
    EXPECT_NE(script.Shown()[2].text.find("'DocCtl'"), std::string::npos) << script.Shown()[2].text;
    EXPECT_TRUE(numbering.held_numbers.empty()) << "nothing was held";
    EXPECT_NO_THROW(doc_locker->LockTable()) << "no table was locked";
    doc_locker->UnlockTable();
  }
  {
    ModalScript script;
    script.Answer(platform::mrOk);
    numbered.Run();
    ASSERT_EQ(numbering.held_numbers.size(), 2u);
    EXPECT_NE(numbering.held_numbers[0], nullptr) << "handed over while held";
    EXPECT_EQ(numbering.held_numbers[1], nullptr) << "and taken back before it was let go";
    EXPECT_EQ(script.Shown().at(0).text, "3 document(s) posted.");
  }
  numbered.Release();
  ExpectWholeDocuments(2, "after the numbered run");
  for (const auto& [id, state] : States()) EXPECT_TRUE(state.posted) << id;

  // Counted before the numbered run posted them all: the dialog names each as posted meanwhile.
  {
    ModalScript script;
    script.Respond([&](QDialog&) {
      dialog.Run();
      return platform::mrOk;
    });
    script.Answer(platform::mrOk);
    EXPECT_EQ(OfferPosting(dialog), platform::mrOk);
    EXPECT_EQ(script.Shown().at(1).text,
              "0 document(s) posted.\rdocument(s) D1 not posted: posted meanwhile by another user\rdocument(s) D2 "
              "not posted: posted meanwhile by another user\rdocument(s) D3 not posted: posted meanwhile by another "
              "user");
    EXPECT_EQ(script.Shown().at(1).icon, platform::MessageIcon::kInformation);
  }
  EXPECT_EQ(dialog.Outcome().Counted(), 3);
  ExpectWholeDocuments(2, "after the dialog");
  application.FreeAllForms();
}

// The dialog as the user meets it, while another copy holds the ledger locked or the control table
// open: OK pressed, the prompt answered with its access key (Retry) and then Cancel; the refusal
// names the table, not its file's path, says what holds it and that nothing was posted, and the
// dialog closes with Cancel, having taken nothing.
TEST_F(PostingRunTest, CancelAtAPromptShowsTheRefusalNamingTheTableAndClosesTheDialog) {
  using platform::ModalScript;
  MakeDocuments(2, 1);
  CreateTable("DocCtl",
              [](cairn::TCairnTable& table) { table.TableFieldDefs().Add("NextNumber", platform::ftInteger); });
  struct Case {
    const char* child;
    const char* table;
    std::string prompt;
    std::string holder;  // what the refusal says holds the table
  } cases[] = {
      {"hold_ledger_lock", "Ledger", TableLockPrompt("Ledger"),
       "Another user is editing one of its records, or another copy of the program is posting to it."},
      {"hold_table_exclusively", "DocCtl", ControlOpenPrompt("Doc"), "Another copy of the program has the table open."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string release = folder() + "/release";
    const std::string held = folder() + "/held";
    std::filesystem::remove(release);
    std::filesystem::remove(held);
    std::vector<std::string> args = {folder() + "/company", release, held};
    if (std::string(c.child) == "hold_table_exclusively") args.insert(args.begin() + 1, c.table);
    testing_support::ChildProcess holder(c.child, args);
    while (!std::filesystem::exists(held)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto poster = std::make_unique<TestPoster>(*database_);
    poster->numbers = NumberSource{"DocCtl", "Doc"};
    auto& dialog =
        platform::Application::Instance().CreateForm<PostingDialog>(*context_, DocumentPosting(), std::move(poster));
    ModalScript script;
    script.Respond([](QDialog& shown) {
      for (QPushButton* button : shown.findChildren<QPushButton*>()) {
        if (button->text() == "OK") button->click();
      }
      EXPECT_FALSE(shown.isVisible()) << "the dialog closed itself";
      return platform::mrNone;
    });
    script.Respond([&](QDialog& prompt) {
      prompt.activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(&prompt));
      if (&c == &cases[0]) {
        EXPECT_TRUE(prompt.grab().toImage().save("posting_lock_prompt.png"));
      }
      QTest::keyClick(&prompt, Qt::Key_R, Qt::AltModifier);
      EXPECT_TRUE(QTest::qWaitFor([&] { return !prompt.isVisible(); }, 2000));
      return platform::mrNone;
    });
    script.Answer(platform::mrCancel).Answer(platform::mrOk);
    EXPECT_EQ(OfferPosting(dialog), platform::mrCancel);
    std::ofstream(release) << "go";
    EXPECT_EQ(holder.Wait(), 0);
    ASSERT_EQ(script.Shown().size(), 4u);
    for (int n = 1; n <= 2; ++n) {
      EXPECT_EQ(script.Shown()[n].text, c.prompt);
      EXPECT_EQ(script.Shown()[n].icon, platform::MessageIcon::kError);
      EXPECT_EQ(script.Shown()[n].buttons, (std::vector<platform::ModalResult>{platform::mrCancel, platform::mrRetry}));
    }
    const std::string refusal = script.Shown()[3].text;
    EXPECT_NE(refusal.find(std::string("'") + c.table + "'"), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find(folder()), std::string::npos) << "no path: " << refusal;
    EXPECT_NE(refusal.find(c.holder + " Nothing was posted."), std::string::npos) << refusal;
    platform::Application::ProcessMessages();
    for (const char* table : {"Doc", "DocCtl"}) {
      auto other = Table(table);
      other->SetExclusive(true);
      EXPECT_NO_THROW(other->Open()) << table << " is given back";
      other->Close();
    }
  }
  for (const auto& [id, state] : States()) EXPECT_FALSE(state.posted) << id;
}

// A right the user lacks is refused by the database server (11288) at every try, so a retry is
// never offered: whatever asks for it (a lock, an exclusive open) lets the refusal travel on at
// once, in words that name the table (as the caller names it, else as the server does) and, when
// the server says it, the right that is missing; the error keeps its code.
TEST_F(PostingRunTest, ARightTheUserLacksIsNeverOfferedARetryAndIsNamedWithItsTable) {
  const auto refusal = [](const char* user, const char* table, const char* message) {
    cairn::ErrorContext context;
    context.Server = "127.0.0.1";
    context.User = user;
    context.Database = "Books";
    context.Table = table;
    context.Message = message;
    return context;
  };
  const struct Case {
    const char* what;
    cairn::ErrorContext refused;
    std::string table_name;
    std::string words;
  } cases[] = {
      {"the right named", refusal("clerk", "GLTotal", "no update right"), "GLTotal",
       "You may not change the table 'GLTotal' (the server refused: no update right)."},
      {"the table named by the caller", refusal("clerk", "/srv/books/glhist.dat", "no insert or update right"),
       "GLHist", "You may not change the table 'GLHist' (the server refused: no insert or update right)."},
      {"a server that names no right", refusal("clerk", "", ""), "JVCtl",
       "You may not change the table 'JVCtl': the server does not give user 'clerk' that right."},
      {"the table the server names", refusal("", "ARInv", ""), "",
       "You may not change the table 'ARInv': the server does not give this user that right."},
      {"no table at all", refusal("clerk", "", "no update right"), "",
       "You may not change the company's tables (the server refused: no update right)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int asked = 0;
    int tries = 0;
    const auto retry_twice = [&](const std::string&) { return ++asked < 3; };
    try {
      RetryWhileAsked(
          [&] {
            ++tries;
            throw cairn::ECairnEngineError(cairn::CAIRN_REMOTENOTAUTH, c.refused);
          },
          TableLockPrompt("General Ledger"), retry_twice, c.table_name);
      ADD_FAILURE() << "the refusal was swallowed";
    } catch (const cairn::ECairnEngineError& error) {
      EXPECT_EQ(error.what(), c.words);
      EXPECT_EQ(error.Code(), cairn::CAIRN_REMOTENOTAUTH);
    }
    EXPECT_EQ(asked, 0) << "no retry offered";
    EXPECT_EQ(tries, 1);
  }
}

// A user who may read but not write posts: each document's writing is refused by the server, and
// the dialog names each document with the table and the right; no retry is asked for, nothing is
// posted, and the run holds nothing after it.
TEST_F(PostingRunTest, ADocumentRefusedForARightIsNamedWithTheTableAndTheRunHoldsNothingAfter) {
  using platform::ModalScript;
  MakeDocuments(2, 1);
  CreateTable("DocCtl",
              [](cairn::TCairnTable& table) { table.TableFieldDefs().Add("NextNumber", platform::ftInteger); });
  auto poster = std::make_unique<TestPoster>(*database_);
  poster->numbers = NumberSource{"DocCtl", "Doc"};
  poster->refuse_right = cairn::ErrorContext{};
  poster->refuse_right->User = "clerk";
  poster->refuse_right->Table = "Ledger";
  poster->refuse_right->Message = "no insert right";
  auto& dialog =
      platform::Application::Instance().CreateForm<PostingDialog>(*context_, DocumentPosting(), std::move(poster));
  const platform::ShownModal told = kit_testing::PostWithOk(dialog);
  EXPECT_EQ(told.text,
            "0 document(s) posted.\rdocument(s) D1 not posted: You may not change the table 'Ledger' (the server "
            "refused: no insert right).\rdocument(s) D2 not posted: You may not change the table 'Ledger' (the "
            "server refused: no insert right).");
  EXPECT_EQ(told.icon, platform::MessageIcon::kWarning);
  platform::Application::ProcessMessages();
  for (const char* table : {"Doc", "Ledger", "DocCtl"}) {
    auto other = Table(table);
    other->SetExclusive(true);
    EXPECT_NO_THROW(other->Open()) << table << " is given back";
    other->Close();
  }
  for (const auto& [id, state] : States()) EXPECT_FALSE(state.posted) << id;
  ExpectWholeDocuments(1, "after the refused run");
}

// Holds the record lock of document args[1] of the folder args[0] (its row in edit, as an entry
// window keeps it) until the file args[2] appears; says so by writing the file args[3].
KESTAL_CHILD(hold_document_lock) {
  OtherCopy copy(args.at(0));
  cairn::TCairnTable doc;
  doc.SetSessionName("mySession");
  doc.SetDatabaseName("myDatabase");
  doc.SetTableName("Doc");
  doc.Open();
  if (!doc.Locate("DocID", platform::Variant(std::stoi(args.at(1))), {})) return 4;
  doc.Edit();
  std::ofstream(args.at(3)) << "locked";
  while (!std::filesystem::exists(args.at(2))) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  doc.Cancel();
  return 0;
}

// A run counts four documents. By its OK another copy has posted the first, holds the second in
// its entry window and has deleted the third, and the fourth fails: the run asks for the table
// the other copy holds a row of (Retry once it let go) and posts the second; each document it
// counted and did not post is named with its reason, and the counts add up.
TEST_F(PostingRunTest, EveryDocumentCountedAndNotPostedIsNamedWithItsReason) {
  using platform::ModalScript;
  MakeDocuments(4, 2);
  auto poster = std::make_unique<TestPoster>(*database_);
  poster->fail_document = 4;
  auto& dialog =
      platform::Application::Instance().CreateForm<PostingDialog>(*context_, DocumentPosting(), std::move(poster));
  EXPECT_EQ(dialog.CountText(), "4 document(s) to be posted");
  {
    TestPoster other(*database_);
    ASSERT_EQ(PostDocuments(*database_, other, {1}).posted, 1);
    auto doc = Table("Doc");
    doc->Open();
    ASSERT_TRUE(doc->Locate("DocID", platform::Variant(3), {}));
    doc->Delete();
  }
  const std::string release = folder() + "/release";
  const std::string locked = folder() + "/locked";
  testing_support::ChildProcess holder("hold_document_lock", {folder() + "/company", "2", release, locked});
  while (!std::filesystem::exists(locked)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ModalScript script;
  script.Respond([&](QDialog&) {
    dialog.Run();
    return platform::mrOk;
  });
  script.Respond([&](QDialog&) {
    std::ofstream(release) << "go";
    EXPECT_EQ(holder.Wait(), 0);
    return platform::mrRetry;
  });
  script.Answer(platform::mrOk);
  EXPECT_EQ(OfferPosting(dialog), platform::mrOk);
  ASSERT_EQ(script.Shown().size(), 3u);
  EXPECT_EQ(script.Shown()[1].text, TableLockPrompt("Documents"));
  EXPECT_EQ(script.Shown()[2].text,
            "1 document(s) posted.\rdocument(s) D4 not posted: disk full\rdocument(s) D1 not posted: posted meanwhile "
            "by another user\rdocument(s) D3 not posted: deleted meanwhile by another user");
  EXPECT_EQ(script.Shown()[2].icon, platform::MessageIcon::kWarning);
  const PostingOutcome& outcome = dialog.Outcome();
  EXPECT_EQ(outcome.posted, 1);
  EXPECT_EQ(outcome.skipped.size(), 2u);
  EXPECT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.Counted(), 4);
  std::map<int, DocState> states = States();
  EXPECT_TRUE(states[2].posted) << "posted once the other copy let go";
  EXPECT_FALSE(states[4].posted) << "left to a later run";
  ExpectWholeDocuments(2, "after the run");
}

// The print dialog's run, step by step, as a table of cases: what it shows, what it asks the
// module to do, how it closes, and the copies it prints on the PDF printer.
TEST_F(PostingRunTest, TheDocumentPrintDialogPrintsUnderTheLockThenMarksOrTakesBack) {
  using platform::ModalScript;
  MakeDocuments(2, 1);
  struct Printer : DocumentPrinter {
    std::vector<std::string> calls;
    bool marks = true;
    bool Prepare() override {
      calls.push_back("prepare");
      return true;
    }
    std::shared_ptr<const platform::ReportPages> Print() override {
      calls.push_back("print");
      platform::Report report;
      report.SetTitle("Documents");
      report.AddBand(platform::ReportBandKind::kTitle).SetHeight(20);
      return report.Prepare();
    }
    bool Marks() override { return marks; }
    void MarkPrinted() override { calls.push_back("mark"); }
    void TakeBack() override { calls.push_back("take back"); }
  } printer;
  const DocumentPrintSetup setup{.form_name = "frmDocsPrint",
                                 .caption = "Print Documents",
                                 .documents = "document(s)",
                                 .entry_form = "frmDoc",
                                 .entry_caption = "Document",
                                 .table_prompt_name = "Documents",
                                 .updated = "document(s)",
                                 .copies = 2,
                                 .collate = true,
                                 .single_copy_message = {}};
  const std::string printed = folder() + "/printed";
  platform::SetPdfPrinter(platform::PdfPrinterSettings{.output_folder = printed});
  auto other = Table("Doc");
  other->Open();
  // The print dialog's answer: OK with the copies it was preset with, or those given here.
  auto print_dialog = [](int copies) {
    return [copies](QDialog& dialog) {
      auto& print = dynamic_cast<platform::PrintDialog&>(dialog);
      EXPECT_EQ(print.Settings().copies, 2) << "the setup's preset";
      EXPECT_TRUE(print.Settings().collate);
      if (copies > 0) print.SetCopies(copies);
      return platform::mrOk;
    };
  };
  struct Case {
    const char* name;
    bool entry_open = false, print_cancelled = false, locked_elsewhere = false, reprint = false, marks = true;
    std::string single_copy_message = {};
    int copies = 0;  // chosen in the print dialog; 0: its preset
    std::vector<platform::ModalResult> answers = {};
    std::vector<std::string> calls = {};
    std::string last_shown = {};
    platform::ModalResult result = platform::mrNone;
    int pages_printed = 0;
    std::string label = "2 document(s) to be printed";
  } cases[] = {
      {.name = "entry window open",
       .entry_open = true,
       .answers = {platform::mrOk},
       .last_shown = "A conflicting program is running...\rPlease close 'Document' form",
       .result = platform::mrCancel},
      {.name = "print dialog cancelled",
       .print_cancelled = true,
       .answers = {platform::mrCancel},
       .calls = {"prepare"}},
      {.name = "lock refused",
       .locked_elsewhere = true,
       .answers = {platform::mrCancel, platform::mrOk},
       .calls = {"prepare"},
       .result = platform::mrCancel},
      {.name = "printed, Yes",
       .answers = {platform::mrYes},
       .calls = {"prepare", "print", "mark"},
       .last_shown = "Did document(s) print OK?",
       .result = platform::mrOk,
       .pages_printed = 2,
       .label = "Updating document(s)"},
      {.name = "printed, No",
       .answers = {platform::mrNo},
       .calls = {"prepare", "print", "take back"},
       .last_shown = "Did document(s) print OK?",
       .result = platform::mrCancel,
       .pages_printed = 2,
       .label = "2 document(s) to be updated"},
      {.name = "reprint",
       .reprint = true,
       .calls = {"prepare", "print"},
       .result = platform::mrCancel,
       .pages_printed = 2,
       .label = "1 document(s) to be printed"},
      {.name = "a run that marks nothing",
       .marks = false,
       .calls = {"prepare", "print"},
       .result = platform::mrCancel,
       .pages_printed = 2},
      {.name = "single copies only",
       .single_copy_message = "Multiple copies is not supported",
       .copies = 3,
       .answers = {platform::mrOk, platform::mrYes},
       .calls = {"prepare", "print", "mark"},
       .result = platform::mrOk,
       .pages_printed = 1,
       .label = "Updating document(s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printer.calls.clear();
    printer.marks = c.marks;
    std::filesystem::remove_all(printed);
    DocumentPrintSetup case_setup = setup;
    case_setup.single_copy_message = c.single_copy_message;
    auto doc = Table("Doc");
    doc->Open();
    DocumentPrintDialog dialog(case_setup, printer, *doc, 2);
    EXPECT_EQ(dialog.CountText(), "2 document(s) to be printed");
    if (c.reprint) {
      dialog.SelectOne("Document", "D1", true);
      EXPECT_EQ(dialog.Caption(), "Reprint Document D1");
    }
    platform::Form* entry = nullptr;
    if (c.entry_open) entry = new platform::Form("frmDoc", platform::FormKind::kEntry);
    if (c.locked_elsewhere) other->LockTable();
    ModalScript script;
    if (!c.entry_open && !c.print_cancelled) script.Respond(print_dialog(c.copies));
    for (platform::ModalResult answer : c.answers) script.Answer(answer);
    platform::RunHandler([&] { dialog.Run(); });
    delete entry;
    if (c.locked_elsewhere) {
      other->UnlockTable();
      EXPECT_EQ(script.Shown().at(1).text, TableLockPrompt("Documents"));
    } else if (!c.last_shown.empty()) {
      EXPECT_EQ(script.Shown().back().text, c.last_shown);
    }
    if (!c.single_copy_message.empty()) {
      EXPECT_EQ(script.Shown().at(1).text, c.single_copy_message);
    }
    EXPECT_EQ(printer.calls, c.calls);
    EXPECT_EQ(dialog.GetModalResult(), c.result);
    EXPECT_EQ(dialog.LabelText(), c.label);
    const bool ran = std::find(c.calls.begin(), c.calls.end(), "print") != c.calls.end() || c.locked_elsewhere;
    EXPECT_EQ(doc->Active(), !ran) << "the table is closed once it was locked";
    int pages = 0;
    if (std::filesystem::exists(printed)) {
      for (const auto& file : std::filesystem::directory_iterator(printed)) {
        pages += static_cast<int>(platform::testing_support::PdfPageSizes(file.path().string()).size());
      }
    }
    EXPECT_EQ(pages, c.pages_printed) << "two copies collated, one set after the other";
    EXPECT_NO_THROW(other->LockTable()) << "and unlocked";
    other->UnlockTable();
  }
  platform::SetPdfPrinter(std::nullopt);
}

}  // namespace
}  // namespace kestal
