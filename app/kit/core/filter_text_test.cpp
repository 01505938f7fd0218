// Filter texts read back by the engine: each term, set as a table's filter, finds exactly the rows
// whose field holds the value, also when the value is written to look like more of an expression.
#include "app/kit/core/filter_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "app/kit/core/company_test_support.h"

namespace kestal::kit_testing {
namespace {

// Fills one table with four rows in the constructor; the tests run filter texts over it through
// Passing and compare the IDs that come out.
class FilterTextTest : public CompanyTest {
 protected:
  FilterTextTest() {
    CreateTable("Sample", [](cairn::TCairnTable& table) {
      auto& fields = table.TableFieldDefs();
      fields.Add("ID", platform::ftInteger, {.required = true});
      fields.Add("Name", platform::ftString, {.size = 40});
      fields.Add("Amount", platform::ftFloat);
      fields.Add("Price", platform::ftCurrency);
      fields.Add("Flag", platform::ftBoolean);
      table.IndexDefs().Add("", "ID", {platform::ixPrimary, platform::ixUnique});
    });
    struct Row {
      int id;
      const char* name;
      double amount;
      double price;
      bool flag;
    };
    auto sample = OpenTable("Sample");
    // The rows make a wrong literal show: a quote in a name, a negative ID, amount and price, an
    // amount beyond 64 bits, a price with four decimals. The amounts are exact in binary, so a
    // filter can test them for equality.
    for (const Row& row : {Row{1, "O'Brien", 1.5, 12.3456, true}, Row{2, "x", -2.25, 0.5, false},
                           Row{3, "", 1e20, -7.0001, true}, Row{-4, "a", 0, 0, false}}) {
      sample->Append();
      sample->FieldByName("ID").SetAsInteger(row.id);
      // Row 3 has its name left unassigned, which makes it the one row the null tests are expected
      // to single out.
      if (*row.name != '\0') sample->FieldByName("Name").SetAsString(row.name);
      sample->FieldByName("Amount").SetAsFloat(row.amount);
      sample->FieldByName("Price").SetAsFloat(row.price);
      sample->FieldByName("Flag").SetAsBoolean(row.flag);
      sample->Post();
    }
  }

  // The IDs of the rows the filter passes.
  std::set<int> Passing(const std::string& filter) {
    auto sample = OpenTable("Sample");
    sample->SetFilterText(filter);
    sample->SetFiltered(true);
    // Collected into a set, so the order in which the table walks its rows has no say in the
    // comparison.
    std::set<int> ids;
    for (sample->First(); !sample->Eof(); sample->Next()) ids.insert(sample->FieldByName("ID").AsInteger());
    return ids;
  }
};

// Checks both the text and the rows it finds, since a text can look right and still be read
// differently. The names with quotes show why these are doubled: written bare, x' OR 'a'='a would
// give (Name = 'x' OR 'a'='a'), a condition true for every row.
TEST_F(FilterTextTest, EveryTermIsReadBackByTheEngineAsTheValueItWasGiven) {
  struct Case {
    std::string filter;
    std::string written;
    std::set<int> ids;
  } cases[] = {
      {FilterTerm("ID", 2), "(ID = 2)", {2}},
      {FilterTerm("ID", -4), "(ID = -4)", {-4}},
      {FilterTerm("ID", platform::Variant(int64_t{3})), "(ID = 3)", {3}},
      {FilterTerm("Name", "O'Brien"), "(Name = 'O''Brien')", {1}},
      {FilterTerm("Name", "x' OR 'a'='a"), "(Name = 'x'' OR ''a''=''a')", {}},
      {FilterTerm("Name", "x') OR (ID <> 0"), "(Name = 'x'') OR (ID <> 0')", {}},
      {FilterTerm("Amount", 1.5), "(Amount = 1.5)", {1}},
      {FilterTerm("Amount", -2.25), "(Amount = -2.25)", {2}},
      {FilterTerm("Amount", 1e20), "(Amount = 100000000000000000000.0)", {3}},
      {FilterTerm("Price", platform::Variant::FromCurrency(123456)), "(Price = 12.3456)", {1}},
      {FilterTerm("Price", platform::Variant::FromCurrency(-70001)), "(Price = -7.0001)", {3}},
      {FilterTerm("Flag", true), "(Flag = true)", {1, 3}},
      {FilterTerm("Flag", false), "(Flag = false)", {-4, 2}},
      {NullTerm("Name"), "(Name = null)", {3}},
      {FilterTerm("Name", platform::Variant::Null()), "(Name = null)", {3}},
      {NotNullTerm("Name"), "(Name <> null)", {-4, 1, 2}},
      {JoinFilterTerms({FilterTerm("Flag", true), "", FilterTerm("Amount", 1.5)}),
       "(Flag = true) AND (Amount = 1.5)",
       {1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.filter, c.written);
    EXPECT_EQ(Passing(c.filter), c.ids) << c.filter;
  }
  // With no term left the text is empty, with no stray AND.
  EXPECT_EQ(JoinFilterTerms({"", ""}), "");
}

TEST_F(FilterTextTest, AValueWithNoLiteralIsRefusedAndATextShapedAsAnExpressionFindsNothing) {
  // A text in place of a number is compared as a value, never read as more expression.
  const std::string number_shaped = FilterTerm("ID", "2004) OR (1=1");
  EXPECT_EQ(number_shaped, "(ID = '2004) OR (1=1')");
  std::set<int> found;
  try {
    found = Passing(number_shaped);
  } catch (const std::exception&) {
    // Refused by the engine as a text compared with a number: as good as finding nothing.
  }
  // Holds on both paths: when Passing throws, the assignment does not happen and the set is still
  // empty.
  EXPECT_TRUE(found.empty());

  // The NaN, the infinity and the two texts are of kinds that do have literals, so their refusal
  // comes from Decimal and Quoted; the unassigned value, the date and the array reach the throw at
  // the end of FilterValue.
  for (const platform::Variant& value :
       {platform::Variant(), platform::Variant::FromDateTime(platform::EncodeDate(2024, 3, 1)),
        platform::Variant(std::numeric_limits<double>::quiet_NaN()),
        platform::Variant(std::numeric_limits<double>::infinity()), platform::Variant("line\rbreak"),
        platform::Variant("new\nline"), platform::VarArrayOf({1, 2})}) {
    EXPECT_THROW(FilterValue(value), std::invalid_argument) << platform::VarTypeName(value.Type());
  }
  // Pasted in unchecked, this name would make (ID) OR (1 = 1), which is why the name is tested as
  // well as the value.
  EXPECT_THROW(FilterTerm("ID) OR (1", 1), std::logic_error);
}

}  // namespace
}  // namespace kestal::kit_testing
