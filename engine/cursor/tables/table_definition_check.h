// The checks a table definition passes before a table is made from it (create, and alter later):
// the table options, the field definitions and the index definitions, each failure with its
// engine error. The checks also complete the definition: they trim and cut names, derive field
// sizes and lay out record offsets, and fill each index's field count and key length, so what
// passes is what the table files store.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/database/local_table.h"
#include "engine/core/engine/data_engine.h"

namespace cairn {

// Where the errors of the checks go, with the names they carry.
struct DefinitionCheck {
  TDataEngine& engine;
  std::string database;
  std::string table;

  [[noreturn]] void Raise(uint16_t code, std::string_view field = {}, std::string_view index = {}) const;
};

// What ValidateFieldDefinitions does besides checking.
struct FieldLayout {
  bool lay_out_offsets = true;      // stored fields take record offsets in order from 25
  bool allow_computed = false;      // computed fields (SQL result tables) are accepted
  bool positional_numbers = false;  // every field's number must be its position (1-based)
};

// The whole definition, in this order; the first failure raises:
//  1. an encrypted table's password, trimmed, is 1 to 128 characters (10015);
//  2. a locale other than 0 is installed (15878);
//  3. 1 to 1024 fields (9492);
//  4. an index page size of 1024 to 16384 (9487) and at most 30 secondary indexes (9487);
//  5. a BLOB block size of 64 to 65536 (9498);
//  6. the field definitions, offsets laid out and numbered by position (below);
//  7. the index definitions (below).
// The page and block sizes must already be rounded up to multiples of 8.
void ValidateTableDefinition(TableDefinition& definition, const DefinitionCheck& check);

// Each field in order: a name (trimmed, cut to 60) that starts with an identifier character, is
// not RecordID or RecordHash and differs from every other name, ignoring case (10038); a number
// no other field has (10000); a type (not 0), and for texts and byte fields a length of 1 to 512
// (1 to 256 wide), every other type length 0 (10000); default, minimum and maximum texts that suit
// the type (10006); compression 0, or 1 to 9 on a BLOB field, and a computed flag only where
// allowed (10000). Decimals are kept for BCD only; size and physical decimals are derived.
void ValidateFieldDefinitions(std::span<FieldDescriptor> fields, const FieldLayout& layout,
                              const DefinitionCheck& check);

// The primary index (an empty name and unique; the default index on RecordID when it names no
// field), each secondary index (a name, trimmed and cut to 60, that starts with an identifier
// character (10022) and no other secondary has (10027)), and the full-text slot. Index fields run
// to the first 0 with no number after it and name RecordID (-1), RecordHash (-2) or a defined field
// (10023) that is no BLOB (12292). A key of 0 bytes, more than 4106 or more than a third of a
// page's usable bytes, or past 4106 with the RecordID suffix of a non-unique index, is refused
// (10026). The full-text slot takes its fixed descriptor over text and memo fields only (12292).
void ValidateIndexDefinitions(TableDefinition& definition, const DefinitionCheck& check);

// One index's fields (as above, against the table's fields) and key size, for an index added to a
// table; its field count and key length are stored in it. name is what errors call it.
void CheckIndexFields(IndexDescriptor& index, const std::string& name, int32_t page_size,
                      const std::vector<FieldDescriptor>& fields, const DefinitionCheck& check);

}  // namespace cairn
