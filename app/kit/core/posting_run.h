// The posting of documents, one engine transaction each, without windows.
//
// Every module posts its documents (vouchers, invoices, payments, cheques, receipts,
// adjustments, shipments) through this frame, so that what must stay true is written once:
//
//  - A document is posted wholly or not at all. Its posting runs in one engine transaction
//    restricted to the tables the posting writes; a failure rolls it back, is reported by the
//    document's number, and the run goes on with the next document. A process killed in the
//    middle leaves the transaction uncommitted, and the next writer plays it back.
//  - A document is posted exactly once, also when two copies of the program post at the same
//    time. The caller holds the table locks of the tables it writes for the whole run (taken in
//    the dialog's fixed order behind their Retry/Cancel prompts, TableLocks below), and the
//    poster re-reads the document's posted flag inside the document's transaction, under those
//    locks: a document the other copy posted since the list was made is skipped, not posted
//    again.
//
// The module says only what differs: which tables one posting writes, how to re-read a
// document's posted flag, how to post it, and how its number reads in a report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
// again, Cancel lets the failure travel on.
void RetryWhileAsked(const std::function<void()>& attempt, const std::string& message, const RetryPrompt& prompt);

// Table locks taken in a fixed order, each behind its lock prompt, and released (in reverse)
// when the object ends. When a later lock is cancelled the locks already held are released
// before the failure travels on.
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

class DocumentPoster {
 public:
  virtual ~DocumentPoster() = default;
  // The tables one document's posting writes: the transaction covers exactly these.
  virtual std::vector<std::string> TablesWritten() const = 0;
  // Inside the document's transaction, under the run's locks: re-reads the document and answers
  // whether it is still to be posted (false: posted meanwhile, or gone).
  virtual bool StillUnposted(int32_t document) = 0;
  // Writes the document's posting and marks it posted; raising rolls all of it back.
  virtual void Post(int32_t document) = 0;
  // The document's number as a report names it.
  virtual std::string DocumentNumber(int32_t document) = 0;
};

struct PostingFailure {
  std::string document;  // its number
  std::string message;
};

struct PostingOutcome {
  int posted = 0;
  int skipped = 0;  // posted meanwhile by another copy
  std::vector<PostingFailure> failures;
};

// Posts the documents in order, each in its own transaction on `database` (see the file
// comment); `step` runs after each document. Refuses to start inside a running transaction.
PostingOutcome PostDocuments(cairn::TCairnDatabase& database, DocumentPoster& poster,
                             const std::vector<int32_t>& documents, const std::function<void()>& step = {});

// How a run ended, as the dialog tells it: "<n> document(s) posted." and, per failure, the
// document's number and its reason.
std::string DescribeOutcome(const PostingOutcome& outcome, std::string_view documents_word);

}  // namespace kestal
