/*
 * Turns a report definition into records. One reader opens the master source and, for a report
 * with a sub-detail, a second opens the line table. For each master row, the link values become a
 * range on the line table, and the lines inside it are read, sorted and stored in the master's
 * record. A record's values hold the stored fields first and the calculated ones after them, and
 * both the link and the line order are turned into positions in that list before any row is read.
 */
#include "app/kit/core/report_source.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/core/field_formats.h"
#include "engine/components/cairn_query.h"
#include "engine/components/cairn_table.h"
#include "platform/locale/cp1252.h"

namespace kestal {

namespace {

// Null is settled before the type is looked at, so a money field without a value gives Null and is
// never asked for an amount.
platform::Variant RecordValue(const platform::TField& field) {
  if (field.IsNull()) return platform::Variant::Null();
  const platform::TFieldType type = field.DataType();
  if (type == platform::ftCurrency || type == platform::ftBCD)
    return platform::Variant::FromCurrency(field.AsCurrency());
  return field.Value();
}

// One source open on the company, reading its records.
class SourceReader {
 public:
  SourceReader(ApplicationContext& context, ReadTables& read, const RecordSource& source)
      : source_(source), names_(source.ValueNames()) {
    if (!source.sql.empty()) {
      query_ = std::make_unique<cairn::TCairnQuery>();
      query_->SetSessionName(context.Session().SessionName());
      query_->SetDatabaseName(context.Database().DatabaseName());
      query_->SetSQL(source.sql);
      for (const auto& [name, value] : source.parameters) query_->ParamByName(name).SetValue(value);
      query_->Open();
    } else {
      table_ = &read.Get(source.table, source.index);
    }
    // Each field is looked up once and its pointer kept, so reading a row needs no search by name.
    // The source must therefore be open by now and stay open while the reader is used.
    for (const std::string& name : source.fields) fields_.push_back(&Data().FieldByName(name));
  }
  // Only the query belongs to the reader; a table stays with the ReadTables it came from.
  ~SourceReader() {
    if (query_ != nullptr) query_->Close();
  }
  SourceReader(const SourceReader&) = delete;
  SourceReader& operator=(const SourceReader&) = delete;

  platform::TDataSet& Data() const {
    if (table_ != nullptr) return *table_;
    return *query_;
  }
  // Only a table can be ranged to a master's link values. A sub-detail over a query is refused
  // when the first master record asks for its lines, not when it is opened.
  cairn::TCairnTable& Table() const {
    if (table_ == nullptr) throw std::logic_error("a sub-detail reads a table");
    return *table_;
  }

  // The record the source is on.
  ReportRecord Read() const {
    ReportRecord record;
    record.values.reserve(fields_.size() + source_.calculated.size());
    for (const platform::TField* field : fields_) record.values.push_back(RecordValue(*field));
    // Makes room for the calculated values before the calculation runs. With 3 fields and 2
    // calculated values, positions 0 to 2 are stored and 3 and 4 are calculated.
    record.values.resize(fields_.size() + source_.calculated.size());
    if (source_.calculate) {
      CalculatedValues calculated(names_, record.values, fields_.size());
      source_.calculate(Data(), calculated);
    }
    return record;
  }

 private:
  // Held by reference, so the report definition must outlive the reader.
  const RecordSource& source_;
  std::vector<std::string> names_;
  // Set when the source has no SQL; otherwise query_ is set, and Data picks whichever is there.
  cairn::TCairnTable* table_ = nullptr;
  std::unique_ptr<cairn::TCairnQuery> query_;
  std::vector<platform::TField*> fields_;
};

// The order of two values: empty ones first, texts without regard to case, others by value.
bool Before(const platform::Variant& a, const platform::Variant& b) {
  // Two empty values are equal: neither comes before the other, which the sort needs for a
  // consistent order.
  if (a.IsNullOrEmpty() || b.IsNullOrEmpty()) return a.IsNullOrEmpty() && !b.IsNullOrEmpty();
  if (a.Type() == platform::VarType::kString || b.Type() == platform::VarType::kString) {
    return platform::Cp1252CompareText(a.AsString(), b.AsString()) < 0;
  }
  return a.AsDouble() < b.AsDouble();
}

// The lines put in the order of the values at `order`.
void SortLines(std::vector<ReportRecord>& lines, const std::vector<size_t>& order) {
  // Stable, so lines equal in every ordering value keep the order the table gave them, and an
  // empty `order` changes nothing.
  std::stable_sort(lines.begin(), lines.end(), [&order](const ReportRecord& a, const ReportRecord& b) {
    for (size_t value : order) {
      if (Before(a.values[value], b.values[value])) return true;
      // Tested both ways, so the next value decides only when this one is equal. With order {2,
      // 0}, value 0 counts only between lines whose value 2 is the same.
      if (Before(b.values[value], a.values[value])) return false;
    }
    return false;
  });
}

}  // namespace

std::vector<ReportRecord> ReadRecords(ApplicationContext& context, const ReportDefinition& definition) {
  // Declared before the readers, which point into its tables, so that it is destroyed after them.
  ReadTables read(context);
  SourceReader master(context, read, definition.source);
  std::unique_ptr<SourceReader> lines;
  std::vector<size_t> link;
  std::vector<size_t> line_order;
  if (definition.sub_detail) {
    lines = std::make_unique<SourceReader>(context, read, definition.sub_detail->source);
    const std::vector<std::string> line_names = definition.sub_detail->source.ValueNames();
    for (const std::string& name : definition.sub_detail->line_order) {
      const auto found = std::find(line_names.begin(), line_names.end(), name);
      // An unknown name raises before any row is read, even when the company has no master
      // records.
      if (found == line_names.end()) throw std::logic_error("the report's lines have no value " + name);
      line_order.push_back(static_cast<size_t>(found - line_names.begin()));
    }
    const std::vector<std::string> names = definition.source.ValueNames();
    for (const LinkValue& part : definition.sub_detail->link) {
      // A fixed part has no position in the master record, so `link` holds entries for the master
      // parts alone.
      if (part.master_value.empty()) continue;
      const auto found = std::find(names.begin(), names.end(), part.master_value);
      if (found == names.end()) throw std::logic_error("the report has no value " + part.master_value);
      link.push_back(static_cast<size_t>(found - names.begin()));
    }
  }
  std::vector<ReportRecord> records;
  platform::TDataSet& data = master.Data();
  for (data.First(); !data.Eof(); data.Next()) {
    ReportRecord record = master.Read();
    if (lines != nullptr) {
      std::vector<platform::Variant> key;
      size_t linked = 0;
      for (const LinkValue& part : definition.sub_detail->link) {
        // `linked` moves on only for master parts, matching how `link` was filled. For the parts
        // master A, fixed 2, master B, the key is values[link[0]], 2, values[link[1]].
        key.push_back(part.master_value.empty() ? part.fixed : record.values[link[linked++]]);
      }
      cairn::TCairnTable& table = lines->Table();
      // A range set again reads the rows anew.
      table.CancelRange();
      // The same key at both ends keeps just the rows equal to it. Its parts stand in the link's
      // order, which must follow the fields of the table's index.
      table.SetRange(key, key);
      for (table.First(); !table.Eof(); table.Next()) record.lines.push_back(lines->Read());
      SortLines(record.lines, line_order);
    }
    records.push_back(std::move(record));
  }
  return records;
}

ReportRows ComputeRows(ApplicationContext& context, const ReportDefinition& definition) {
  return RowsOf(definition, ReadRecords(context, definition));
}

}  // namespace kestal
