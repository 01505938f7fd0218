/*
 * Guards and carries out record deletion. CheckReferences asks FirstReference, which opens each
 * referring table and stops at the first row holding the key, and its reason becomes the raised
 * text. DeleteWithDependents does not consult the references itself: the caller passes them in
 * through the checks callback, which runs while the record is in edit mode and before any row is
 * removed. A failure inside is kept until the transaction's scope has ended, then raised again.
 */
#include "app/kit/core/record_references.h"

#include <exception>
#include <memory>
#include <stdexcept>

#include "app/kit/core/company_table.h"
#include "app/kit/core/filter_text.h"
#include "app/kit/core/scoped_transaction.h"
#include "app/schema/company_schema.h"

namespace kestal {

namespace {

// Does nothing in browse mode, so the failure path may call it whether the edit was never taken,
// is still open or has already been cancelled.
void CancelEdit(cairn::TCairnTable& table) {
  if (table.State() == platform::dsEdit || table.State() == platform::dsInsert) table.Cancel();
}

// The company table's index whose first field is `field`, or nullptr (a table outside the schema).
const IndexSchema* IndexLeadingWith(std::string_view table, std::string_view field) {
  const TableSchema* schema = FindCompanyTable(table);
  if (schema == nullptr) return nullptr;
  for (const IndexSchema& index : schema->indexes) {
    // Only the leading field matters, so a compound index such as DocID;Seq serves a search by
    // DocID.
    if (index.FieldNames().front() == field) return &index;
  }
  return nullptr;
}

// Whether a row of the reference's table names `key` in `field` (and counts).
bool Names(cairn::TCairnDatabase& database, const RecordReference& reference, const std::string& field,
           const platform::Variant& key) {
  auto rows = CompanyTableOn(database, reference.table);
  rows->SetReadOnly(true);
  if (const IndexSchema* index = IndexLeadingWith(reference.table, field)) {
    rows->SetIndexName(index->name);
    rows->Open();
    rows->SetRange({key}, {key});
  } else {
    // Without a suitable index the rows are found by a filter instead, which gives the same
    // answer.
    rows->SetFilterText(FilterTerm(field, key));
    rows->SetFiltered(true);
    rows->Open();
  }
  for (rows->First(); !rows->Eof(); rows->Next()) {
    if (reference.unless_true.empty()) return true;
    const platform::TField& flag = rows->FieldByName(reference.unless_true);
    // A null flag counts as not true, so such a row still keeps the record from being deleted.
    if (flag.IsNull() || !flag.AsBoolean()) return true;
  }
  return false;
}

}  // namespace

std::string FirstReference(cairn::TCairnDatabase& database, const std::vector<RecordReference>& references,
                           const platform::Variant& key) {
  for (const RecordReference& reference : references) {
    for (const std::string& field : reference.fields.names) {
      if (Names(database, reference, field, key)) return reference.reason;
    }
  }
  return {};
}

std::string DeleteRefusal(std::string_view name, std::string_view reason, std::string_view kind) {
  std::string text = "Unable to delete ";
  if (!kind.empty()) text += std::string(kind) + " ";
  return text + "'" + std::string(name) + "'...\r" + std::string(reason);
}

void CheckReferences(cairn::TCairnDatabase& database, const std::vector<RecordReference>& references,
                     const platform::Variant& key, std::string_view name, std::string_view kind) {
  const std::string reason = FirstReference(database, references, key);
  if (!reason.empty()) throw std::runtime_error(DeleteRefusal(name, reason, kind));
}

void DeleteWithDependents(cairn::TCairnDatabase& database, cairn::TCairnTable& record,
                          const std::vector<DependentRows>& dependents, const std::function<void()>& checks) {
  std::vector<std::string> tables = {record.TableName()};
  for (const DependentRows& rows : dependents) tables.push_back(rows.table);
  // Kept outside the block so that the transaction object is destroyed, undoing uncommitted
  // writes, before the record is refreshed and the failure raised again.
  std::exception_ptr failure;
  {
    ScopedTransaction transaction(database, tables);
    try {
      record.Edit();
      if (checks) checks();
      // A check may have ended the edit (reading the row under a lock of its own): take it again.
      if (record.State() != platform::dsEdit) record.Edit();
      for (const DependentRows& rows : dependents) {
        const platform::Variant key = record.FieldByName(rows.key_field).Value();
        // A record with no value in the key field has no dependents to look for in that table.
        if (key.IsNullOrEmpty()) continue;
        auto table = CompanyTableOn(database, rows.table);
        table->SetIndexFieldNames(rows.key_field);
        table->Open();
        table->SetRange({key}, {key});
        // Each delete takes its row out of the range, so the loop returns to the first row until
        // none is left and never steps forward.
        while (!table->IsEmpty()) {
          table->First();
          table->Delete();
        }
      }
      // The edit lasts until the dependent rows are gone, and has to end before the record itself
      // can be deleted.
      record.Cancel();
      record.Delete();
      transaction.Commit();
    } catch (...) {
      CancelEdit(record);
      failure = std::current_exception();
    }
  }
  if (failure) {
    // The rollback put the record back where the component may have let it go.
    try {
      record.Refresh();
    } catch (const std::exception&) {
      // The failure that ended the delete is the one to report.
    }
    std::rethrow_exception(failure);
  }
  record.FlushBuffers();
}

}  // namespace kestal
