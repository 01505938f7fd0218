// StatementRows: the rows a statement's detail line owns in one table (its account ranges in
// `FStmtLAc`, or its links to total lines in `FStmtLTo`), as the designer shows and changes them.
//
// Two views of the table: the one shown, ranged to the current line (StmtID, Seq), and one over
// the whole statement, which the snapshot, the deletes of a line's rows and the restore read and
// write. Rows are written as they are typed. Before the first change of the table the designer
// takes a snapshot of every row of the statement (the fields `kept` only: a link's entry number
// is left out, so a restored link gets a new one); Cancel puts the snapshot back: every row of
// the statement goes, the snapshot's rows are appended again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/dataset_events.h"
#include "app/kit/core/field_formats.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/variant.h"

namespace kestal {

class StatementRows {
 public:
  // The company table `table_name` presented by `fields` (may be null), shown in the order of the
  // index `index_name` whose leading fields are StmtID and Seq; the snapshot keeps `kept`.
  StatementRows(ApplicationContext& context, ReadTables& read, std::string table_name, const FieldList* fields,
                std::string index_name, std::vector<std::string> kept);
  StatementRows(const StatementRows&) = delete;
  StatementRows& operator=(const StatementRows&) = delete;

  cairn::TCairnTable& Table() const { return *shown_; }
  platform::TDataSource& Source() { return source_; }
  DataSetEvents& Events() { return *events_; }

  // Shows the rows of the line (StmtID, Seq), read afresh; a line without a Seq shows none.
  void ShowLine(int32_t stmt_id, const platform::Variant& seq);
  // Shows the rows again (after writes through the other view).
  void Reshow();
  bool Editing() const;
  // Ends an edit: stored when something was typed, else dropped.
  void EndEdit();
  void CancelEdit();

  // Whether another row of the statement holds `seq` and `value` in `field` (the row being
  // edited, unchanged in that field, does not count).
  bool Duplicate(int32_t stmt_id, int32_t seq, const std::string& field, const platform::Variant& value);

  // Whether the line (StmtID, Seq) owns any row.
  bool LineHasRows(int32_t stmt_id, const platform::Variant& seq);

  // The snapshot of the statement's rows, taken once.
  void TakeSnapshot(int32_t stmt_id);
  bool SnapshotTaken() const { return taken_; }
  // Puts the snapshot back (nothing when none was taken).
  void PutBack();
  // Deletes the statement's rows whose `field` holds `value`.
  void DeleteWhere(int32_t stmt_id, const std::string& field, const platform::Variant& value);

 private:
  void RangeWhole(int32_t stmt_id);

  ApplicationContext& context_;
  // Declared in the order they are made: the events and the source end before the tables.
  std::unique_ptr<cairn::TCairnTable> shown_, whole_;
  platform::TDataSource source_;
  std::unique_ptr<DataSetEvents> events_;
  std::vector<std::string> kept_;
  bool taken_ = false;
  int32_t snapshot_stmt_ = 0;
  std::vector<std::vector<platform::Variant>> snapshot_;
  int32_t shown_stmt_ = 0;
  platform::Variant shown_seq_;
};

}  // namespace kestal
