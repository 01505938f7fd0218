/*
 * Fills a target document from a source document: it replaces the target's lines with copies of
 * the source's, copies the header fields both share, and keeps on the source a count of the
 * targets that have lines from it. DocumentTake::Take does this in one transaction and remembers
 * what the target held before its first success, and Cancel uses that to put the target back. Both
 * lock the source they must update before they change the target, and count the claims only after
 * the lines are written, because the count is read from those lines. A second source that another
 * user holds does not stop them: its count is tried again after the transaction, and a failure
 * there comes back as a warning text. TakeKind supplies the table and field names, so the steps
 * are the same for each kind of document.
 */
#include "app/kit/core/document_take.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "app/kit/core/company_table.h"
#include "app/kit/core/control_record.h"
#include "app/kit/core/filter_text.h"
#include "app/kit/core/scoped_transaction.h"
#include "engine/core/values/engine_error_codes.h"

namespace kestal {
namespace {

// A null key reads as 0, which the functions here treat as no document.
int32_t KeyIn(const platform::TField& field) { return field.IsNull() ? 0 : field.AsInteger(); }

// The reference leads into `values`, so it holds only while that list lives and is not changed. A
// missing name is a programming error and throws, unlike in Put, which adds it.
const platform::Variant& ValueOf(const FieldValues& values, const std::string& name) {
  for (const auto& [field, value] : values) {
    if (field == name) return value;
  }
  throw std::logic_error("the document has no field " + name);
}

void Put(FieldValues& values, const std::string& name, const platform::Variant& value) {
  for (auto& [field, held] : values) {
    if (field == name) {
      held = value;
      return;
    }
  }
  values.emplace_back(name, value);
}

// Used when a take or cancel fails. It accepts null because the failure may come before a table
// was opened, and it leaves alone a table whose changes are already posted.
void CancelIfEditing(platform::TDataSet* table) {
  if (table != nullptr && (table->State() == platform::dsEdit || table->State() == platform::dsInsert)) {
    table->Cancel();
  }
}

std::string Lower(std::string text) {
  // The parameter is unsigned because tolower is undefined for negative values, which a plain char
  // can have outside ASCII.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The source's record, locked for its claim; none when the source is gone.
std::unique_ptr<cairn::TCairnTable> LockedSource(cairn::TCairnDatabase& database, const TakeKind& kind,
                                                 int32_t source_id) {
  if (source_id <= 0) return nullptr;
  auto source = OpenCompanyTable(database, kind.source);
  if (!source->Locate(kind.source_key, platform::Variant(source_id), {})) return nullptr;
  source->Edit();
  return source;
}

// The other source a change also counts the claims of (the one the target names no longer), locked
// as LockedSource does; none when it is `held` (already in hand) or another user holds it, whose
// claim is then counted after the transaction (ClaimOrWarning).
std::unique_ptr<cairn::TCairnTable> OtherSourceIfFree(cairn::TCairnDatabase& database, const TakeKind& kind,
                                                      int32_t source_id, int32_t held) {
  // The record is already being edited through another table object, and it must not be locked or
  // counted twice.
  if (source_id == held) return nullptr;
  try {
    return LockedSource(database, kind, source_id);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The claim of a source locked above counted and posted; false when it is not locked.
bool PostClaim(cairn::TCairnDatabase& database, const TakeKind& kind, cairn::TCairnTable* source, int32_t source_id) {
  if (source == nullptr || source->State() != platform::dsEdit) return false;
  // The stored count stops at 32767: 40000 targets would be stored as 32767.
  source->FieldByName(kind.claim_field).SetAsInteger(std::min(TakeClaimCount(database, kind, source_id), 32767));
  source->Post();
  return true;
}

// The target's lines, ranged on its key.
std::unique_ptr<cairn::TCairnTable> TargetLines(cairn::TCairnDatabase& database, const TakeKind& kind,
                                                int32_t target_id) {
  auto lines = OpenCompanyTable(database, kind.target_lines);
  lines->SetRange({platform::Variant(target_id)}, {platform::Variant(target_id)});
  return lines;
}

}  // namespace

FieldValues StoredValues(const platform::TDataSet& record) {
  FieldValues values;
  for (const auto& field : record.Fields()) {
    // Calculated and lookup fields are left out, since these values are meant for a table's row,
    // which does not hold them.
    if (field->FieldKind() == platform::fkData && field->FieldNo() >= 1) {
      values.emplace_back(field->FieldName(), field->Value());
    }
  }
  return values;
}

DocumentTake::DocumentTake(cairn::TCairnDatabase& database, const TakeKind& kind, LineSnapshot& lines_before)
    : database_(database), kind_(kind), lines_before_(lines_before) {}

// `header` must contain the target's key and the source's key, or ValueOf throws before anything
// is touched. The source key found there is the one the target named until now.
DocumentTake::Taken DocumentTake::Take(const FieldValues& header, bool is_new, int32_t source_id) {
  unclaimed_ = 0;
  const int32_t target_id = ValueOf(header, kind_.target_key).AsInteger();
  const platform::Variant& named = ValueOf(header, kind_.source_key);
  const int32_t previous = named.IsNullOrEmpty() ? 0 : named.AsInteger();
  // Works on a copy, so the caller's header is unchanged when the take fails.
  Taken taken{header, {}};
  FieldValues before;
  bool previous_counted = false;
  {
    ScopedTransaction transaction(database_, kind_.Tables());
    auto source = OpenCompanyTable(database_, kind_.source);
    if (!source->Locate(kind_.source_key, platform::Variant(source_id), {})) {
      throw std::runtime_error(kind_.what + " not found");
    }
    try {
      source->Edit();  // the claim's record lock, before anything of the target changes
    } catch (const std::exception&) {
      throw std::runtime_error(kind_.what + " '" + source->FieldByName(kind_.source_number).AsString() +
                               "' cannot be updated at this time...\rIt is currently being updated by another "
                               "user. Please try again later.\rPress Esc to undo");
    }
    // Null when the target named this same source, named none, or named one that cannot be locked
    // now. The take goes on in each case.
    std::unique_ptr<cairn::TCairnTable> left = OtherSourceIfFree(database_, kind_, previous, source_id);
    std::unique_ptr<cairn::TCairnTable> lines, rows;
    try {
      lines = TargetLines(database_, kind_, target_id);
      // The old lines must be noted before the loop below deletes them, or Cancel would have
      // nothing to restore.
      lines_before_.Take(*lines);
      // The range holds only this target's lines, so deleting the first one until none is left
      // empties the target and no other document.
      while (!lines->IsEmpty()) {
        lines->First();
        lines->Delete();
      }
      auto source_lines = OpenCompanyTable(database_, kind_.source_lines);
      source_lines->SetRange({platform::Variant(source_id)}, {platform::Variant(source_id)});
      for (source_lines->First(); !source_lines->Eof(); source_lines->Next()) {
        lines->Append();
        lines->FieldByName(kind_.target_key).SetAsInteger(target_id);
        // The line field is copied as it is, so the target's lines keep the source's numbering.
        // The kind's own function then fills in the rest before the line is posted.
        lines->FieldByName(kind_.line_field).SetValue(source_lines->FieldByName(kind_.line_field).Value());
        lines->FieldByName(kind_.source_key).SetAsInteger(source_id);
        kind_.line(*source_lines, *lines);
        lines->Post();
      }
      for (const std::string& field : kind_.header_fields) Put(taken.header, field, source->FieldByName(field).Value());
      Put(taken.header, kind_.source_key, platform::Variant(source_id));

      rows = OpenCompanyTable(database_, kind_.target);
      if (is_new) {
        rows->Append();
        for (const auto& [field, value] : taken.header) rows->FieldByName(field).SetValue(value);
        try {
          rows->Post();
        } catch (const std::exception& error) {
          // A key already in use gets an exception type of its own, so a caller can tell it from
          // other failures. The rest pass through unchanged.
          if (IsEngineError(error, cairn::CAIRN_KEYVIOL)) throw TargetKeyTaken("Key already exists");
          throw;
        }
      } else {
        if (!rows->Locate(kind_.target_key, platform::Variant(target_id), {})) {
          throw std::runtime_error(kind_.target_what + " not found");
        }
        rows->Edit();
        // For an existing target only the shared fields and the source key are written; other
        // values in `header` are not stored here. `before` holds the old values for Cancel and
        // also serves as the list of fields to write.
        for (const std::string& field : kind_.header_fields)
          before.emplace_back(field, rows->FieldByName(field).Value());
        before.emplace_back(kind_.source_key, rows->FieldByName(kind_.source_key).Value());
        for (const auto& [field, value] : before) rows->FieldByName(field).SetValue(ValueOf(taken.header, field));
        rows->Post();
      }
      PostClaim(database_, kind_, source.get(), source_id);
      // The target's lines now name the new source. If the only target moves from source 7 to 9,
      // the count of 7 falls to 0 and that of 9 includes it.
      previous_counted = PostClaim(database_, kind_, left.get(), previous);
      transaction.Commit();
    } catch (...) {
      // Pending edits are dropped while the tables are still open and before the transaction goes
      // out of scope without a commit.
      for (cairn::TCairnTable* table : {source.get(), left.get(), lines.get(), rows.get()}) CancelIfEditing(table);
      throw;
    }
  }
  // Only the first successful take is remembered. After takes from 5 and then 8, the header fields
  // kept are those from before 5, and a target added by the first take still counts as new. This
  // comes after the commit, so a failed take changes none of it.
  if (!stored_) {
    stored_ = true;
    stored_new_ = is_new;
    fields_before_ = std::move(before);
  }
  target_id_ = target_id;
  current_source_ = source_id;
  // Runs after the transaction's scope has closed, and only when the earlier source could not be
  // counted inside it.
  if (previous > 0 && previous != source_id && !previous_counted) taken.warning = ClaimOrWarning(previous, false);
  return taken;
}

std::string DocumentTake::Cancel(int32_t shown_source) {
  unclaimed_ = 0;
  if (!stored_) return {};
  const int32_t current = current_source_;
  bool current_counted = false;
  const LineSnapshot copy = lines_before_;  // put back again when the cancel fails
  {
    ScopedTransaction transaction(database_, kind_.Tables());
    std::unique_ptr<cairn::TCairnTable> shown;
    try {
      // This source must be free, or the cancel stops before changing anything. The one the target
      // names now may be held by another user and is then counted later. A key of 0 or a source
      // that is gone gives null, and there is nothing to count.
      shown = LockedSource(database_, kind_, shown_source);
    } catch (const std::exception&) {
      throw std::runtime_error(TakeNotReset(database_, kind_, shown_source, true));
    }
    std::unique_ptr<cairn::TCairnTable> now = OtherSourceIfFree(database_, kind_, current, shown_source);
    std::unique_ptr<cairn::TCairnTable> lines, rows;
    try {
      lines = TargetLines(database_, kind_, target_id_);
      lines_before_.Restore(*lines, kind_.line_field);
      rows = OpenCompanyTable(database_, kind_.target);
      // A target row that is no longer there is not an error; the lines and the claims are still
      // put right.
      if (rows->Locate(kind_.target_key, platform::Variant(target_id_), {})) {
        // A row that the first take added is removed. An existing one gets back only the fields
        // the take wrote.
        if (stored_new_) {
          rows->Delete();
        } else {
          rows->Edit();
          for (const auto& [field, value] : fields_before_) rows->FieldByName(field).SetValue(value);
          rows->Post();
        }
      }
      // Must follow the restored lines, for the counts are read from them.
      PostClaim(database_, kind_, shown.get(), shown_source);
      current_counted = PostClaim(database_, kind_, now.get(), current);
      transaction.Commit();
    } catch (...) {
      for (cairn::TCairnTable* table : {shown.get(), now.get(), lines.get(), rows.get()}) CancelIfEditing(table);
      lines_before_ = copy;
      throw;
    }
  }
  // Cleared only after the commit, so a failed cancel can be tried again. After a successful one,
  // another Cancel does nothing until the next take.
  stored_ = false;
  fields_before_.clear();
  if (current > 0 && current != shown_source && !current_counted) return ClaimOrWarning(current, false);
  return {};
}

// Turns a failed count into a warning, because the document itself is already stored by then. The
// source's key stays in unclaimed_ until the next Take or Cancel resets it. A source that no
// longer exists gives no warning.
std::string DocumentTake::ClaimOrWarning(int32_t source_id, bool original) {
  try {
    CountTakeClaim(database_, kind_, source_id);
    return {};
  } catch (const std::exception&) {
    unclaimed_ = source_id;
    return TakeNotReset(database_, kind_, source_id, original);
  }
}

int32_t TakeClaimCount(cairn::TCairnDatabase& database, const TakeKind& kind, int32_t source_id) {
  auto lines = CompanyTableOn(database, kind.target_lines);
  lines->SetFilterText(FilterTerm(kind.source_key, platform::Variant(source_id)));
  lines->SetFiltered(true);
  lines->Open();
  int32_t targets = 0;
  int32_t last = 0;
  // The lines come in target order: a target is counted at its first line.
  for (lines->First(); !lines->Eof(); lines->Next()) {
    const int32_t target = KeyIn(lines->FieldByName(kind.target_key));
    // Lines of targets 12, 12 and 15 count as 2. Testing for zero makes the first line count even
    // when its key is 0, the starting value of `last`.
    if (targets == 0 || target != last) ++targets;
    last = target;
  }
  lines->Close();
  return targets;
}

bool CountTakeClaim(cairn::TCairnDatabase& database, const TakeKind& kind, int32_t source_id) {
  if (source_id <= 0) return false;
  auto source = OpenCompanyTable(database, kind.source);
  if (!source->Locate(kind.source_key, platform::Variant(source_id), {})) return false;
  // The record is locked before the lines are counted, so that another user cannot store a count
  // for this source in between. If the lock fails, the exception goes to the caller with nothing
  // to undo.
  source->Edit();
  try {
    const int32_t count = std::min<int32_t>(TakeClaimCount(database, kind, source_id), 32767);
    // An unchanged count is not written, and Cancel releases the lock. A null claim equals 0 here
    // and stays null when there are no targets.
    if (KeyIn(source->FieldByName(kind.claim_field)) != count) {
      source->FieldByName(kind.claim_field).SetAsInteger(count);
      source->Post();
    } else {
      source->Cancel();
    }
  } catch (...) {
    CancelIfEditing(source.get());
    throw;
  }
  // This function has no commit of its own, so it asks for the posted count to be written out at
  // once.
  source->FlushBuffers();
  return true;
}

// Only words the message and changes nothing. With `original` set, the kind's text goes to lower
// case after "Original", as it no longer begins the sentence.
std::string TakeNotReset(cairn::TCairnDatabase& database, const TakeKind& kind, int32_t source_id, bool original) {
  std::string number = std::to_string(source_id);
  try {
    auto source = OpenCompanyTable(database, kind.source);
    if (source->Locate(kind.source_key, platform::Variant(source_id), {})) {
      number = source->FieldByName(kind.source_number).AsString();
    }
  } catch (const std::exception&) {
    // The key stands for the number that cannot be read.
  }
  return (original ? "Original " + Lower(kind.what) : kind.what) + " '" + number + "'" +
         " cannot be reset at this time...\rIt is currently being updated by another user. Please try again later";
}

}  // namespace kestal
