// The posting of documents, one engine transaction each, without windows.
//
// Every module posts its documents (vouchers, invoices, payments, cheques, receipts,
// adjustments, shipments) through this frame, so that what must stay true is written once:
//
//  - A document is posted wholly or not at all. Its posting runs in one engine transaction
//    restricted to the tables the posting writes, holding the tables its checks only read; a
//    failure rolls it back, is reported by the document's number, and the run goes on with the
//    next document. A process killed in the middle leaves the transaction uncommitted, and the
//    next writer plays it back.
//  - A document is posted exactly once, also when two copies of the program post at the same
//    time. The caller holds the table locks of the tables it writes for the whole run (taken in
//    the dialog's fixed order behind their Retry/Cancel prompts, TableLocks below), and the
//    poster re-reads the document inside the document's transaction, under those locks: a
//    document the other copy posted since the list was made is skipped, not posted again.
//  - A document's checks see the rows they rely on (its party, items, accounts) as the files
//    hold them: the transaction holds the tables the checks read for reading, so it starts from
//    what other copies wrote to them, not from what this copy read before (a window, an earlier
//    document), and no other copy changes them until it ends. A row another copy deleted refuses
//    the document. Held for reading, those tables stay open to other copies' readers and to
//    other postings that only read them: a run waits only for copies writing a table it writes
//    or reads, and they for it.
//  - No copy waits for a whole run: before each document the run lets a copy that waits for its
//    tables go first (the engine's turns), so a window's save or another run's document waits
//    for one document of this run at most. A document that waits for a row another copy holds in
//    edit gives the row up as soon as that copy waits for the document's tables (it is saving
//    the row): the document is rolled back, the copy saves, and the document is posted after it
//    instead of being refused. A document that meets a row held by a copy that is not saving
//    (after the engine's wait for a record), or that gave its rows up to saves more often than a
//    document's turns allow, is set aside and tried once more after the run's other documents;
//    only one whose row is still held then is refused, once, as locked by another user.
//  - A window waiting for a row a document holds, or for a table the run's commit writes, marks its
//    turn too: the run lets it in before its next document.
//  - Every document a run is given is accounted for: it is posted, skipped (posted meanwhile,
//    or deleted meanwhile) or failed (refused, locked by another user, or any other failure),
//    each named by its number with its reason, so the counts add up to the documents given.
//
// The module says only what differs, as data of its poster: which tables one posting writes,
// which tables a run locks and in what order, which documents are unposted, which control
// table the run holds for the numbers its documents draw, how to re-read a document, how to
// post it, and how its number reads in a report. PostUnposted runs the whole of it: the holds
// (PostingHolds), the documents chosen under them, and the posting.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/control_record.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"

namespace kestal {

// "A conflicting program is running...\rPlease close '<caption>' form": the refusal of a posting
// or printing while the document's entry window is open.
std::string ConflictingProgramMessage(std::string_view entry_caption);
// "Unable to lock <name> table... this table is being updated by another job."
std::string TableLockPrompt(std::string_view name);
// "Unable to open <name> Control table exclusively."
std::string ControlOpenPrompt(std::string_view name);

// Answers a Retry/Cancel prompt: true retries, false cancels.
using RetryPrompt = std::function<bool(const std::string& message)>;

// Runs `attempt` until it succeeds. When it raises, `prompt` is asked `message`: Retry runs it
// again, Cancel lets the failure travel on. An engine error that travels on names the table by
// `table_name` when one is given, not by the path of its file. The database server's refusal of a
// right the user lacks is not asked about, as no retry can mend it: it travels on at once as a
// RightRefused (right_refusal.h).
void RetryWhileAsked(const std::function<void()>& attempt, const std::string& message, const RetryPrompt& prompt,
                     std::string_view table_name = {});

// Table locks taken in a fixed order, each behind its lock prompt, and released (in reverse)
// when the object ends. When a later lock is cancelled, or refused for a right the user lacks, the
// locks already held are released before the failure travels on.
class TableLocks {
 public:
  struct Entry {
    cairn::TCairnTable* table;  // open
    std::string prompt_name;    // the table's name in the prompt ("JVs", "GL Actual")
  };
  TableLocks(const std::vector<Entry>& tables, const RetryPrompt& prompt);
  ~TableLocks();
  TableLocks(const TableLocks&) = delete;
  TableLocks& operator=(const TableLocks&) = delete;

 private:
  void Release();
  std::vector<cairn::TCairnTable*> locked_;
};

// The control table a run opens exclusively for the numbers its documents draw (voucher numbers
// from `JVCtl`), and its name in the prompt ("JV": "Unable to open JV Control table
// exclusively.").
struct NumberSource {
  std::string control_table;
  std::string prompt_name;
};

// A document as a poster reads it again inside its transaction.
enum class DocumentState { kUnposted, kPosted, kGone };

// The state of a document read again into `read` (a pointer or optional of a record with its
// `posted` flag): gone when nothing was read.
template <class Read>
DocumentState StateOf(const Read& read) {
  if (!read) return DocumentState::kGone;
  return read->posted ? DocumentState::kPosted : DocumentState::kUnposted;
}

class DocumentPoster {
 public:
  virtual ~DocumentPoster() = default;
  // The tables one document's posting writes: the transaction covers exactly these and those of
  // TablesRead.
  virtual std::vector<std::string> TablesWritten() const = 0;
  // The tables the checks read besides those written (parties, items, accounts): the transaction
  // holds them for reading, so no other copy changes them while a document is checked and
  // written; the posting writes none of them.
  virtual std::vector<std::string> TablesRead() const { return {}; }
  // The tables a run locks, in their fixed order, with their names in the lock prompts.
  virtual std::vector<TableLocks::Entry> RunLocks() = 0;
  // The documents to post as they stand now, in the order they are posted.
  virtual std::vector<int32_t> Unposted() = 0;
  // The control table the run holds while it posts, when its documents draw numbers.
  virtual std::optional<NumberSource> Numbers() const { return std::nullopt; }
  // The run's control record of Numbers(), handed over once it is held and taken back (nullptr)
  // before it is let go.
  virtual void DrawNumbersFrom(ControlRecord* /*held*/) {}
  // Inside the document's transaction, under the run's locks: reads the document again.
  virtual DocumentState ReadAgain(int32_t document) = 0;
  // Writes the document's posting and marks it posted; raising rolls all of it back.
  virtual void Post(int32_t document) = 0;
  // The document's number as a report names it.
  virtual std::string DocumentNumber(int32_t document) = 0;
};

// What a run holds while it posts: the poster's control table opened exclusively (behind its
// Retry/Cancel prompt) and handed to the poster, then the poster's run locks in their order.
// A cancelled prompt, or a right the user lacks, lets the failure travel on with everything taken
// before given back; the object's end gives back all of it, the locks first.
class PostingHolds {
 public:
  PostingHolds(cairn::TCairnDatabase& database, DocumentPoster& poster, const RetryPrompt& prompt);
  ~PostingHolds();
  PostingHolds(const PostingHolds&) = delete;
  PostingHolds& operator=(const PostingHolds&) = delete;

  // The held control record (nullptr when the poster draws no numbers).
  ControlRecord* Numbers() { return numbers_.get(); }

 private:
  DocumentPoster& poster_;
  std::unique_ptr<ControlRecord> numbers_;
  std::optional<TableLocks> locks_;
};

// A document a run did not post, by its number, and why.
struct PostingFailure {
  std::string document;  // its number
  std::string message;
};

// Why a skipped document was not posted.
inline constexpr char kPostedMeanwhile[] = "posted meanwhile by another user";
inline constexpr char kDeletedMeanwhile[] = "deleted meanwhile by another user";
// Why a document whose row another copy holds (its entry window editing it) was not posted.
inline constexpr char kLockedByAnotherUser[] = "locked by another user";

struct PostingOutcome {
  int posted = 0;
  std::vector<PostingFailure> skipped;   // nothing left to do: posted or deleted meanwhile
  std::vector<PostingFailure> failures;  // still unposted: refused, locked, failed
  // The documents the run was given: posted, skipped and failed add up to them.
  int Counted() const { return posted + static_cast<int>(skipped.size() + failures.size()); }
};

// Posts the documents in order, each in its own transaction on `database` (see the file
// comment); `step` runs after each document. Refuses to start inside a running transaction.
PostingOutcome PostDocuments(cairn::TCairnDatabase& database, DocumentPoster& poster,
                             const std::vector<int32_t>& documents, const std::function<void()>& step = {});

// Posts every unposted document of `poster`'s kind: takes the run's holds (a cancelled prompt
// lets the failure travel on, with nothing written), chooses the documents under them, so one
// another copy posted before is not even attempted, and posts each in its own transaction.
PostingOutcome PostUnposted(cairn::TCairnDatabase& database, DocumentPoster& poster, const RetryPrompt& prompt,
                            const std::function<void()>& step = {});
// The same with a poster of class P made on `database`.
template <class P>
PostingOutcome PostUnposted(cairn::TCairnDatabase& database, const RetryPrompt& prompt,
                            const std::function<void()>& step = {}) {
  P poster(database);
  return PostUnposted(database, poster, prompt, step);
}
// How many documents a poster of class P finds unposted on `database`.
template <class P>
int CountUnposted(cairn::TCairnDatabase& database) {
  P poster(database);
  return static_cast<int>(poster.Unposted().size());
}

// How a run ended, as the dialog tells it: "<n> document(s) posted." and, per document skipped
// or failed, "<documents_word> <number> not posted: <reason>".
std::string DescribeOutcome(const PostingOutcome& outcome, std::string_view documents_word);

}  // namespace kestal
