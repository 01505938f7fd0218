// Fuzz target: bytes from a peer read as a serialised expression tree, in the current and in the
// old kind numbering. A tree that reads must write back to the same bytes, read again to the same
// tree, render, prepare and evaluate (columns read as NULL). Engine errors are the expected outcome
// of damaged bytes, and the arithmetic error of a function that does not catch it; any other
// exception, a crash or a sanitizer report is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/values/engine_error.h"
#include "engine/expr/expression_eval.h"
#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_serial.h"
#include "engine/expr/expression_sql_text.h"
#include "engine/expr/record_access.h"
#include "platform/locale/format_settings.h"

namespace {

using namespace cairn;

// Every column is NULL.
class NullColumns : public ExpColumnReader {
 public:
  void ReadColumn(ExpObject*, const uint8_t*, TExpToken& column) override {
    column.IsNull = true;
    if (column.DataType == kFieldTypeString || column.DataType == kFieldTypeBlob) column.SetDataSize(1);
    if (column.BufferSize() < kTokenMinBufferSize) column.SetBufferSize(kTokenMinBufferSize);
    std::memset(column.Value(), 0, static_cast<size_t>(column.BufferSize()));
  }
};

void Exercise(std::span<const uint8_t> bytes, bool old_kinds) {
  ExpReadLimits limits;
  limits.OldKindNumbering = old_kinds;
  limits.MaxTokens = 2000;
  std::unique_ptr<TExpToken> tree;
  const size_t used = ReadExpression(bytes, tree, limits);
  if (!tree) return;
  if (used > bytes.size()) std::abort();

  std::vector<uint8_t> written;
  if (old_kinds) {
    auto copy = CopyExpression(*tree);
    TokenKindsToOldFormat(copy.get());
    WriteExpression(copy.get(), written);
  } else {
    WriteExpression(tree.get(), written);
  }
  if (written.size() != used || std::memcmp(written.data(), bytes.data(), used) != 0) std::abort();
  std::unique_ptr<TExpToken> again;
  ReadExpression(written, again, limits);
  if (!SameExpression(tree.get(), again.get())) std::abort();

  (void)RenderExpression(tree.get());
  NullColumns reader;
  ExpEvalContext context;
  context.Reader = &reader;
  try {
    auto prepared = PrepareExpression(*tree, context, false, false);
    EvaluateExpression(*prepared, context);
  } catch (const platform::ConvertError&) {
  }
  try {
    EvaluateExpression(*tree, context);
  } catch (const platform::ConvertError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  for (const bool old_kinds : {false, true}) {
    try {
      Exercise(bytes, old_kinds);
    } catch (const ECairnEngineError&) {
    }
  }
  return 0;
}
