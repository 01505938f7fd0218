// Altering a table's structure. Two ways, chosen by what changes:
//  - only names, descriptions, user versions and header texts: the descriptors and the header are
//    written again, the records and indexes stay;
//  - anything else (a field's storage, the fields, the indexes, the page or block size, the locale,
//    the full-text parameters): the table is written anew under a temporary name, every value
//    carried to its field's new type, and put in the old one's place as OptimizeTable does.
// Nothing is lost without someone agreeing: each value or record that cannot be carried asks the
// data-lost hook, and without a hook the alteration stops and the table stays as it was.
#include <algorithm>

#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/field_conversion.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/tables/table_definition_check.h"

namespace cairn {

namespace {

// The storage of a field: what its stored bytes and checks are made of (names and descriptions
// are not part of it).
bool SameStorage(const FieldDescriptor& a, const FieldDescriptor& b) {
  return a.Type() == b.Type() && a.Subtype() == b.Subtype() && a.FieldSize() == b.FieldSize() &&
         a.PhysicalDecimals() == b.PhysicalDecimals() && a.Required() == b.Required() && a.CharCase() == b.CharCase() &&
         a.BlobCompression() == b.BlobCompression() && UpperCaseName(a.Default()) == UpperCaseName(b.Default()) &&
         UpperCaseName(a.Minimum()) == UpperCaseName(b.Minimum()) &&
         UpperCaseName(a.Maximum()) == UpperCaseName(b.Maximum());
}

// Two index definitions build the same tree.
bool SameIndex(const IndexDescriptor& a, const IndexDescriptor& b) {
  if (a.KeyLength() != b.KeyLength() || a.ListedFieldCount() != b.ListedFieldCount() ||
      a.CaseInsensitive() != b.CaseInsensitive() || a.Unique() != b.Unique() ||
      a.NoKeyStatistics() != b.NoKeyStatistics()) {
    return false;
  }
  for (int32_t i = 0; i < a.ListedFieldCount(); ++i) {
    if (a.FieldNumber(i) != b.FieldNumber(i) || a.FieldDescending(i) != b.FieldDescending(i)) return false;
  }
  return true;
}

// The data-lost hook's answers over one alteration.
struct LossAnswers {
  bool stop_asking = false;
  bool go_on = true;
};

}  // namespace

bool LocalCursor::AlterTable(AlterTableRequest request) {
  CommitFirst();
  if (active_) RaiseError(CAIRN_TABLEOPEN);
  if (!options_.exclusive) RaiseError(CAIRN_NEEDEXCLACCESS);
  if (options_.read_only) RaiseError(CAIRN_OSEACCES);
  TableDefinition& definition = request.definition;
  // Positions for the fields, and the table's field numbers they continue.
  std::vector<int16_t> continued;
  for (size_t i = 0; i < definition.Fields.size(); ++i) {
    continued.push_back(definition.Fields[i].Number());
    definition.Fields[i].SetNumber(static_cast<int16_t>(i + 1));
  }
  const auto position_of = [&](int16_t number) -> int16_t {
    const auto at = std::find(continued.begin(), continued.end(), number);
    return at == continued.end() ? int16_t{0} : static_cast<int16_t>(at - continued.begin() + 1);
  };
  const auto renumber = [&](IndexDescriptor& index) {
    for (int32_t i = 0; i < index.ListedFieldCount(); ++i) {
      const int16_t number = index.FieldNumber(i);
      // An unknown number stays as it is, for the checks to refuse.
      if (number > 0 && position_of(number) > 0) index.SetFieldNumber(i, position_of(number));
    }
  };
  if (definition.Primary) renumber(*definition.Primary);
  for (IndexDescriptor& index : definition.Secondaries) renumber(index);
  if (definition.TextIndexParams) renumber(*definition.TextIndexParams);
  definition.Header.index_page_size = RoundUpTo8(definition.Header.index_page_size);
  definition.Header.blob_block_size = RoundUpTo8(definition.Header.blob_block_size);
  ValidateTableDefinition(definition, {.engine = Engine(), .database = GetDatabaseName(), .table = GetTableName()});
  if (definition.Encrypted) RaiseError(CAIRN_NOTSUFFTABLERIGHTS);

  Open();
  bool rewrite = false;
  try {
    TDataFile& data = table_->DataFile();
    TIndexFile& index_file = table_->IndexFile();
    if (data.IsEncrypted()) RaiseError(CAIRN_NOTSUFFTABLERIGHTS);
    if (definition.Header.last_auto_inc == -1) definition.Header.last_auto_inc = data.GetLastAutoInc();
    rewrite = definition.Header.index_page_size != data.GetIndexPageSize() ||
              definition.Header.blob_block_size != data.GetBlobBlockSize() ||
              definition.Header.locale_id != data.GetLocaleID() || definition.Fields.size() != fields_.size();
    for (size_t i = 0; i < definition.Fields.size() && !rewrite; ++i) {
      rewrite = continued[i] != fields_[i].Number() || !SameStorage(definition.Fields[i], fields_[i]);
    }
    const IndexDescriptor primary = definition.Primary.value_or(MakeDefaultPrimaryDescriptor());
    rewrite = rewrite || static_cast<int32_t>(definition.Secondaries.size()) != index_file.GetIndexCount() ||
              !SameIndex(primary, index_file.GetIndexDescriptor(0)) ||
              !SameIndex(definition.TextIndexParams.value_or(IndexDescriptor()),
                         index_file.GetIndexDescriptor(kFullTextIndex));
    for (size_t i = 0; i < definition.Secondaries.size() && !rewrite; ++i) {
      rewrite = !SameIndex(definition.Secondaries[i], index_file.GetIndexDescriptor(static_cast<int32_t>(i) + 1));
    }
    const TextIndexOptions& text = request.text;
    rewrite = rewrite || text.stop_words != nullptr || text.space_chars.any() || text.include_chars.any();
    if (!rewrite) {
      // Names, descriptions and header texts only.
      data.SetFieldDescriptors(definition.Fields);
      index_file.UpdateIndexDescriptor(0, primary);
      for (size_t i = 0; i < definition.Secondaries.size(); ++i) {
        index_file.UpdateIndexDescriptor(static_cast<int32_t>(i) + 1, definition.Secondaries[i]);
      }
      table_->SetHeaderInfo(definition.Header, false, {});
      table_->FlushBuffers({.headers = {.data = true, .index = true}});
      Close();
      return true;
    }
  } catch (...) {
    Close();
    throw;
  }
  std::vector<int16_t> old_to_new;
  for (const FieldDescriptor& field : fields_) old_to_new.push_back(position_of(field.Number()));
  return RewriteTable(definition, old_to_new, request.text, request.no_backup);
}

bool LocalCursor::CarryValue(const FieldDescriptor& from, std::span<uint8_t> record, LocalCursor& target,
                             const FieldDescriptor& to, std::span<uint8_t> copy) {
  const int16_t number = from.Number();
  if (GetFieldData(number, record)) {
    target.SetFieldData(to.Number(), copy, nullptr);
    return true;
  }
  if (from.Type() == kFieldTypeBlob || to.Type() == kFieldTypeBlob) {
    if (from.Type() != to.Type()) {
      target.SetFieldData(to.Number(), copy, nullptr);
      return false;
    }
    const int32_t size = OpenBlob(number, record, {.mode = BlobOpenMode::kRead});
    std::vector<uint8_t> value(static_cast<size_t>(size));
    WithRelease([&] { GetBlob(number, record, 0, value); }, [&] { FreeBlob(number, record); });
    target.SetFieldData(to.Number(), copy, nullptr);
    target.OpenBlob(to.Number(), copy, {.mode = BlobOpenMode::kReadWrite});
    target.PutBlob(to.Number(), copy, 0, value);
    return true;
  }
  std::vector<uint8_t> value(kValueBufferSize, 0);
  GetFieldData(number, record, value);
  const bool converted = ConvertFieldData(from.Type(), from.FieldSize(), from.PhysicalDecimals(), value,
                                          to.PhysicalDecimals(), to.FieldSize(), to.Type());
  // A text longer than its new field would be cut: that is a value lost too.
  const bool fits = to.Type() != kFieldTypeString ||
                    strnlen(reinterpret_cast<const char*>(value.data()), value.size()) < to.FieldSize();
  if (!converted || !fits) {
    target.SetFieldData(to.Number(), copy, nullptr);
    return false;
  }
  target.SetFieldData(to.Number(), copy, value.data());
  return true;
}

bool LocalCursor::RewriteTable(const TableDefinition& definition, const std::vector<int16_t>& old_to_new,
                               const TextIndexOptions& text, bool no_backup) {
  std::string temporary;
  LossAnswers answers;
  // Whether a loss may be taken; without a hook nobody agreed to it.
  const auto lose = [&](TDataLossCause cause, std::string_view context) {
    if (!HasDataLostHook()) return false;
    if (!answers.stop_asking) {
      answers.go_on = true;
      DoDataLost(cause, context, answers.stop_asking, answers.go_on);
    }
    return answers.go_on;
  };
  try {
    SetIndexByNumber(kPhysicalOrder);
    temporary = database_.TableNameOf(database_.CreateTempTableName(), true);
    std::unique_ptr<LocalCursor> rebuilt = CreateCopyTarget(database_, temporary, definition, &text);
    rebuilt->SetFlags({.NoTriggers = true, .KeepRecordIDs = true});
    TDataFile& data = table_->DataFile();
    const int32_t total = data.GetBufferCount();
    int32_t last = 0;
    bool stopped = false;
    std::vector<uint8_t> copy(static_cast<size_t>(rebuilt->GetRecordSize()));
    for (int32_t n = 1; n <= total && !stopped; ++n) {
      std::vector<uint8_t> record(ReadRecord(n).begin(), ReadRecord(n).end());
      ReportProgress(n, total, last);
      if (record[record_layout::kStatus] == record_layout::kDeleted) continue;
      bytes::PutI32(record, record_layout::kLink, n);
      rebuilt->InitRecord(copy);
      for (size_t f = 0; f < fields_.size() && !stopped; ++f) {
        const FieldDescriptor& from = fields_[f];
        if (old_to_new[f] == 0) {
          stopped = !lose(TDataLossCause::dlFieldDeletion, from.Name());
          continue;
        }
        const FieldDescriptor& to = rebuilt->GetFieldDescriptor(old_to_new[f]);
        if (!CarryValue(from, record, *rebuilt, to, copy))
          stopped = !lose(TDataLossCause::dlFieldConversion, from.Name());
      }
      if (stopped) break;
      bytes::PutI32(copy, record_layout::kRecordID, bytes::GetI32(record, record_layout::kRecordID));
      try {
        rebuilt->AppendRecord(copy, {.resync = false, .keep_auto_inc = true});
      } catch (const ECairnEngineError& error) {
        rebuilt->FreeAllBlobs(BlobsToFree::kAll);
        const uint16_t code = error.Code();
        if (code == CAIRN_KEYVIOL) {
          stopped = !lose(TDataLossCause::dlKeyViolation, error.Context().Index);
        } else if (code == CAIRN_MINVALERR || code == CAIRN_MAXVALERR || code == CAIRN_REQDERR) {
          stopped = !lose(TDataLossCause::dlValidityCheckFail, error.Context().Field);
        } else {
          stopped = !lose(TDataLossCause::dlUnknown, {});
        }
      }
      rebuilt->FreeAllBlobs(BlobsToFree::kAll);
    }
    if (stopped) {
      rebuilt->Close();
      Close();
      database_.DeleteTable(temporary);
      return false;
    }
    CopyHeaderCounters(*rebuilt, definition.Header.last_auto_inc);
    FinishRebuild(*rebuilt, temporary, no_backup, last);
  } catch (...) {
    Close();
    DropRebuilt(temporary);
    throw;
  }
  return true;
}

}  // namespace cairn
