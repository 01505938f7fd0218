/*
 * Carries a document through posting over the tables its kind states, all opened by the
 * constructor. ReadDocument loads a document through the kind's Read and remembers its key, number
 * and flag in read_, which Post, MarkPosted and DocumentNumber then rely on. One document table
 * object serves every step, so each seek moves the row the others see.
 */
#include "app/kit/core/table_poster.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "app/kit/core/company_table.h"
#include "app/kit/core/posting_rows.h"

namespace kestal {

using platform::Variant;

std::vector<TablePoster::OpenTable> TablePoster::OpenTables(cairn::TCairnDatabase& database,
                                                            const TablePosting& posting) {
  std::vector<TablePoster::OpenTable> open;
  // The document table must come first: the constructor takes documents_ from the front.
  open.push_back({{posting.documents}, OpenCompanyTable(database, posting.documents)});
  for (const PosterTable& table : posting.tables) {
    open.push_back({table, OpenCompanyTable(database, table.name, table.index)});
  }
  return open;
}

// The parameter is moved away, so the tables are opened from the member posting_. This relies on
// the members being declared in this order.
TablePoster::TablePoster(cairn::TCairnDatabase& database, TablePosting posting)
    : database_(database),
      posting_(std::move(posting)),
      tables_(OpenTables(database, posting_)),
      documents_(*tables_.front().table) {}

TablePoster::~TablePoster() = default;

// Name and index must both match: a table stated with an index is not found by its name alone.
cairn::TCairnTable& TablePoster::Table(std::string_view name, std::string_view index) {
  for (OpenTable& open : tables_) {
    if (open.named.name == name && open.named.index == index) return *open.table;
  }
  throw std::logic_error("a poster reads only the tables its kind states, not " + std::string(name));
}

// A table opened on two indexes is named once, and one that is also written is left out.
std::vector<std::string> TablePoster::TablesRead() const {
  std::vector<std::string> read;
  for (const OpenTable& open : tables_) {
    const std::string& name = open.named.name;
    if (std::find(posting_.tables_written.begin(), posting_.tables_written.end(), name) ==
            posting_.tables_written.end() &&
        std::find(read.begin(), read.end(), name) == read.end()) {
      read.push_back(name);
    }
  }
  return read;
}

std::vector<TableLocks::Entry> TablePoster::RunLocks() {
  std::vector<TableLocks::Entry> locks;
  // Looked up without an index, so a table to lock must be stated without one too, or this raises.
  for (const RunLock& lock : posting_.run_locks) locks.push_back({&Table(lock.table), lock.prompt_name});
  return locks;
}

std::vector<int32_t> TablePoster::Unposted() {
  std::vector<int32_t> unposted = UnpostedDocuments(documents_, posting_.key_field);
  if (!posting_.chosen) return unposted;
  std::vector<int32_t> chosen;
  for (int32_t document : unposted) {
    // The seek puts the document table on the row that `chosen` examines; a document whose row has
    // gone since the listing is passed over.
    if (SeekKey(documents_, {Variant(document)}) && posting_.chosen(documents_)) chosen.push_back(document);
  }
  documents_.CancelRange();
  return chosen;
}

bool TablePoster::ReadDocument(int32_t document) {
  // Cleared first and set last, so when the row is gone or Read raises, no document counts as
  // read.
  read_.reset();
  if (!SeekKey(documents_, {Variant(document)})) return false;
  // Taken before Read, which is handed the document table and may move it.
  ReadMark mark{document, NumberOf(document, &documents_), BooleanIn(documents_.FieldByName("Posted"))};
  Read(document, documents_);
  read_ = std::move(mark);
  return true;
}

DocumentState TablePoster::ReadAgain(int32_t document) {
  for (OpenTable& open : tables_) open.table->CancelRange();
  if (!ReadDocument(document)) return DocumentState::kGone;
  return read_->posted ? DocumentState::kPosted : DocumentState::kUnposted;
}

void TablePoster::Post(int32_t document) {
  // The posted flag is not tested here; the caller goes by the state ReadAgain returned.
  if ((!read_ || read_->document != document) && !ReadDocument(document)) {
    throw PostingRefusal("The " + posting_.noun + " no longer exists");
  }
  try {
    Write();
  } catch (...) {
    for (OpenTable& open : tables_) CancelPendingEdit(*open.table);
    throw;
  }
}

void TablePoster::MarkPosted(const std::function<void(cairn::TCairnTable& row)>& also) {
  if (!read_) throw std::logic_error("a document is marked posted only once it is read");
  // Write may have moved the document table since the read, so the row is sought again before the
  // edit.
  SeekKey(documents_, {Variant(read_->document)});
  documents_.Edit();
  documents_.FieldByName("Posted").SetAsBoolean(true);
  if (also) also(documents_);
  documents_.Post();
}

std::string TablePoster::DocumentNumber(int32_t document) {
  if (read_ && read_->document == document) return read_->number;
  // A range still in force could hide the row, and the document would then be named by its key
  // alone.
  documents_.CancelRange();
  return NumberOf(document, SeekKey(documents_, {Variant(document)}) ? &documents_ : nullptr);
}

std::string TablePoster::NumberOf(int32_t document, cairn::TCairnTable* row) {
  // With key field "ChequeID" and document 17 this gives "ChequeID 17".
  if (row == nullptr) return posting_.key_field + " " + std::to_string(document);
  return row->FieldByName(posting_.number_field).AsString();
}

}  // namespace kestal
