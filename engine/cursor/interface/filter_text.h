// A filter's text made into its checked tree, for any cursor kind: the local cursor evaluates the
// tree, a remote one sends it to the server. Column names are the table's fields (RecordID and
// RecordHash included), looked up through the cursor's field lists; errors are 10049 (invalid
// filter) naming the cursor's database and table, and a text that is no boolean expression is
// refused as a whole. The comparison at the top of the tree gets its column on the left.
#pragma once

#include <memory>
#include <string_view>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_seams.h"

namespace cairn {

class TDataCursor;

// source: what each column token names as its Source (nullptr where nothing evaluates the tree
// here); functions: the engine's custom functions, nullptr for none.
std::unique_ptr<TExpToken> CompileFilterText(TDataCursor& cursor, std::string_view text, ExpObject* source,
                                             const CustomFunctionCatalog* functions);

}  // namespace cairn
