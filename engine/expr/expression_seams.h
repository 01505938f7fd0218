// What the expression parser and type checker need from their owners: the engine's custom
// functions, the SQL statement (parameters and sub-queries) and the column resolver.
//
// The cursor and the SQL engine implement these; tests use doubles. Each interface carries only
// the calls the expression language makes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/values/custom_function.h"
#include "engine/core/values/field_types.h"
#include "engine/expr/exp_token.h"

namespace cairn {

class TExpressionParser;

// The engine's list of custom functions.
class CustomFunctionCatalog {
 public:
  virtual ~CustomFunctionCatalog() = default;
  // The first function whose name equals `name` without regard to case, or nullptr.
  virtual const CustomFunctionDescriptor* FindCustomFunction(std::string_view name) const = 0;
};

// The SQL statement that owns a parser.
class ExpStatement {
 public:
  virtual ~ExpStatement() = default;
  // Appends a "?" constant to the statement's parameter list (order of appearance).
  virtual void AddParameter(TExpToken& parameter) = 0;
  // Makes a query object of the statement for IN ( SELECT ... ), registers it with `parent`
  // (which keeps and frees it; nullptr when the parser has no owner query) and marks it a
  // SELECT sub-query.
  virtual ExpObject& CreateSubQuery(ExpObject* parent) = 0;
  // Parses one SELECT from the parser's current token up to the first token that does not
  // belong to it; raises through the parser's error routines.
  virtual void ParseSubQuery(ExpObject& sub_query, ExpObject* parent, TExpressionParser& parser) = 0;
  // The statement text the sub-query kept from its first token to its last.
  virtual std::string SubQueryText(const ExpObject& sub_query) const = 0;
};

// Resolves column tokens for the type checker (the cursor's fields, or a statement's sources).
class ExpColumnResolver {
 public:
  virtual ~ExpColumnResolver() = default;
  // Sets the token's FieldNumber, DataType, SubType, DataSize (through SetDataSize) and Scale,
  // and may set Qualifier and Source; false for an unknown column.
  virtual bool ResolveColumn(TExpToken& column) = 0;
  // For LASTAUTOINC and IDENT_CURRENT: when the resolver works for an SQL query, makes a source
  // table of that query named by `table_reference` (the query keeps and frees it) and returns it;
  // nullptr otherwise.
  virtual ExpObject* CreateSourceTable(std::string_view table_reference) {
    (void)table_reference;
    return nullptr;
  }
};

}  // namespace cairn
