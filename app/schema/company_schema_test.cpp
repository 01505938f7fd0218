// The company schema as data: its totals, the conventions every table follows, and the look-ups.
#include "app/schema/company_schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "app/schema/company_creator.h"

namespace kestal {
namespace {

// The size test must come first: with a text shorter than the tail, the unsigned subtraction would
// wrap around to a huge position and compare would throw.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Lower(std::string text) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char can hold.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

TEST(CompanySchemaTest, TotalsOfTablesFieldsAndIndexes) {
  const auto& tables = CompanyTables();
  int fields = 0, required = 0, indexes = 0, primaries = 0, descending = 0, without_indexes = 0;
  std::map<platform::TFieldType, int> per_type;
  for (const TableSchema& table : tables) {
    for (const FieldSchema& field : table.fields) {
      ++fields;
      // A bool adds 0 or 1, so the sums here and below count the entries whose flag is set.
      required += field.required;
      ++per_type[field.type];
    }
    for (const IndexSchema& index : table.indexes) {
      ++indexes;
      primaries += index.primary;
      descending += index.descending;
    }
    without_indexes += table.indexes.empty();
  }
  // The totals hang together: 49 primary indexes plus 10 tables without indexes make the 59
  // tables, and the counts per type below add up to the 583 fields. A deliberate schema change has
  // to update each total it touches.
  EXPECT_EQ(tables.size(), 59u);
  EXPECT_EQ(fields, 583);
  EXPECT_EQ(required, 40);
  EXPECT_EQ(indexes, 205);
  EXPECT_EQ(primaries, 49);
  EXPECT_EQ(descending, 13);
  EXPECT_EQ(without_indexes, 10);
  const std::map<platform::TFieldType, int> expected_per_type = {
      {platform::ftString, 154}, {platform::ftSmallint, 55}, {platform::ftInteger, 169}, {platform::ftAutoInc, 6},
      {platform::ftBoolean, 77}, {platform::ftFloat, 26},    {platform::ftCurrency, 66}, {platform::ftDate, 18},
      {platform::ftMemo, 11},    {platform::ftGraphic, 1}};
  // Comparing whole maps also catches a field of a type that isn't listed, since it would add a
  // key of its own.
  EXPECT_EQ(per_type, expected_per_type);
}

TEST(CompanySchemaTest, TablesAreInCreationOrderWithUniqueNames) {
  const auto& tables = CompanyTables();
  for (size_t n = 1; n < tables.size(); ++n) {
    // The comparison is strict, so besides wrong order it rejects two neighbours whose names
    // differ only in case, which the look-ups could not tell apart.
    EXPECT_LT(Lower(tables[n - 1].name), Lower(tables[n].name)) << tables[n].name;
  }
  EXPECT_EQ(tables.front().name, "APCheq");
  EXPECT_EQ(tables.back().name, "Warehse");
}

TEST(CompanySchemaTest, TheTablesWithoutIndexesAreTheControlTablesAndLogo) {
  std::set<std::string> without;
  for (const TableSchema& table : CompanyTables()) {
    if (table.indexes.empty()) without.insert(table.name);
  }
  // Comparing sets reports both a listed table that gained an index and an unlisted one that has
  // none.
  EXPECT_EQ(without, (std::set<std::string>{"APChqCtl", "APInvCtl", "ARInvCtl", "ARPmtCtl", "CustCtl", "FStmtCtl",
                                            "ItemCtl", "JVCtl", "VendCtl", "Logo"}));
}

TEST(CompanySchemaTest, CaseInsensitiveIndexes) {
  std::set<std::string> found;
  for (const TableSchema& table : CompanyTables()) {
    for (const IndexSchema& index : table.indexes) {
      // The table name is part of the entry because index names repeat between tables: TypeName1
      // occurs in CusType and ItemType, FullName in three tables.
      if (index.case_insensitive) found.insert(table.name + "." + index.name);
    }
  }
  EXPECT_EQ(found, (std::set<std::string>{"GLAccnt.AccountName1", "Bank.BankName1", "Carrier.CarrierName1",
                                          "Currency.CurrencyName1", "Customer.CustomerName1", "Item.ItemDescription1",
                                          "FStmt.StmtTitle1", "Tax.TaxName1", "CusType.TypeName1", "ItemType.TypeName1",
                                          "Vendor.VendorName1", "VendItem.VItemDescription1", "Warehse.WarehouseName1",
                                          "VContact.FullName", "CContact.FullName", "Salesman.FullName",
                                          "CContact.CustomerIDFullName", "VContact.VendorIDFullName"}));
  // Index raises when the name is unknown, so this line also proves that the index exists, not
  // merely that it is absent from the set above.
  EXPECT_FALSE(CompanyTable("FStmtLTo").Index("SeqEntered1").case_insensitive);
}

// The rules every table follows: sizes for strings only, one unnamed unique primary index first,
// no other unique index, "DESC" names exactly the descending indexes, index fields that exist,
// and single-field secondary indexes named after their field (with "1" for the name look-ups).
TEST(CompanySchemaTest, EveryTableFollowsTheConventions) {
  for (const TableSchema& table : CompanyTables()) {
    SCOPED_TRACE(table.name);
    ASSERT_FALSE(table.fields.empty());
    std::set<std::string> names;
    for (const FieldSchema& field : table.fields) {
      // insert reports false for a name already seen. Names are lowered first because FindField
      // ignores case and returns the first match, so a second field differing only in case could
      // never be reached by name.
      EXPECT_TRUE(names.insert(Lower(field.name)).second) << field.name;
      if (field.type == platform::ftString) {
        // A string field needs a size from 1 to 255; the other types must leave it at 0.
        EXPECT_TRUE(field.size >= 1 && field.size <= 255) << field.name;
      } else {
        EXPECT_EQ(field.size, 0) << field.name;
      }
    }
    if (table.indexes.empty()) continue;
    // A failed ASSERT ends the whole test, not just this table. It has to stop here, as
    // PrimaryIndex returns nullptr when the first index isn't primary.
    ASSERT_NE(table.PrimaryIndex(), nullptr);
    EXPECT_EQ(table.indexes.front().name, "");
    for (size_t n = 0; n < table.indexes.size(); ++n) {
      const IndexSchema& index = table.indexes[n];
      SCOPED_TRACE(index.name);
      // Exactly the index at position 0 may be primary, so this rejects a second primary index as
      // well as a misplaced one.
      EXPECT_EQ(index.primary, n == 0);
      // An equality of two flags checks both directions: a descending index must end in "DESC",
      // and a name ending in "DESC" must belong to a descending index.
      EXPECT_EQ(index.descending, EndsWith(index.name, "DESC"));
      EXPECT_FALSE(index.primary && (index.descending || index.case_insensitive));
      const auto fields = index.FieldNames();
      ASSERT_FALSE(fields.empty());
      // Index fields are plain text in the schema, so a misspelt one would otherwise go unnoticed
      // until the index is used.
      for (const std::string& field : fields) EXPECT_NE(table.FindField(field), nullptr) << field;
      // The primary index is exempt because it has no name. A secondary index on AccountName alone
      // may be called AccountName or AccountName1; those on several fields are free in their
      // naming.
      if (n > 0 && fields.size() == 1) {
        EXPECT_TRUE(index.name == fields[0] || index.name == fields[0] + "1");
      }
    }
  }
}

TEST(CompanySchemaTest, IndexOptionsAreWhatTheIndexDefinitionsTake) {
  const TableSchema& hist = CompanyTable("GLHist");
  EXPECT_EQ(hist.Index("").Options(), (platform::TIndexOptions{platform::ixPrimary, platform::ixUnique}));
  EXPECT_EQ(hist.Index("PeriodDateJVDESC").Options(), platform::TIndexOptions{platform::ixDescending});
  // The vectors are compared element by element, so this checks the order of the key fields as
  // well as their names.
  EXPECT_EQ(hist.Index("PeriodDateJVDESC").FieldNames(),
            (std::vector<std::string>{"GLYear", "GLPeriod", "TransDate", "JVNumber", "GLHistID"}));
  EXPECT_EQ(CompanyTable("GLAccnt").Index("AccountName1").Options(),
            platform::TIndexOptions{platform::ixCaseInsensitive});
  EXPECT_EQ(hist.Index("Source").Options(), platform::TIndexOptions{});
}

TEST(CompanySchemaTest, LookUpsIgnoreCase) {
  struct Case {
    std::string table, field;
    // In a row with 0 the remaining columns are not compared, because the loop moves on after
    // checking that the look-up fails.
    int field_no;  // 0: no such field
    platform::TFieldType type;
    int size;
    bool required;
  };
  const Case cases[] = {
      {"GLAccnt", "GLAccountID", 1, platform::ftInteger, 0, false},
      {"glaccnt", "accountname", 3, platform::ftString, 50, true},
      {"Currency", "GainLossExchangeGLAccntID", 4, platform::ftInteger, 0, false},
      {"GLHIST", "GLHistID", 1, platform::ftAutoInc, 0, false},
      {"Company", "BackupOnExit", 31, platform::ftSmallint, 0, false},
      {"Users", "VendorItems", 44, platform::ftBoolean, 0, false},
      {"Logo", "Logo", 1, platform::ftGraphic, 0, false},
      {"Tax", "Rate", 3, platform::ftFloat, 0, true},
      {"GLAccnt", "GLAccountNo", 0, platform::ftUnknown, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table + "." + c.field);
    const TableSchema* table = FindCompanyTable(c.table);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->FieldNo(c.field), c.field_no);
    const FieldSchema* field = table->FindField(c.field);
    if (c.field_no == 0) {
      EXPECT_EQ(field, nullptr);
      // The two kinds of look-up must agree on a missing field: FindField gives nullptr where
      // Field raises.
      EXPECT_THROW(table->Field(c.field), std::out_of_range);
      continue;
    }
    ASSERT_NE(field, nullptr);
    // Comparing addresses shows that the look-up returns the schema's own element, and that field
    // number n stands at position n - 1, for example AccountName with number 3 at `fields[2]`.
    EXPECT_EQ(field, &table->fields[c.field_no - 1]);
    EXPECT_EQ(field->type, c.type);
    EXPECT_EQ(field->size, c.size);
    EXPECT_EQ(field->required, c.required);
  }
  EXPECT_EQ(FindCompanyTable("Customers"), nullptr);
  EXPECT_THROW(CompanyTable("Customers"), std::out_of_range);
  // The raising and the non-raising look-up must reach the same element, whatever the case of the
  // table and index names.
  EXPECT_EQ(&CompanyTable("jvdet").Index("glaccountid"), CompanyTable("JVDet").FindIndex("GLAccountID"));
  EXPECT_EQ(CompanyTable("JVDet").FindIndex("Posted"), nullptr);
  // JVCtl is one of the tables without indexes, so no index name can be found in it.
  EXPECT_THROW(CompanyTable("JVCtl").Index(""), std::out_of_range);
}

TEST(CompanySchemaTest, SharedTableSettings) {
  // These settings are compared one by one, so a changed value in CompanyTableOptions is reported
  // under its own name.
  const cairn::TableCreateOptions options = CompanyTableOptions();
  EXPECT_EQ(options.header.locale_id, 0);
  EXPECT_EQ(options.header.user_major, 1);
  EXPECT_EQ(options.header.user_minor, 0);
  EXPECT_FALSE(options.header.encrypted);
  EXPECT_EQ(options.password, "");
  EXPECT_EQ(options.header.description, "");
  EXPECT_EQ(options.header.index_page_size, 4096);
  EXPECT_EQ(options.header.blob_block_size, 512);
  EXPECT_EQ(options.header.last_auto_inc, -1);
  EXPECT_EQ(options.text_index_fields, "");
}

}  // namespace
}  // namespace kestal
