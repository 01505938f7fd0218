// The company database as data: its 59 tables in creation order, each with its fields in stored
// order and its indexes, and the settings every table shares.
//
// This is the one description of the company's tables. Everything that creates, fills, imports,
// packs or shows them takes table, field and index names from here (or from the tables
// themselves), never positions or a layout spelled out again.
//
// What must stay true (the schema test checks it):
// - A field's position in `fields` is its stored field number less one; sizes are given for
//   strings only.
// - A table with indexes has exactly one primary index, first, without a name, unique; every
//   other index is neither primary nor unique. A descending index is descending on all its
//   fields.
// - The control tables and `Logo` have no index: the engine keys them by its record identifier.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/db_types.h"

namespace kestal {

struct FieldSchema {
  std::string name;
  platform::TFieldType type = platform::ftUnknown;  // ftString ... ftGraphic as created
  int size = 0;                                     // characters of a string, else 0
  bool required = false;
};

struct IndexSchema {
  std::string name;      // empty for the primary index
  std::string fields;    // ";"-separated, as the index definitions take them
  bool primary = false;  // primary and unique
  bool case_insensitive = false;
  bool descending = false;  // on all its fields

  // The fields one by one.
  std::vector<std::string> FieldNames() const;
  // What the table component's index definitions take: primary + unique, case-insensitive or
  // descending (the descending fields are then the index fields).
  platform::TIndexOptions Options() const;
};

struct TableSchema {
  std::string name;  // without extension
  std::vector<FieldSchema> fields;
  std::vector<IndexSchema> indexes;  // the primary first; empty for the control tables and Logo

  // Look-ups ignore case; nullptr, or 0 for the field number, when there is none.
  const FieldSchema* FindField(std::string_view field_name) const;
  int FieldNo(std::string_view field_name) const;  // 1-based, the number the engine stores
  const IndexSchema* FindIndex(std::string_view index_name) const;
  const IndexSchema* PrimaryIndex() const;
  // The same, raising std::out_of_range naming the table and the field or index.
  const FieldSchema& Field(std::string_view field_name) const;
  const IndexSchema& Index(std::string_view index_name) const;
};

// The main window's session and database: every company table is reached through them.
inline constexpr std::string_view kCompanySessionName = "mySession";
inline constexpr std::string_view kCompanyDatabaseName = "myDatabase";

// The 59 tables in the order they are created (names in alphabetical order, ignoring case).
const std::vector<TableSchema>& CompanyTables();
// By name, ignoring case; nullptr when the company has no such table.
const TableSchema* FindCompanyTable(std::string_view table_name);
// The same, raising std::out_of_range naming the table.
const TableSchema& CompanyTable(std::string_view table_name);

}  // namespace kestal
