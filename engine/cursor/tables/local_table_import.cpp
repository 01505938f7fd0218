/*
 * Reads delimited text in chunks and appends one record to the cursor's table for each line that
 * holds data. The parser splits the buffer into tokens; read_value or read_header handles each
 * value, and end_line stores the record at a line's end and resets the state for the next one. A
 * chunk is read only up to its last whole line, and the rest moves to the front of the buffer
 * before the next read. Records stored before a bad line are not taken back here.
 */
#include "engine/cursor/tables/local_table_import.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine/engine_file.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/field_conversion.h"
#include "engine/core/values/field_text.h"
#include "engine/core/values/finally.h"
#include "engine/cursor/tables/import_parser.h"
#include "engine/cursor/tables/step_progress.h"

namespace cairn {

namespace {

constexpr size_t kImportChunk = 65'536;

}  // namespace

int32_t LocalTableImport::Import(DelimitedTextOptions& options) {
  cursor_.CheckPositioned();
  TEngineFile file(&cursor_.Database().Engine());
  file.FileName = options.file_name;
  file.Exclusive = true;
  file.ReadOnly = true;
  file.Open();
  const int64_t file_size = file.GetSize();

  // The extra byte stays 0, so the parser finds an end even when a chunk fills the buffer.
  std::vector<char> buffer(kImportChunk + 1, '\0');
  std::vector<uint8_t> record(static_cast<size_t>(cursor_.GetRecordSize()));
  std::vector<uint8_t> value(kValueBufferSize);
  std::vector<FieldDescriptor>& fields = options.fields;
  StepProgress progress(cursor_.Hooks().GetProgressStep(),
                        [&](int32_t percent) { cursor_.Hooks().DoProgress(percent); });
  TImportParser parser(cursor_.Database().Engine().Errors());
  parser.Delimiter = options.delimiter;
  parser.ErrorCode = CAIRN_IMPORTERROR;
  parser.Table = cursor_.GetTableName();
  parser.TextName = "import data";

  int32_t imported = 0;
  return WithRelease(
      [&] {
        cursor_.InitRecord(record);
        size_t column = 0;
        bool line_has_data = false;
        bool first_line = true;
        bool last_chunk = false;
        bool first_pass = true;
        size_t resume = 0;  // where the previous pass stopped
        int64_t file_offset = 0;
        int32_t line = 1;

        // A header line must name at least one field and is not counted as a record. Later lines
        // without data, such as blank ones, are skipped.
        const auto end_line = [&] {
          if (first_line && options.headers) {
            if (!line_has_data) parser.RaiseError("No fields specified");
          } else if (line_has_data) {
            cursor_.AppendRecord(record, {.resync = false});
            ++imported;
          }
          first_line = false;
          cursor_.InitRecord(record);
          column = 0;
          line_has_data = false;
        };
        const auto read_value = [&] {
          if (column >= fields.size()) parser.RaiseError("Invalid number of fields");
          const int16_t number = fields[column].Number();
          // Number 0 marks a column of the text that is left out: its value is read past and
          // nothing is stored.
          if (number == 0) return;
          const FieldDescriptor& field = cursor_.Fields().Get(number);
          line_has_data = true;
          const std::string text = parser.TokenString().substr(0, kMaxDelimitedValue);
          std::fill(value.begin(), value.end(), 0);
          std::copy(text.begin(), text.end(), value.begin());
          bool converted = true;
          switch (field.Type()) {
            case kFieldTypeBlob:
              // The text of a BLOB column is not imported; the field is set without data.
              cursor_.SetFieldData(number, record, nullptr);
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
              // The size passed includes the ending 0 that the fill above left after the text, so
              // abc counts as 4 bytes.
              converted = ConvertFieldData(kFieldTypeString, static_cast<uint32_t>(text.size() + 1), 0, value,
                                           field.PhysicalDecimals(), field.FieldSize(), field.Type());
              break;
          }
          if (!converted) parser.ErrorInvalidExpression();
          cursor_.SetFieldData(number, record, value.data());
        };
        const auto read_header = [&] {
          line_has_data = true;
          if (column >= kMaxTransferFields) parser.RaiseError("Invalid number of fields");
          // The names replace the caller's list column by column, so options.fields holds the
          // fields of the header line after the call.
          if (fields.size() <= column) fields.resize(column + 1);
          fields[column] = cursor_.Fields().ByName(parser.TokenString());
        };

        for (;;) {
          // Fill the buffer: the unfinished line of the previous pass first, then the file.
          const size_t kept = first_pass ? 0 : kImportChunk - resume;
          if (kept > 0) std::memmove(buffer.data(), buffer.data() + resume, kept);
          // A short read leaves these zeros behind its data, so the parser stops there and does
          // not run into old text.
          std::fill(buffer.begin() + static_cast<ptrdiff_t>(kept), buffer.end(), '\0');
          const int32_t wanted = static_cast<int32_t>(kImportChunk - kept);
          const int32_t got = last_chunk ? 0 : file.ReadAt(file_offset, buffer.data() + kept, wanted);
          file_offset += got;
          last_chunk = last_chunk || got < wanted;
          first_pass = false;

          parser.SetSource(buffer.data());
          // Whether a whole line is left after the parser's position: found once per fill, not per line.
          const size_t last_line_end = std::string_view(buffer.data()).rfind("\r\n");
          // With line ends at 3 and 8, position 5 still has a whole line ahead, and position 10
          // has none and calls for a refill.
          const auto whole_line_left = [&] {
            return last_line_end != std::string_view::npos &&
                   static_cast<size_t>(parser.Position - buffer.data()) <= last_line_end;
          };
          // SetSource sets the line back to 1, so the running number is restored to keep error
          // positions right for the whole file.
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
              if (last_chunk || whole_line_left()) {
                parser.NextToken();
                continue;
              }
              resume = static_cast<size_t>(parser.Position - buffer.data());
              line = parser.Line;
              refill = true;
              continue;
            }
            if (token == kTokenEnd) {
              // The text ended inside a line although more of the file may follow: the line does
              // not fit into one chunk or holds a 0 byte.
              if (!last_chunk) parser.ErrorInvalidExpression();
              // The last line may lack its line end, and its record is stored here. A header line
              // alone adds no record.
              if (line_has_data && !(first_line && options.headers)) {
                cursor_.AppendRecord(record, {.resync = false});
                ++imported;
              }
              break;
            }
            // The token type of a delimiter is the character itself. Two in a row move on by two
            // columns, and the field between them keeps the value InitRecord gave it.
            if (token == static_cast<uint8_t>(options.delimiter)) {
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
      [&] { cursor_.SyncWithTable(); });
}

}  // namespace cairn
