/*
 * Copies a table's rows into memory and later puts them back by deleting what is there and
 * appending the copies. Take and Restore are joined by taken_: Restore without a Take does
 * nothing, and a finished Restore calls Forget so that the next Take copies afresh. The fields
 * named in kept_ are the exception: they hold on to their current values, matched by line number.
 */
#include "app/kit/core/line_snapshot.h"

#include <cstdint>
#include <map>

namespace kestal {

void LineSnapshot::Take(cairn::TCairnTable& lines) {
  // The first copy stands until Restore or Forget; a second Take would otherwise overwrite it with
  // lines edited since.
  if (taken_) return;
  taken_ = true;
  fields_.clear();
  rows_.clear();
  rows_.reserve(10);
  for (const auto& field : lines.Fields()) {
    if (field->FieldKind() == platform::fkData) fields_.push_back(field->FieldName());
  }
  // The snapshot already counts as taken, so restoring an empty table removes the lines added
  // since.
  if (lines.IsEmpty()) return;
  lines.DisableControls();
  platform::TBookmark current = lines.GetBookmark();
  try {
    for (lines.First(); !lines.Eof(); lines.Next()) {
      std::vector<platform::Variant> row;
      row.reserve(fields_.size());
      for (const std::string& name : fields_) row.push_back(lines.FieldByName(name).Value());
      rows_.push_back(std::move(row));
    }
    if (!current.empty() && lines.BookmarkValid(current)) lines.GotoBookmark(current);
  } catch (...) {
    lines.EnableControls();
    throw;
  }
  lines.EnableControls();
}

void LineSnapshot::Restore(cairn::TCairnTable& lines, const std::string& line_field) {
  if (!taken_) return;
  lines.DisableControls();
  try {
    if (lines.State() == platform::dsEdit || lines.State() == platform::dsInsert) lines.Cancel();
    // The kept fields as the lines hold them now, by line number.
    std::map<int32_t, std::vector<platform::Variant>> stored;
    // Has to run before the deletion below, after which the current values are gone.
    if (!kept_.empty()) {
      lines.Refresh();
      for (lines.First(); !lines.Eof(); lines.Next()) {
        const platform::TField& number = lines.FieldByName(line_field);
        if (number.IsNull()) continue;
        std::vector<platform::Variant>& values = stored[number.AsInteger()];
        for (const std::string& name : kept_) values.push_back(lines.FieldByName(name).Value());
      }
    }
    lines.First();
    while (!lines.IsEmpty() && !lines.Eof()) lines.Delete();
    // One past the end means that line_field is not among the fields; then no row is skipped and
    // no kept value is matched.
    size_t line_index = fields_.size();
    for (size_t n = 0; n < fields_.size(); ++n) {
      if (fields_[n] == line_field) line_index = n;
    }
    for (const std::vector<platform::Variant>& row : rows_) {
      if (line_index < row.size() && (row[line_index].IsNull() || row[line_index].AsInteger() == 0)) continue;
      lines.Append();
      for (size_t n = 0; n < fields_.size(); ++n) lines.FieldByName(fields_[n]).SetValue(row[n]);
      const auto now = line_index < row.size() ? stored.find(row[line_index].AsInteger()) : stored.end();
      if (now != stored.end()) {
        for (size_t n = 0; n < kept_.size(); ++n) lines.FieldByName(kept_[n]).SetValue(now->second[n]);
      }
      lines.Post();
    }
    lines.FlushBuffers();
  } catch (...) {
    // Forget is not reached on this path, so the snapshot stays for another try.
    lines.EnableControls();
    throw;
  }
  lines.EnableControls();
  Forget();
}

// kept_ is left alone, so the choice of kept fields carries over to the next Take.
void LineSnapshot::Forget() {
  taken_ = false;
  fields_.clear();
  rows_.clear();
}

}  // namespace kestal
