// Fuzz target: arbitrary text through the SQL parser. An engine error 11949 is the expected outcome
// of bad text; any other exception, a crash, a hang or a sanitizer report is a fault. A text that
// parses must dump, and parsing it again with the same parser must give the same dump (nothing of
// one parse may leak into the next).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/sql/parse/query_dump.h"
#include "engine/sql/parse/sql_parser.h"

namespace {

using namespace cairn;

// The dump of the text's query, or the error's message and position.
std::string Outcome(SqlParser& parser, std::string_view text) {
  try {
    return DumpQuery(*parser.Parse(text, 1, 1));
  } catch (const ECairnEngineError& error) {
    if (error.Code() != CAIRN_SQLPARSE) std::abort();
    return "error " + error.ErrorMessage() + " at " + std::to_string(error.Line()) + ":" +
           std::to_string(error.Column());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static SqlParser parser;
  const std::string first = Outcome(parser, text);
  if (Outcome(parser, text) != first) std::abort();
  return 0;
}
