// The local cursor: importing delimited text files into the table and exporting its records into
// them.
//
// Text form: lines end in CR LF, values are separated by the delimiter, a value may stand in
// single or double quotes (a doubled quote inside stands for one), and the first line may name
// the fields. Dates, times and numbers follow the formats and the decimal separator the caller
// gives; BLOB values are neither imported nor exported.
//
// Import reads the file in passes of kImportChunk bytes and parses each in place; between passes
// it keeps only the unfinished line, moved to the start of the buffer. Line numbers of errors
// count from the start of the file, across passes. Every record goes through the ordinary
// append: records appended before an error stay in the table.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine/engine_file.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/field_conversion.h"
#include "engine/core/values/field_text.h"
#include "engine/core/values/finally.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/tables/import_parser.h"
#include "engine/cursor/tables/step_progress.h"

namespace cairn {

namespace {

// Moves whole records between a cursor and delimited text, one method for each direction. On
// import the parser's tokens drive three closures that share the column index, the record being
// built and a flag for whether the line holds anything: one maps header names to columns, one
// converts a value into the record, one appends the record at the line end. On export each record
// read from the cursor is turned into text field by field and gathered in a block before it is
// written. Both follow the caller's field list, where number 0 marks a column without a table
// field.
constexpr size_t kImportChunk = 65'536;
constexpr size_t kExportBlock = 65'535;
// Import values and export texts are cut to this many characters.
constexpr size_t kMaxValueText = 512;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Import

int32_t LocalCursor::ImportTable(DelimitedTextOptions& options) {
  CheckPositioned();
  TEngineFile file(&Engine());
  file.FileName = options.file_name;
  file.Exclusive = true;
  file.ReadOnly = true;
  file.Open();
  const int64_t file_size = file.GetSize();

  // The extra byte stays zero, so that even a completely filled buffer ends in a terminator for
  // the parser and for the search for the last line end.
  std::vector<char> buffer(kImportChunk + 1, '\0');
  std::vector<uint8_t> record(static_cast<size_t>(record_size_));
  std::vector<uint8_t> value(kValueBufferSize);
  // A reference, not a copy: a header line rewrites the caller's own list.
  std::vector<FieldDescriptor>& fields = options.fields;
  StepProgress progress(GetProgressStep(), [&](int32_t percent) { DoProgress(percent); });
  TImportParser parser(Engine().Errors());
  parser.Delimiter = options.delimiter;
  parser.ErrorCode = CAIRN_IMPORTERROR;
  parser.Table = GetTableName();
  parser.TextName = "import data";

  int32_t imported = 0;
  return WithRelease(
      [&] {
        InitRecord(record);
        size_t column = 0;
        bool line_has_data = false;
        bool first_line = true;
        bool last_chunk = false;
        bool first_pass = true;
        size_t resume = 0;  // where the previous pass stopped
        int64_t file_offset = 0;
        int32_t line = 1;

        const auto end_line = [&] {
          if (first_line && options.headers) {
            if (!line_has_data) parser.RaiseError("No fields specified");
          } else if (line_has_data) {
            // Skipping the resync leaves the cursor's position behind the table; SyncWithTable,
            // the release step below, brings it up to date once for the whole import.
            AppendRecord(record, {.resync = false});
            ++imported;
          }
          first_line = false;
          // Fields the next line does not supply must start from a fresh record, not from the
          // previous line's values.
          InitRecord(record);
          column = 0;
          line_has_data = false;
        };
        const auto read_value = [&] {
          if (column >= fields.size()) parser.RaiseError("Invalid number of fields");
          const int16_t number = fields[column].Number();
          // Returns before line_has_data is set, so a line whose single column is numbered 0
          // yields no record.
          if (number == 0) return;
          const FieldDescriptor& field = GetFieldDescriptor(number);
          line_has_data = true;
          const std::string text = parser.TokenString().substr(0, kMaxValueText);
          // Clearing first removes the tail of a longer previous value and leaves the new text
          // zero-terminated; the conversions below then work in place in this buffer.
          std::fill(value.begin(), value.end(), 0);
          std::copy(text.begin(), text.end(), value.begin());
          bool converted = true;
          switch (field.Type()) {
            case kFieldTypeBlob:
              SetFieldData(number, record, nullptr);
              return;
            case kFieldTypeDate:
            case kFieldTypeTime:
            case kFieldTypeTimestamp:
              converted = ImportTextToDateTime(value, field.Type(), options.date_format, options.time_format);
              break;
            case kFieldTypeFloat:
            case kFieldTypeBcd:
              converted = ImportTextToNumber(value, field.Type(), field.Decimals(), options.decimal_separator);
              break;
            default:
              // The length passed includes the terminator, hence the + 1.
              converted = ConvertFieldData(kFieldTypeString, static_cast<uint32_t>(text.size() + 1), 0, value,
                                           field.PhysicalDecimals(), field.FieldSize(), field.Type());
              break;
          }
          if (!converted) parser.ErrorInvalidExpression();
          SetFieldData(number, record, value.data());
        };
        const auto read_header = [&] {
          line_has_data = true;
          if (column >= kMaxTransferFields) parser.RaiseError("Invalid number of fields");
          // Only ever grows: with three fields given and a header naming two, the third entry
          // stays as the caller passed it.
          if (fields.size() <= column) fields.resize(column + 1);
          fields[column] = FieldDescriptorByName(parser.TokenString());
        };

        for (;;) {
          // Fill the buffer: the unfinished line of the previous pass first, then the file.
          const size_t kept = first_pass ? 0 : kImportChunk - resume;
          // Source and destination can overlap when more than half the chunk is kept, so memcpy
          // would not do.
          if (kept > 0) std::memmove(buffer.data(), buffer.data() + resume, kept);
          std::fill(buffer.begin() + static_cast<ptrdiff_t>(kept), buffer.end(), '\0');
          const int32_t wanted = static_cast<int32_t>(kImportChunk - kept);
          const int32_t got = last_chunk ? 0 : file.ReadAt(file_offset, buffer.data() + kept, wanted);
          file_offset += got;
          // Only a short read tells the end of the file. A file of exactly 65,536 bytes fills the
          // first pass without setting this; if it ends in CR LF, a second pass reads 0 bytes and
          // meets the end token at once.
          last_chunk = last_chunk || got < wanted;
          first_pass = false;

          parser.SetSource(buffer.data());
          // Whether a whole line is left after the parser's position: found once per fill, not per line.
          const size_t last_line_end = std::string_view(buffer.data()).rfind("\r\n");
          // Equality counts as a whole line: a position right on the last CR LF is an empty line,
          // which can still be parsed in this pass.
          const auto whole_line_left = [&] {
            return last_line_end != std::string_view::npos &&
                   static_cast<size_t>(parser.Position - buffer.data()) <= last_line_end;
          };
          parser.Line = line;
          parser.NextToken();
          if (fields.empty() && !options.headers) parser.RaiseError("No fields specified");

          bool refill = false;
          while (!refill) {
            const uint8_t token = parser.TokenType;
            if (token == kTokenCarriageReturn) {
              if (parser.NextToken() != kTokenLineFeed) parser.ErrorExpectedChar('\n');
              parser.NextLine();
              end_line();
              // Decided before the next token is taken, because a token of an unfinished line
              // could be cut off by the buffer's end. In the last chunk nothing more will come, so
              // the rest is parsed even without a line end.
              if (last_chunk || whole_line_left()) {
                parser.NextToken();
                continue;
              }
              // Just past the line feed. Since end_line has already reset the column and the
              // record, no half-built record crosses into the next pass.
              resume = static_cast<size_t>(parser.Position - buffer.data());
              line = parser.Line;
              refill = true;
              continue;
            }
            if (token == kTokenEnd) {
              // With more of the file to come, a refill should have happened at the last line end.
              // Getting here means that no line end was found in time, as with a line longer than
              // the chunk.
              if (!last_chunk) parser.ErrorInvalidExpression();
              // A last line without CR LF still becomes a record, but a header without one does
              // not.
              if (line_has_data && !(first_line && options.headers)) {
                AppendRecord(record, {.resync = false});
                ++imported;
              }
              break;
            }
            if (token == static_cast<uint8_t>(options.delimiter)) {
              // A delimiter alone makes the line count: a line of just one delimiter appends a
              // record with nothing filled in, while an empty line appends none.
              line_has_data = true;
              ++column;
            } else if (first_line && options.headers) {
              read_header();
            } else {
              read_value();
            }
            parser.NextToken();
          }
          progress.Update(file_offset, file_size);
          if (!refill) break;
        }
        progress.Finish();
        return imported;
      },
      [&] { SyncWithTable(); });
}

// ---------------------------------------------------------------------------------------------
// Export

int32_t LocalCursor::ExportTable(const DelimitedTextOptions& options) {
  CheckPositioned();
  if (options.fields.empty()) CheckError(CAIRN_EXPORTERROR, "No fields specified for export data");
  TEngineFile file(&Engine());
  file.FileName = options.file_name;
  file.Exclusive = true;
  file.CreateFile();

  std::string out;
  out.reserve(kExportBlock + 1);
  int64_t file_offset = 0;
  // Pieces are not split between blocks. With 65,000 bytes gathered, a piece of 600 would pass
  // 65,535, so the 65,000 are written first and the piece starts the next block.
  const auto put = [&](std::string_view piece) {
    if (out.size() + piece.size() > kExportBlock) {
      file.WriteAt(file_offset, out.data(), static_cast<int32_t>(out.size()));
      file_offset += static_cast<int64_t>(out.size());
      out.clear();
    }
    out.append(piece);
  };
  std::vector<uint8_t> record(static_cast<size_t>(record_size_));
  std::vector<uint8_t> value(kValueBufferSize);
  const auto value_text = [&](const FieldDescriptor& field) -> std::string {
    // The byte at the field's offset is its null flag and the value follows it. A null gives no
    // text at all, whereas an empty string that is not null comes out as two quotes.
    if (record[field.Offset()] == 0 || field.Type() == kFieldTypeBlob) return {};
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
        converted = ConvertFieldData(field.Type(), field.FieldSize(), field.PhysicalDecimals(), value, 0, kMaxValueText,
                                     kFieldTypeString);
        break;
    }
    if (!converted) {
      Engine().Errors().RaiseError(CAIRN_EXPORTERROR, {.database = GetDatabaseName(),
                                                       .table = GetTableName(),
                                                       .field = field.Name(),
                                                       .message = "Error exporting data value"});
    }
    // The cut to 512 comes before quoting, so it cannot separate a doubled quote or drop the
    // closing one; a text of 512 quotes grows to 1,026 characters.
    std::string text(reinterpret_cast<const char*>(value.data()),
                     strnlen(reinterpret_cast<const char*>(value.data()), kMaxValueText));
    if (field.Type() != kFieldTypeString) return text;
    std::string quoted = "\"";
    for (const char c : text) {
      quoted += c;
      if (c == '"') quoted += '"';
    }
    return quoted + '"';
  };

  StepProgress progress(GetProgressStep(), [&](int32_t percent) { DoProgress(percent); });
  const int32_t total = GetRecordCount();
  int32_t n = 0;
  // First stands before the first record, so the first GetNextRecord below returns that record and
  // not the second.
  First();
  for (;;) {
    // Round 0 is the header's and has no record yet; it writes nothing when no header is wanted.
    if ((options.headers && n == 0) || n > 0) {
      for (size_t j = 0; j < options.fields.size(); ++j) {
        const FieldDescriptor& given = options.fields[j];
        std::string text;
        if (n == 0) {
          text = given.Name();
        } else if (given.Number() != 0) {
          // The value is read through the table's own descriptor, found by number; the caller's
          // entry supplies just the name and number. Number 0 leaves the column empty but keeps
          // its delimiter.
          text = value_text(GetFieldDescriptor(given.Number()));
        }
        text += j + 1 < options.fields.size() ? std::string(1, options.delimiter) : std::string("\r\n");
        put(text);
      }
      progress.Update(n, total);
    }
    ++n;
    if (GetNextRecord(record) != 0) break;
  }
  // Writes what put still holds; without this the end of the export, or all of a small one, would
  // be missing from the file.
  file.WriteAt(file_offset, out.data(), static_cast<int32_t>(out.size()));
  progress.Finish();
  // n has been raised once more than there were records: for three it ends at 4, and for an empty
  // table at 1, which returns 0.
  return n - 1;
}

}  // namespace cairn
