// Copies of the program taking turns on one company, with real second processes: an AP invoice
// run and a receipt run, which write no table in common, never wait for each other's documents;
// a window's save in another copy, of a row a run only reads or of a row every document of a run
// writes, gets in between two of the run's documents, and the run refuses no document for it.
// What happened is told by the order of the copies' events in one shared log, not by the clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/inventory/receipt_poster.h"
#include "app/inventory/stock_posting_test_support.h"
#include "app/kit/core/company_table.h"
#include "app/kit/core/company_test_support.h"
#include "app/kit/core/posting_run.h"
#include "app/payables/ap_cheque_poster.h"
#include "app/payables/ap_cheque_test_support.h"
#include "app/payables/ap_invoice_poster.h"
#include "app/payables/ap_posting_test_support.h"
#include "engine/core/database/local_database.h"
#include "engine/core/locks/lock_file.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "testing/child_process.h"

namespace kestal {
namespace {

// ---- The shared log: each copy appends whole lines ("<who> <what>"), one write each.

void Note(const std::string& log, const std::string& event) {
  const std::string line = event + "\n";
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

std::vector<std::string> Events(const std::string& log) {
  std::vector<std::string> events;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) events.push_back(line);
  return events;
}

// How many times `event` stands in the log after the last `since` (from the start when `since` is
// empty or absent).
int CountSince(const std::vector<std::string>& events, const std::string& event, const std::string& since) {
  size_t from = 0;
  for (size_t n = 0; n < events.size(); ++n) {
    if (!since.empty() && events[n] == since) from = n + 1;
  }
  int count = 0;
  for (size_t n = from; n < events.size(); ++n) count += events[n] == event ? 1 : 0;
  return count;
}

bool Logged(const std::string& log, const std::string& event) {
  for (const std::string& line : Events(log)) {
    if (line == event) return true;
  }
  return false;
}

// Waits until `ready` answers true, up to a bound far above what any step here takes; false when
// the bound ran out.
bool WaitUntil(const std::function<bool()>& ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A poster whose every Post runs `inside` once the document is written, inside its transaction,
// and that runs `before` once the run has taken its holds, before it chooses its documents.
class PosterWithPause : public DocumentPoster {
 public:
  PosterWithPause(std::unique_ptr<DocumentPoster> poster, std::function<void()> before, std::function<void()> inside)
      : poster_(std::move(poster)), before_(std::move(before)), inside_(std::move(inside)) {}
  std::vector<std::string> TablesWritten() const override { return poster_->TablesWritten(); }
  std::vector<std::string> TablesRead() const override { return poster_->TablesRead(); }
  std::vector<TableLocks::Entry> RunLocks() override { return poster_->RunLocks(); }
  std::vector<int32_t> Unposted() override {
    before_();
    std::vector<int32_t> documents = poster_->Unposted();
    unposted_ = static_cast<int>(documents.size());
    return documents;
  }
  // How many documents the run was given (known once it asked).
  int unposted() const { return unposted_; }
  std::optional<NumberSource> Numbers() const override { return poster_->Numbers(); }
  void DrawNumbersFrom(ControlRecord* held) override { poster_->DrawNumbersFrom(held); }
  DocumentState ReadAgain(int32_t document) override { return poster_->ReadAgain(document); }
  void Post(int32_t document) override {
    poster_->Post(document);
    inside_();
  }
  std::string DocumentNumber(int32_t document) override { return poster_->DocumentNumber(document); }

 private:
  std::unique_ptr<DocumentPoster> poster_;
  std::function<void()> before_;
  std::function<void()> inside_;
  int unposted_ = 0;
};

std::unique_ptr<DocumentPoster> PosterOfKind(const std::string& kind, cairn::TCairnDatabase& database) {
  if (kind == "invoices") return std::make_unique<APInvoicePoster>(database);
  if (kind == "receipts") return std::make_unique<ReceiptPoster>(database);
  return std::make_unique<APChequePoster>(database);
}

constexpr int kTurnRefused = 3;
constexpr int kTurnPauseNeverEnded = 4;

// args: kind ("invoices", "receipts", "cheques"), company, log, who, pause, other, watched, saves.
// Posts every unposted document of the kind once the file "<log>.go" is there, noting "<who>
// posted" after each. With pause "slow" each document keeps its rows 200 ms before its commit.
// With pause "first" its first document, with "after" its first document
// after "<other> resumed" is noted, waits inside its transaction until the other copy has posted
// two documents, noting "<who> paused" and "<who> resumed". With "after" it also begins its
// documents only once "<other> paused" is noted (under its holds), so a copy slow to start cannot
// find the other's documents all posted before it pauses. With a watched table ("<table>" for the
// copies waiting to write it, "<table>/all" for every copy waiting for it), it notes
// "<who> sees a waiter" after a document when a copy has come to wait to write that table since
// it last looked (the engine's turn marks). With saves, it waits before its last document until a
// window's saves are all done, so the run cannot end before them however slow the window's copy
// is to start. Exits 0, kTurnRefused when a document was not posted,
// kTurnPauseNeverEnded when the other copy posted nothing while it paused or never paused.
KESTAL_CHILD(turns_post) {
  kit_testing::ProgramCopy copy(args.at(1));
  const std::string& log = args.at(2);
  const std::string& who = args.at(3);
  const std::string& pause = args.at(4);
  const std::string other = args.size() > 5 ? args[5] : "";
  const std::string watched = args.size() > 6 ? args[6] : "";
  const int saves = args.size() > 7 ? std::stoi(args[7]) : 0;
  bool paused = false;
  bool stuck = false;
  const auto inside = [&] {
    if (pause == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (paused || pause == "none" || pause == "slow") return;
    if (pause == "after" && !Logged(log, other + " resumed")) return;
    paused = true;
    Note(log, who + " paused");
    stuck = !WaitUntil([&] { return CountSince(Events(log), other + " posted", who + " paused") >= 2; });
    Note(log, who + " resumed");
  };
  cairn::TDataTableLocks* marks = nullptr;
  // "<table>" watches the copies waiting to write it, "<table>/all" every copy waiting for it.
  const size_t slash = watched.find('/');
  const auto waiters =
      slash == std::string::npos ? cairn::TDataTableLocks::Waiters::kWriters : cairn::TDataTableLocks::Waiters::kAll;
  if (!watched.empty()) {
    marks = dynamic_cast<cairn::LocalDatabase&>(*copy.database.EngineDatabase())
                .Locks()
                ->GetTableLocks(watched.substr(0, slash));
  }
  bool waiter = false;
  int posted = 0;
  bool late = false;
  const auto before = [&] {
    if (pause == "after") late = !WaitUntil([&] { return Logged(log, other + " paused"); });
  };
  PosterWithPause poster(PosterOfKind(args.at(0), copy.database), before, inside);
  const auto step = [&] {
    Note(log, who + " posted");
    if (saves > 0 && ++posted == poster.unposted() - 1) {
      WaitUntil([&] { return CountSince(Events(log), "save done", "") >= saves; });
    }
    if (marks == nullptr) return;
    const bool now = marks->OthersWait(waiters);
    if (now && !waiter) Note(log, who + " sees a waiter");
    waiter = now;
  };
  if (!WaitUntil([&] { return std::filesystem::exists(log + ".go"); })) return 2;
  const PostingOutcome outcome = PostUnposted(copy.database, poster, kit_testing::RetryAfterPause, step);
  Note(log, who + " done");
  for (const PostingFailure& failure : outcome.failures)
    std::cerr << failure.document << ": " << failure.message << "\n";
  if (stuck || late) return kTurnPauseNeverEnded;
  return outcome.failures.empty() ? 0 : kTurnRefused;
}

// As a window of another copy does: stands on the row of `key` and takes it in edit; a row the
// run changed after this copy read it is read again, as the window's user would. False when the
// row is gone.
bool StartEditOfRow(cairn::TCairnTable& table, const std::string& key_field, int key) {
  for (int tries = 0;; ++tries) {
    if (!table.Locate(key_field, platform::Variant(key), {})) return false;
    try {
      table.Edit();
      return true;
    } catch (const cairn::ECairnEngineError& error) {
      if (error.Code() != cairn::CAIRN_KEYORRECDELETED || tries == 100) throw;
    }
  }
}

// args: company, log, table, key field, key, field, saves, run. As a window of another copy does:
// once "<run> posted" stands twice in the log, `saves` times stands on the table's row of `key`,
// takes it in edit, sets `field` to a text of its own, notes "save begun", saves it and notes
// "save done"; then waits for "<run> done". 2 when the run ended before the saves did, 4 when a
// save failed.
KESTAL_CHILD(turns_save) {
  kit_testing::ProgramCopy copy(args.at(0));
  const std::string& log = args.at(1);
  auto table = OpenCompanyTable(copy.database, args.at(2));
  const int saves = std::stoi(args.at(6));
  const std::string& run = args.at(7);
  if (!WaitUntil([&] { return CountSince(Events(log), run + " posted", "") >= 2; })) return 2;
  for (int save = 0; save < saves; ++save) {
    if (Logged(log, run + " done")) return 2;
    try {
      if (!StartEditOfRow(*table, args.at(3), std::stoi(args.at(4)))) return 3;
      table->FieldByName(args.at(5)).SetAsString("Saved " + std::to_string(save));
      // The user types a while; the row stays locked meanwhile (less than the engine's wait for a
      // record, so a document that waits for it meets the save, not the end of its wait).
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      Note(log, "save begun");
      table->Post();
    } catch (const std::exception& error) {
      std::cerr << "save " << save << ": " << error.what() << "\n";
      return 4;
    }
    Note(log, "save done");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  WaitUntil([&] { return Logged(log, run + " done"); });
  return 0;
}

// args: company, log, table, key field, key, hold (ms), times, run. As a window of another copy
// whose user opens a row and leaves it: once "<run> posted" stands twice in the log, `times` times
// notes "save begun", stands on the table's row of `key`, takes it in edit, keeps it `hold` ms,
// cancels the edit and notes "save done" (the end of one of the window's steps). The table is open
// from before the run, as in a window the user keeps open. 2 when the run ended first, 4 when an
// edit was refused.
KESTAL_CHILD(turns_edit) {
  kit_testing::ProgramCopy copy(args.at(0));
  const std::string& log = args.at(1);
  auto table = OpenCompanyTable(copy.database, args.at(2));
  const int times = std::stoi(args.at(6));
  const std::string& run = args.at(7);
  if (!WaitUntil([&] { return CountSince(Events(log), run + " posted", "") >= 2; })) return 2;
  for (int edit = 0; edit < times; ++edit) {
    if (Logged(log, run + " done")) return 2;
    Note(log, "save begun");
    try {
      if (!StartEditOfRow(*table, args.at(3), std::stoi(args.at(4)))) return 3;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(args.at(5))));
      table->Cancel();
    } catch (const std::exception& error) {
      std::cerr << "edit " << edit << ": " << error.what() << "\n";
      return 4;
    }
    Note(log, "save done");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  WaitUntil([&] { return Logged(log, run + " done"); });
  return 0;
}

class PostingTurnsTest : public kit_testing::CompanyTest {
 protected:
  std::string Log() const { return folder() + "/events"; }
  void Go() const { std::ofstream(Log() + ".go") << "go"; }
  // Forty cheques of vendor 1, each paying 1.00 of invoice 1: every document of a cheque run writes
  // that invoice's row. Invoice 2 no cheque pays.
  cheque_testing::ChequeWorld WriteFortyChequesOfInvoiceOne() {
    cheque_testing::ChequeWorld world;
    world.currencies = {{1, 1, 1, cheque_testing::kPayables, cheque_testing::kExchange}};
    world.vendors = {{1, 1, ""}};
    world.invoices = {{.invoice_id = 1, .vendor_id = 1, .amount = ap_testing::MoneyOf(100'000)},
                      {.invoice_id = 2, .vendor_id = 1, .amount = ap_testing::MoneyOf(500)}};
    for (int32_t id = 1; id <= 40; ++id) {
      world.cheques.push_back({.cheque_id = id,
                               .cheque_no = 500 + id,
                               .vendor_id = 1,
                               .amount = ap_testing::MoneyOf(1),
                               .applications = {{1, 1, ap_testing::MoneyOf(1)}}});
    }
    cheque_testing::WriteWorld(*database_, world);
    return world;
  }
  // A cheque run beside a window of another copy that takes `invoice` in edit `times` times and
  // keeps it `hold_ms` each; the run's documents pause as `pause` says. Expects every edit and every
  // cheque to go through.
  void ExpectChequesBesideEdits(const std::string& pause, const std::string& hold_ms, const std::string& times,
                                const std::string& invoice = "1", const std::string& watched = "") {
    const cheque_testing::ChequeWorld world = WriteFortyChequesOfInvoiceOne();
    testing_support::ChildProcess run("turns_post",
                                      {"cheques", CompanyFolder(), Log(), "cheques", pause, "", watched, times});
    testing_support::ChildProcess window(
        "turns_edit", {CompanyFolder(), Log(), "APInv", "APInvoiceID", invoice, hold_ms, times, "cheques"});
    Go();
    EXPECT_EQ(run.Wait(), 0) << "a cheque was refused";
    EXPECT_EQ(window.Wait(), 0) << "an edit was refused, or the run ended before the edits";
    EXPECT_EQ(cheque_testing::PostedCheques(*database_).size(), 40u);
    cheque_testing::ExpectPostedWhole(*database_, world, "after the run");
  }
  // For each save in the log, how many of the run's documents were posted from `from` on (the
  // save's beginning, or the run seeing it wait) until the save was done; none when `from` did not
  // come while it lasted.
  std::vector<int> PostedDuringSaves(const std::string& run, const std::string& from) const {
    std::vector<int> during;
    bool saving = false;
    int posted = -1;
    for (const std::string& event : Events(Log())) {
      if (event == "save begun") saving = true;
      if (saving && posted < 0 && event == from) posted = 0;
      if (event == run + " posted" && posted >= 0) ++posted;
      if (event == "save done") {
        during.push_back(std::max(posted, 0));
        saving = false;
        posted = -1;
      }
    }
    return during;
  }
};

// The invoice run pauses inside its first invoice's transaction until the receipt run has posted
// two receipts; then the receipt run pauses inside one of its receipts until the invoice run has
// posted two invoices. A run that waited for the other's document would never see the two.
TEST_F(PostingTurnsTest, AnAPInvoiceRunAndAReceiptRunNeverWaitForEachOthersDocuments) {
  const ap_testing::APWorld invoices = ap_testing::RandomWorld(9101, 30);
  ap_testing::WriteWorld(*database_, invoices);
  // The receipts' vendor and currency are not the invoices': both runs only read those tables.
  stock_testing::StockWorld receipts;
  receipts.items = {{20001, stock_testing::MoneyOf(2)}};
  receipts.currencies = {{11, 1}};
  receipts.vendors = {{11, 11}};
  receipts.vendor_items = {{1, 11, 20001, 1}};
  receipts.orders = {
      {.order_id = 1,
       .vendor_id = 11,
       .warehouse_id = 1,
       .lines = {{.seq = 1, .vitem_id = 1, .qty_ordered = 1'000, .unit_cost = stock_testing::MoneyOf(1.5)}}}};
  for (int32_t id = 1; id <= 30; ++id) receipts.receipts.push_back(receipts.ReceiptOf(receipts.orders[0], id, {1}));
  stock_testing::WriteWorld(*database_, receipts);

  testing_support::ChildProcess invoice_run("turns_post",
                                            {"invoices", CompanyFolder(), Log(), "invoices", "first", "receipts"});
  testing_support::ChildProcess receipt_run("turns_post",
                                            {"receipts", CompanyFolder(), Log(), "receipts", "after", "invoices"});
  Go();
  const int invoices_ended = invoice_run.Wait();
  const int receipts_ended = receipt_run.Wait();
  const std::vector<std::string> events = Events(Log());
  std::string told;
  for (const std::string& event : events) told += event + "\n";
  EXPECT_EQ(invoices_ended, 0) << told;
  EXPECT_EQ(receipts_ended, 0) << told;
  EXPECT_EQ(CountSince(events, "invoices posted", ""), 27);  // every 10th was posted already
  EXPECT_EQ(CountSince(events, "receipts posted", ""), 30);
  for (const char* resumed : {"invoices resumed", "receipts resumed"}) EXPECT_EQ(CountSince(events, resumed, ""), 1);
  ap_testing::ExpectPostedWhole(*database_, invoices, "after both runs");
}

// A window of another copy saves a vendor, a table the invoice run only reads, six times while
// the run posts: once the run sees a save waiting (after an invoice), the save gets in before the
// run posts another invoice (one at most, begun just before the save came to wait).
TEST_F(PostingTurnsTest, ASaveOfARowARunOnlyReadsGetsInBetweenTwoOfItsDocuments) {
  const ap_testing::APWorld invoices = ap_testing::RandomWorld(9102, 300);
  ap_testing::WriteWorld(*database_, invoices);
  testing_support::ChildProcess run("turns_post",
                                    {"invoices", CompanyFolder(), Log(), "invoices", "none", "", "Vendor", "6"});
  testing_support::ChildProcess window(
      "turns_save", {CompanyFolder(), Log(), "Vendor", "VendorID", "1", "VendorName", "6", "invoices"});
  Go();
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(window.Wait(), 0) << "the run ended before the saves";
  const std::vector<int> during = PostedDuringSaves("invoices", "invoices sees a waiter");
  EXPECT_EQ(during.size(), 6u);
  for (size_t save = 0; save < during.size(); ++save) EXPECT_LE(during[save], 1) << "save " << save;
  EXPECT_GT(CountSince(Events(Log()), "invoices sees a waiter", ""), 0) << "no save waited";
  ap_testing::ExpectPostedWhole(*database_, invoices, "after the run");
}

// A window of another copy keeps in edit the invoice every cheque of the run pays, and saves it,
// three times while the run posts: the cheque waiting for the invoice gives it up to the save and
// is posted after it, so no cheque is posted while a save waits, and none is refused as locked.
TEST_F(PostingTurnsTest, ASaveOfARowEveryDocumentWritesGetsInBetweenTwoDocumentsAndRefusesNone) {
  const cheque_testing::ChequeWorld world = WriteFortyChequesOfInvoiceOne();
  testing_support::ChildProcess run("turns_post", {"cheques", CompanyFolder(), Log(), "cheques", "none", "", "", "3"});
  testing_support::ChildProcess window(
      "turns_save", {CompanyFolder(), Log(), "APInv", "APInvoiceID", "1", "Description", "3", "cheques"});
  Go();
  EXPECT_EQ(run.Wait(), 0) << "a cheque was refused";
  EXPECT_EQ(window.Wait(), 0) << "the run ended before the saves";
  // Every cheque writes the invoice the save keeps in edit from before it begins: none can be
  // posted until the save is done.
  const std::vector<int> during = PostedDuringSaves("cheques", "save begun");
  EXPECT_EQ(during.size(), 3u);
  for (size_t save = 0; save < during.size(); ++save) EXPECT_EQ(during[save], 0) << "save " << save;
  EXPECT_EQ(cheque_testing::PostedCheques(*database_).size(), 40u);
  cheque_testing::ExpectPostedWhole(*database_, world, "after the run");
}

// A window of another copy takes the invoice every cheque of the run pays in edit and leaves it at
// once, five times, while each cheque keeps the invoice 200 ms: its wait for the row marks its turn,
// so the run lets it in before its next cheque instead of taking the row back each time.
TEST_F(PostingTurnsTest, AnEditOfTheRowEveryDocumentWritesGetsItsTurnBetweenTwoDocuments) {
  ExpectChequesBesideEdits("slow", "0", "5");
}

// A window of another copy, open on the invoices since before the run, takes invoice 2, which no
// cheque pays, in edit and leaves it, eight times while the cheques follow each other as fast as
// they can: an edit that has to wait for the run's commit to look for its changes marks its turn,
// and gets in before the run's next cheque (one at most, begun just before the edit came to wait).
TEST_F(PostingTurnsTest, AnEditOfARowNoDocumentWritesWaitsForOneDocumentAtMost) {
  ExpectChequesBesideEdits("none", "0", "8", "2", "APInv/all");
  const std::vector<int> during = PostedDuringSaves("cheques", "cheques sees a waiter");
  EXPECT_EQ(during.size(), 8u);
  for (size_t edit = 0; edit < during.size(); ++edit) EXPECT_LE(during[edit], 1) << "edit " << edit;
  EXPECT_GT(CountSince(Events(Log()), "cheques sees a waiter", ""), 0) << "no edit waited";
}

// A window of another copy keeps the invoice every cheque pays in edit for 4 s, longer than a
// document waits for a row: the cheques that meet it are set aside and posted after the others.
TEST_F(PostingTurnsTest, ADocumentMeetingARowHeldInEditIsPostedAtTheEndOfTheRun) {
  ExpectChequesBesideEdits("none", "4000", "1");
}

}  // namespace
}  // namespace kestal
