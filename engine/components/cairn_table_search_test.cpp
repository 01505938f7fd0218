// Ranges, key entry, filters, searches and master/detail of the table component over the real
// engine.
#include <gtest/gtest.h>

#include "engine/components/cairn_table.h"
#include "engine/components/table_test_support.h"
#include "engine/core/database/data_table_test_support.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"

namespace cairn {
namespace {

using components_testing::MessageOf;
using components_testing::TableSessionsTest;
using table_testing::CodeOf;
using namespace platform;  // the dataset names

// Each test starts with the table open and ten records from Fill. The expectations rest on that
// data: record k has ID k, the name "Item k" and Amount 10 * k, so Amount 80 belongs to ID 8.
class TableSearchTest : public TableSessionsTest {
 protected:
  TableSearchTest() : items(Items()) {
    items->Open();
    Fill(*items, 10);
  }
  std::unique_ptr<TCairnTable> items;
};

TEST_P(TableSearchTest, RangesOnMultiFieldAndDescendingKeys) {
  items->SetIndexName("ByAmountName");  // Amount descending, then Name
  // Bounds are given in index order, so with Amount descending the larger value is the start. One
  // value per bound covers just the first key field, and both ends belong to the range: 80, 70, 60
  // and 50 give four records.
  items->SetRange({Variant(80)}, {Variant(50)});
  EXPECT_EQ(AllIds(*items), (std::vector<int>{8, 7, 6, 5}));
  EXPECT_EQ(items->RecordCount(), 4);

  // With both key fields given and equal bounds, the range shrinks to one record.
  items->SetRange({Variant(30), Variant("Item 3")}, {Variant(30), Variant("Item 3")});
  EXPECT_EQ(AllIds(*items), (std::vector<int>{3}));

  items->CancelRange();
  EXPECT_EQ(items->RecordCount(), 10);

  // The same range twice goes to the cursor once: the second call does not move.
  items->SetRange({Variant(90)}, {Variant(10)});
  // The range starts on ID 9, so two steps lead to ID 7. Had the repeated call below applied the
  // range again, the cursor would be back on 9.
  items->Next();
  items->Next();
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 7);
  items->SetRange({Variant(90)}, {Variant(10)});
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 7);
  items->SetRange({Variant(90)}, {Variant(20)});
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 9) << "a new range moves to its first record";
  items->CancelRange();
  items->CancelRange();  // none left: nothing happens

  // A range through key entry, on the primary index.
  items->SetIndexName("");
  // In dsSetKey an assignment to a field fills the range key and not a record. That is why Name,
  // which is no part of the primary index, is refused here.
  items->SetRangeStart();
  EXPECT_EQ(items->State(), dsSetKey);
  items->FieldByName("ID").SetAsInteger(3);
  EXPECT_EQ(MessageOf([&] { items->FieldByName("Name").SetAsString("x"); }),
            "Field 'Name' is not in the current index");
  // This moves on from the start key to the end key while key entry goes on. ApplyRange then uses
  // both and returns to browsing.
  items->SetRangeEnd();
  items->FieldByName("ID").SetAsInteger(5);
  items->ApplyRange();
  EXPECT_EQ(items->State(), dsBrowse);
  EXPECT_EQ(AllIds(*items), (std::vector<int>{3, 4, 5}));

  // A cancelled key entry leaves the range as it was.
  items->SetRangeEnd();
  // Had this 9 been kept, ApplyRange below would show IDs 3 to 9.
  items->FieldByName("ID").SetAsInteger(9);
  items->Cancel();
  items->ApplyRange();
  EXPECT_EQ(AllIds(*items), (std::vector<int>{3, 4, 5}));
  items->CancelRange();

  // This table has no primary definition, so its primary index is on RecordID, which is not among
  // its fields. A range on it has no field to put the values into.
  TCairnTable plain;
  plain.SetDatabaseName("Company");
  plain.SetTableName("Plain");
  plain.TableFieldDefs().Add("Name", ftString, {.size = 10});
  plain.CreateTable();
  plain.Open();
  EXPECT_EQ(MessageOf([&] { plain.SetRange({Variant(1)}, {Variant(2)}); }), "Cannot access index field 'RecordID'");
}

TEST_P(TableSearchTest, FiltersWithOptionsAndTheFilterRecordCounts) {
  items->SetFilterText("Amount > 60");
  EXPECT_EQ(items->RecordCount(), 10) << "stored only while Filtered is off";
  items->SetFiltered(true);
  EXPECT_EQ(AllIds(*items), (std::vector<int>{7, 8, 9, 10}));
  // The engine setting decides whether RecordCount gives the 4 records that pass or all 10. Record
  // numbers are unavailable under a filter with either setting.
  for (const bool counts : {true, false}) {
    engine().SetFilterRecordCounts(counts);
    EXPECT_EQ(items->RecordCount(), counts ? 4 : 10) << counts;
    EXPECT_FALSE(items->IsSequenced()) << counts;
  }
  items->SetFiltered(false);
  EXPECT_TRUE(items->IsSequenced());
  // The table is on its primary index, so these bounds are IDs and three records lie between them.
  items->SetRange({Variant(2)}, {Variant(4)});
  engine().SetFilterRecordCounts(false);
  EXPECT_EQ(items->RecordCount(), 3) << "a range alone is counted";
  EXPECT_FALSE(items->IsSequenced()) << "but record numbers are not offered";
  // The setting belongs to the engine and not to the table, so it would otherwise stay off for the
  // rest of the test.
  engine().SetFilterRecordCounts(true);
  EXPECT_TRUE(items->IsSequenced());
  items->CancelRange();

  // Changing the text while filtered moves to the first record that passes.
  items->SetFiltered(true);
  // The cursor goes to ID 10, whose Amount of 100 fails the next filter, so arriving on ID 1 must
  // come from the change of text.
  items->Last();
  items->SetFilterText("Amount < 30");
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 1);
  EXPECT_EQ(AllIds(*items), (std::vector<int>{1, 2}));

  items->SetFilterText("Name = 'item 3'");
  EXPECT_TRUE(items->IsEmpty());
  items->SetFilterOptions({foCaseInsensitive});
  EXPECT_EQ(AllIds(*items), (std::vector<int>{3}));

  items->SetFilterOptions({});
  items->SetFilterText("Name = 'Item 1*'");
  EXPECT_EQ(AllIds(*items), (std::vector<int>{1, 10})) << "a trailing * compares a prefix";
  // Without partial compare the asterisk is an ordinary character, and no name contains one.
  items->SetFilterOptions({foNoPartialCompare});
  EXPECT_TRUE(items->IsEmpty());

  EXPECT_EQ(CodeOf([&] { items->SetFilterText("Amount >"); }), CAIRN_INVALIDFILTER);
  EXPECT_EQ(items->Filter(), "Name = 'Item 1*'") << "a refused text is not stored";

  // OnFilterRecord with the text: both must pass.
  items->SetFilterOptions({});
  items->SetFilterText("Amount >= 30");
  // The text lets IDs 3 to 10 through and the handler keeps the even ones. Setting an empty
  // handler afterwards leaves the text alone in force.
  items->SetOnFilterRecord(
      [](TDataSet& dataset, bool& accept) { accept = dataset.FieldByName("ID").AsInteger() % 2 == 0; });
  EXPECT_EQ(AllIds(*items), (std::vector<int>{4, 6, 8, 10}));
  items->SetOnFilterRecord({});
  EXPECT_EQ(AllIds(*items), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10}));
  items->SetFiltered(false);
  EXPECT_EQ(items->RecordCount(), 10);
}

TEST_P(TableSearchTest, FindFirstAndNextSearchWithTheFilterAndLeaveTheTableUnfiltered) {
  // Filtered stays off throughout. The Find calls use the text for their own search, in which IDs
  // 4, 5 and 6 pass.
  items->SetFilterText("Amount >= 40 and Amount <= 60");
  ASSERT_TRUE(items->FindFirst());
  EXPECT_TRUE(items->Found());
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 4);
  EXPECT_FALSE(items->Filtered());
  EXPECT_EQ(items->RecordCount(), 10);
  ASSERT_TRUE(items->FindNext());
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 5);
  ASSERT_TRUE(items->FindLast());
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 6);
  ASSERT_TRUE(items->FindPrior());
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 5);
  // This step goes from ID 5 to 6, the last match, so that the next call has nothing left to find.
  items->FindNext();
  EXPECT_FALSE(items->FindNext());
  EXPECT_FALSE(items->Found());
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 6) << "the position stays when nothing more is found";
  items->Next();
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 7) << "the window shows the whole table again";
}

TEST_P(TableSearchTest, LocateAndLookupWithTheirLimitsAndMessages) {
  // This order begins with ID 10 where the primary index begins with ID 1, so the partial search
  // below shows which order Locate follows.
  items->SetIndexName("ByAmountName");
  ASSERT_TRUE(items->Locate("Name", Variant("It"), {loPartialKey}));
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 10) << "the first in the cursor's order";
  EXPECT_FALSE(items->Locate("Name", Variant("it"), {loPartialKey}));
  ASSERT_TRUE(items->Locate("Name", Variant("item 7"), {loCaseInsensitive}));
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 7);
  // Several field names are separated by semicolons and take an array with one value for each, in
  // the same order.
  ASSERT_TRUE(items->Locate("Amount;Name", VarArrayOf({Variant(30), Variant("Item 3")}), {}));
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 3);
  EXPECT_FALSE(items->Locate("ID", Variant(99), {}));
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 3) << "nothing found: the position stays";

  EXPECT_EQ(items->Lookup("ID", Variant(6), "Name").AsString(), "Item 6");
  // One result field gives a plain value, while several give an array in the order of the names,
  // so element 1 is the Amount.
  const Variant both = items->Lookup("ID", Variant(2), "Name;Amount");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both.Items()[1].AsInteger(), 20);
  EXPECT_TRUE(items->Lookup("ID", Variant(99), "Name").IsNull());
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 3) << "a lookup does not move the dataset";
  // ByAmountName is still in use, so the record after Amount 30 is Amount 20, which is ID 2.
  items->Next();
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 2);

  // The loop adds 128 names to the first one, which makes 129 and is refused.
  std::string many = "ID";
  for (int k = 1; k < 129; ++k) many += ";ID";
  EXPECT_EQ(MessageOf([&] { items->Locate(many, Variant(1), {}); }), "Too many fields for locate");
  EXPECT_EQ(MessageOf([&] {
              items->Locate("ID;Notes", VarArrayOf({Variant(1), Variant("x")}), {});
            }),
            "Blob field 'Notes' not allowed in locate or lookup");
  EXPECT_EQ(MessageOf([&] { items->Locate("", Variant(1), {}); }), "No fields specified for locate");
  EXPECT_EQ(MessageOf([&] { items->Lookup("Nothing", Variant(1), "ID"); }), "Field 'Nothing' not found");
}

TEST_P(TableSearchTest, TheFilterStateIsSavedClearedAndRestored) {
  items->SetFilterText("Amount > 50");
  items->SetFiltered(true);
  // The filter alone would pass IDs 6 to 10. The result 7 to 9 at the end therefore needs the
  // range to be restored as well as the text.
  items->SetRange({Variant(7)}, {Variant(9)});
  items->SaveFilterState();
  EXPECT_FALSE(items->Filtered());
  // Saving has already turned Filtered off. Clearing also lifts the range, which brings the count
  // back to 10.
  items->ClearFilterState();
  EXPECT_EQ(items->RecordCount(), 10);
  EXPECT_TRUE(items->RestoreFilterState()) << "the range goes to the cursor again";
  EXPECT_TRUE(items->Filtered());
  EXPECT_EQ(items->Filter(), "Amount > 50");
  EXPECT_EQ(AllIds(*items), (std::vector<int>{7, 8, 9}));
}

class MasterDetailTest : public TableSessionsTest {
 protected:
  MasterDetailTest() {
    TCairnTable maker;
    maker.SetDatabaseName("Company");
    maker.SetTableName("Invoices");
    maker.TableFieldDefs().Add("InvoiceNo", ftInteger);
    maker.TableFieldDefs().Add("ID", ftInteger);
    maker.TableFieldDefs().Add("Total", ftInteger);
    maker.IndexDefs().Add("", "InvoiceNo", {ixPrimary});
    // ID leads this index because the detail table is linked on it. InvoiceNo then orders the
    // invoices of one item.
    maker.IndexDefs().Add("ByItem", "ID;InvoiceNo", {});
    maker.CreateTable();
    maker.Open();
    int number = 100;
    // A braced list is evaluated from left to right, so Total uses the number already incremented:
    // the first record is 101, 1, 202. Item 1 gets invoices 101 and 102, item 2 gets 103, item 3
    // gets 104 to 106, and item 4 has none.
    for (const int id : {1, 1, 2, 3, 3, 3}) maker.AppendRecord({Variant(++number), Variant(id), Variant(number * 2)});
  }
};

TEST_P(MasterDetailTest, TheDetailFollowsTheMasterAndNewRecordsTakeItsKey) {
  auto items = Items();
  items->Open();
  Fill(*items, 4);
  TDataSource source;
  source.SetDataSet(items.get());
  TCairnTable invoices;
  invoices.SetDatabaseName("Company");
  invoices.SetTableName("Invoices");
  invoices.SetIndexName("ByItem");
  invoices.SetMasterFields("ID");
  invoices.SetMasterSource(&source);
  items->First();
  invoices.Open();
  // Each call starts again from First, because the previous walk left the detail table at its end.
  // The lambda does no filtering, so what it returns is what the link lets through.
  const auto numbers = [&] {
    std::vector<int> seen;
    for (invoices.First(); !invoices.Eof(); invoices.Next())
      seen.push_back(invoices.FieldByName("InvoiceNo").AsInteger());
    return seen;
  };
  EXPECT_EQ(numbers(), (std::vector<int>{101, 102}));
  // Moving the master is enough; nothing is called on the detail table to refresh it.
  items->Next();
  EXPECT_EQ(numbers(), (std::vector<int>{103}));
  items->Next();
  EXPECT_EQ(numbers(), (std::vector<int>{104, 105, 106}));
  items->Next();
  EXPECT_TRUE(invoices.IsEmpty());

  invoices.Append();
  EXPECT_EQ(invoices.FieldByName("ID").AsInteger(), 4) << "the master's key";
  invoices.FieldByName("InvoiceNo").SetAsInteger(200);
  invoices.Post();
  EXPECT_EQ(numbers(), (std::vector<int>{200}));

  std::vector<TField*> master_fields;
  std::vector<TField*> detail_fields;
  // The two lists differ in length: the master side holds the one linked field, the detail side
  // both fields of ByItem.
  invoices.GetDetailLinkFields(master_fields, detail_fields);
  ASSERT_EQ(master_fields.size(), 1u);
  EXPECT_EQ(master_fields[0]->FieldName(), "ID");
  ASSERT_EQ(detail_fields.size(), 2u);
  EXPECT_EQ(detail_fields[0]->FieldName(), "ID");

  // The items table is already the master of invoices, so taking invoices as its own master would
  // close a loop.
  TDataSource invoice_source;
  invoice_source.SetDataSet(&invoices);
  EXPECT_EQ(MessageOf([&] { items->SetMasterSource(&invoice_source); }), "Circular data links are not allowed");

  // The count is the six records from the fixture and the one posted above.
  invoices.SetMasterSource(nullptr);
  EXPECT_EQ(invoices.RecordCount(), 7) << "without a master the whole table";
}

// TEST_P bodies run only for a suite that is instantiated, so a new fixture needs its own line
// here.
KESTAL_TABLE_SUITE_BOTH_WAYS(TableSearchTest);
KESTAL_TABLE_SUITE_BOTH_WAYS(MasterDetailTest);

}  // namespace
}  // namespace cairn
