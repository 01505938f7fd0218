/*
 * Turns the records of a cursor into lines of delimited text, sent to a newly created file or to
 * the caller's sink. Each value goes through value_text, which converts it, then through put,
 * which gathers the pieces in one string, and write_out, which hands that string on when a block
 * is full and once more at the end. The lambdas share the buffers of a single Export call, so one
 * record is held at a time. The list of fields is checked before the file is created, so an empty
 * list leaves no new file behind.
 */
#include "engine/cursor/tables/local_table_export.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine/engine_file.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/field_conversion.h"
#include "engine/core/values/field_text.h"
#include "engine/cursor/tables/import_parser.h"
#include "engine/cursor/tables/step_progress.h"

namespace cairn {

namespace {

constexpr size_t kExportBlock = 65'535;

}  // namespace

int32_t LocalTableExport::Export(const DelimitedTextOptions& options) {
  cursor_.CheckPositioned();
  if (options.fields.empty()) cursor_.CheckError(CAIRN_EXPORTERROR, "No fields specified for export data");
  TEngineFile file(&cursor_.Database().Engine());
  if (!options.sink) {
    file.FileName = options.file_name;
    file.Exclusive = true;
    file.CreateFile();
  }

  std::string out;
  out.reserve(kExportBlock + 1);
  int64_t file_offset = 0;
  const auto write_out = [&] {
    if (options.sink) {
      options.sink(out);
    } else {
      file.WriteAt(file_offset, out.data(), static_cast<int32_t>(out.size()));
    }
    file_offset += static_cast<int64_t>(out.size());
    out.clear();
  };
  // Flushes before it appends, so a piece is not split between two blocks: with 65,530 bytes held,
  // a piece of 6 bytes starts the next block.
  const auto put = [&](std::string_view piece) {
    if (out.size() + piece.size() > kExportBlock) write_out();
    out.append(piece);
  };
  std::vector<uint8_t> record(static_cast<size_t>(cursor_.GetRecordSize()));
  std::vector<uint8_t> value(kValueBufferSize);
  const auto value_text = [&](const FieldDescriptor& field) -> std::string {
    // The byte at the field's offset is 0 for a null. A null string thus becomes empty text
    // without quotes, while an empty string that is not null becomes a pair of quotes.
    if (record[field.Offset()] == 0 || field.Type() == kFieldTypeBlob) return {};
    // The converters rewrite value in place, so the bytes of the field before must be cleared
    // first.
    std::fill(value.begin(), value.end(), 0);
    const size_t size = std::min<size_t>(field.FieldSize(), value.size());
    std::copy_n(record.begin() + field.Offset() + 1, size, value.begin());
    bool converted = true;
    switch (field.Type()) {
      case kFieldTypeString:
        value.back() = 0;
        break;
      case kFieldTypeFloat:
      case kFieldTypeBcd:
        converted = ExportNumberToText(value, field.Type(), options.decimal_separator);
        break;
      case kFieldTypeDate:
      case kFieldTypeTime:
      case kFieldTypeTimestamp:
        converted = ExportDateTimeToText(value, field.Type(), options.date_format, options.time_format);
        break;
      default:
        converted = ConvertFieldData(field.Type(), field.FieldSize(), field.PhysicalDecimals(), value, 0,
                                     kMaxDelimitedValue, kFieldTypeString);
        break;
    }
    if (!converted) {
      cursor_.Database().Engine().Errors().RaiseError(CAIRN_EXPORTERROR, {.database = cursor_.Database().GetName(),
                                                                          .table = cursor_.GetTableName(),
                                                                          .field = field.Name(),
                                                                          .message = "Error exporting data value"});
    }
    std::string text(reinterpret_cast<const char*>(value.data()),
                     strnlen(reinterpret_cast<const char*>(value.data()), kMaxDelimitedValue));
    // Only strings are quoted, and the cut to 512 characters comes before the quotes are doubled:
    // a"b is written as "a""b".
    if (field.Type() != kFieldTypeString) return text;
    std::string quoted = "\"";
    for (const char c : text) {
      quoted += c;
      if (c == '"') quoted += '"';
    }
    return quoted + '"';
  };

  StepProgress progress(cursor_.Hooks().GetProgressStep(),
                        [&](int32_t percent) { cursor_.Hooks().DoProgress(percent); });
  const int32_t total = cursor_.GetRecordCount();
  int32_t n = 0;
  cursor_.First();
  // The first pass has no record yet and writes at most the header line. With 3 records the fourth
  // fetch fails when n is 4, so n - 1 gives the count, with or without headers.
  for (;;) {
    if ((options.headers && n == 0) || n > 0) {
      for (size_t j = 0; j < options.fields.size(); ++j) {
        const FieldDescriptor& given = options.fields[j];
        std::string text;
        if (n == 0) {
          text = given.Name();
        } else if (given.Number() != 0) {
          text = value_text(cursor_.Fields().Get(given.Number()));
        }
        text += j + 1 < options.fields.size() ? std::string(1, options.delimiter) : std::string("\r\n");
        put(text);
      }
      progress.Update(n, total);
    }
    ++n;
    if (cursor_.GetNextRecord(record) != 0) break;
  }
  write_out();
  progress.Finish();
  return n - 1;
}

}  // namespace cairn
