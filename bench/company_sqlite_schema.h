// The company's tables as SQLite statements, the reference side of the application benchmarks:
// the same tables, primary keys and indexes (case-insensitive and descending where ours are), so
// both sides keep the same keys up to date.
#pragma once

#include <string>
#include <vector>

#include "app/schema/company_schema.h"

namespace bench_support {

inline std::string SqliteType(platform::TFieldType type) {
  switch (type) {
    case platform::ftString:
    case platform::ftMemo:
      return "TEXT";
    case platform::ftFloat:
    case platform::ftCurrency:
      return "REAL";
    case platform::ftGraphic:
      return "BLOB";
    default:
      return "INTEGER";
  }
}

struct SqliteSchemaOptions {
  bool required_not_null = false;  // required fields refuse NULL, as ours do on post
};

// One CREATE TABLE per table, with its primary key, then one CREATE INDEX per other index.
inline std::vector<std::string> SqliteCompanySchema(SqliteSchemaOptions options = {}) {
  std::vector<std::string> statements;
  for (const kestal::TableSchema& table : kestal::CompanyTables()) {
    std::string create = "CREATE TABLE \"" + table.name + "\" (";
    for (const kestal::FieldSchema& field : table.fields) {
      create += "\"" + field.name + "\" " + SqliteType(field.type) +
                (options.required_not_null && field.required ? " NOT NULL" : "") + ", ";
    }
    if (const kestal::IndexSchema* primary = table.PrimaryIndex()) {
      std::string keys;
      for (const std::string& name : primary->FieldNames()) keys += (keys.empty() ? "\"" : ", \"") + name + "\"";
      create += "PRIMARY KEY (" + keys + "))";
    } else {
      create.resize(create.size() - 2);
      create += ")";
    }
    statements.push_back(create);
    for (const kestal::IndexSchema& index : table.indexes) {
      if (index.primary) continue;
      std::string keys;
      for (const std::string& name : index.FieldNames()) {
        keys += (keys.empty() ? "\"" : ", \"") + name + "\"" + (index.case_insensitive ? " COLLATE NOCASE" : "") +
                (index.descending ? " DESC" : "");
      }
      statements.push_back("CREATE INDEX \"" + table.name + "_" + index.name + "\" ON \"" + table.name + "\" (" + keys +
                           ")");
    }
  }
  return statements;
}

}  // namespace bench_support
