// The document poster every module's posting fills in: the posting frame's DocumentPoster over a
// table of documents with a `Posted` flag, with what is the same for every kind written once.
//
// A poster states its kind as data (TablePosting: the document table with its key and number,
// the other tables it reads and writes, the tables one posting writes, the run's locks in their
// order and the control table its numbers come from), reaches its tables by name (Table), and says
// only two things in code: how it reads a document's row and lines (Read) and how it checks and
// writes the document it read (Write); on PosterOf, into and from a `Document` the frame keeps.
// Every table is opened with the poster, before any run; a document's transaction holds them all:
// those one posting writes, and the others for reading (TablesRead).
// The frame keeps the steps that must be the same for every kind:
//  - ReadAgain lets go of the range of every table the poster opened, so that what it reads is what
//    the engine has now, inside the document's transaction: not what a range still in force showed
//    before a rollback or before another copy's commit. It stands the document table on the
//    document's row, reads its `Posted` flag and its number, and has the poster read the rest.
//  - The document read stays read: Post writes that one and reads only a document not read yet
//    (refused as gone when there is none), and DocumentNumber names it without reading again.
//  - When Write fails every table the poster opened is left in browse mode, its pending edit
//    cancelled, so the rollback finds nothing half written in a component.
//  - Unposted lists the documents whose `Posted` flag is clear, in key order, and of those the ones
//    the kind chooses (a cheque with a number, a printed invoice).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/posting_run.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"

namespace kestal {

// A table a posting run locks, by its name, and its name in the lock prompt ("Item Balance").
struct RunLock {
  std::string table;
  std::string prompt_name;
};

// A company table a poster opens, on `index` when given.
struct PosterTable {
  std::string name;
  std::string index{};
};

// A kind of document as its poster states it.
struct TablePosting {
  std::string documents;                    // the document table ("APCheq"), on its primary index
  std::vector<PosterTable> tables;          // every other table the poster reads or writes
  std::string key_field;                    // the document table's key ("ChequeID")
  std::string number_field = {};            // the number a report names a document by ("ChequeNo";
                                            // empty where the poster's NumberOf names it)
  std::string noun;                         // "cheque": "The cheque no longer exists"
  std::vector<std::string> tables_written;  // one posting's transaction covers exactly these
  std::vector<RunLock> run_locks;           // tables the poster opened, in their lock order
  std::optional<NumberSource> numbers{};    // the control table the run holds, when documents draw numbers
  // Which of the unposted documents a run posts, from the document's row; all when empty.
  std::function<bool(cairn::TCairnTable& row)> chosen{};
};

class TablePoster : public DocumentPoster {
 public:
  ~TablePoster() override;

  std::vector<std::string> TablesWritten() const final { return posting_.tables_written; }
  // Every table the poster opened that one posting does not write.
  std::vector<std::string> TablesRead() const final;
  std::vector<TableLocks::Entry> RunLocks() final;
  // The keys of the unposted documents the kind chooses, in key order.
  std::vector<int32_t> Unposted() final;
  std::optional<NumberSource> Numbers() const final { return posting_.numbers; }
  DocumentState ReadAgain(int32_t document) final;
  // Refuses (PostingRefusal) before writing anything when a check fails; raising leaves every
  // table in browse mode, for the rollback.
  void Post(int32_t document) final;
  std::string DocumentNumber(int32_t document) final;

 protected:
  // Opens the tables of `posting` on `database`.
  TablePoster(cairn::TCairnDatabase& database, TablePosting posting);

  // The table `name` (on `index` when given) of the poster's kind, the document table included;
  // std::logic_error for one the kind does not state.
  cairn::TCairnTable& Table(std::string_view name, std::string_view index = {});
  cairn::TCairnDatabase& Database() { return database_; }
  // Stands the document table on the row of the document read and marks it posted; `also` sets
  // more of the row's fields in the same edit.
  void MarkPosted(const std::function<void(cairn::TCairnTable& row)>& also = {});

  // Reads the document from `row`, the document table standing on its row (its flag and number
  // are read already), and its lines, into the poster, which keeps it until the next Read.
  virtual void Read(int32_t document, cairn::TCairnTable& row) = 0;
  // Checks the document read last and writes its posting, marking it posted (MarkPosted).
  virtual void Write() = 0;
  // The document's number as a report names it: from its row, or from its key alone when the row
  // is gone (`row` nullptr). By default the number field, or "<key field> <key>".
  virtual std::string NumberOf(int32_t document, cairn::TCairnTable* row);

 private:
  struct OpenTable {
    PosterTable named;
    std::unique_ptr<cairn::TCairnTable> table;
  };
  struct ReadMark {
    int32_t document = 0;
    std::string number;
    bool posted = false;
  };
  // The document table first, then the kind's other tables, open on `database`.
  static std::vector<OpenTable> OpenTables(cairn::TCairnDatabase& database, const TablePosting& posting);
  // Reads the document through Read; false when its row is gone.
  bool ReadDocument(int32_t document);

  cairn::TCairnDatabase& database_;
  TablePosting posting_;
  std::vector<OpenTable> tables_;
  cairn::TCairnTable& documents_;
  std::optional<ReadMark> read_;  // the document read last
};

// The frame under a poster whose kind reads each document into a `Document` of its own (declared
// before the poster, defined beside its reading): the frame keeps the document read last and
// hands that one to the check and the write. Each read starts from a new, empty `Document`, so no
// part of the document read before is taken for this one. `Frame` is TablePoster or a frame on
// it (VoucherWritingPoster).
template <class Document, class Frame = TablePoster>
class PosterOf : public Frame {
 protected:
  using Frame::Frame;

  // Reads the document from `row`, the document table standing on its row, and its lines into
  // `document`.
  virtual void ReadInto(int32_t key, cairn::TCairnTable& row, Document& document) = 0;
  // Checks `document`, the one read last, and writes its posting, marking it posted (MarkPosted).
  virtual void WritePosting(const Document& document) = 0;

 private:
  void Read(int32_t key, cairn::TCairnTable& row) final {
    document_ = std::make_unique<Document>();
    ReadInto(key, row, *document_);
  }
  void Write() final { WritePosting(*document_); }

  std::unique_ptr<Document> document_;  // read last
};

}  // namespace kestal
