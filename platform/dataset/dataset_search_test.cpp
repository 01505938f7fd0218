// Locate, Lookup, filters and the Find family through the in-memory dataset.
#include <gtest/gtest.h>

#include "platform/dataset/dataset.h"
#include "platform/dataset/dataset_test_support.h"

namespace platform {
namespace {

using testing_support::MakeDataSet;
using testing_support::VectorDataSet;

// Checks searches, lookups and filters against five small customer records. The rows are chosen to
// tell near matches apart: names differ by case or length, one City is null, and two records share
// the balance 5.5. Each test opens its own copy, so edits in one do not reach another. Besides the
// result of a search, the tests check where the dataset stands afterwards, both on a match and on
// a miss.
std::unique_ptr<VectorDataSet> Customers() {
  return MakeDataSet({{"ID", ftInteger}, {"Name", ftString, 20}, {"City", ftString, 20}, {"Balance", ftCurrency}},
                     {{1, "Smith", "Boston", 10.0},
                      {2, "smithers", "Austin", 0.0},
                      {3, "Jones", "Boston", 5.5},
                      {4, "Smythe", Variant::Null(), 5.5},
                      {5, "SMITH", "Austin", -2.0}});
}

TEST(Locate, CaseAndPartialKeys) {
  struct Case {
    const char* fields;
    Variant values;
    TLocateOptions options;
    int found;  // ID, 0 for none
  };
  const Case cases[] = {
      {"Name", "Smith", {}, 1},
      {"Name", "SMITH", {}, 5},
      {"Name", "smith", {}, 0},
      {"Name", "smith", {loCaseInsensitive}, 1},
      {"Name", "smi", {loPartialKey}, 2},
      {"Name", "SMI", {loPartialKey}, 5},
      {"Name", "smit", {loCaseInsensitive, loPartialKey}, 1},
      {"Name", "Smithers", {loCaseInsensitive}, 2},
      {"Name", "Smithersons", {loPartialKey, loCaseInsensitive}, 0},
      {"City;Name", VarArrayOf({"Austin", "SMITH"}), {}, 5},
      {"City;Name", VarArrayOf({"austin", "smi"}), {loCaseInsensitive, loPartialKey}, 2},
      {"Name;City", VarArrayOf({"Sm", "Aus"}), {loPartialKey}, 0},  // only the last key is partial
      {"City", Variant::Null(), {}, 4},
      {"Balance", 5.5, {}, 3},
      {"Balance;City", VarArrayOf({5.5, Variant::Null()}), {}, 4},
      {"ID", "3", {}, 3},
      {"ID", 6, {}, 0},
  };
  auto ds = Customers();
  for (const Case& c : cases) {
    // Starting from ID 5 shows that the search begins at the first record and not at the current
    // one, and gives a miss a known position to stay on. Where ID 5 is also the match, only the
    // returned bool tells the two apart.
    ds->Last();
    bool found = ds->Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, c.found != 0) << c.fields << " " << c.values.AsString();
    EXPECT_EQ(ds->FieldByName("ID").AsInteger(), c.found != 0 ? c.found : 5) << c.fields;  // not found: stays
  }
}

TEST(Locate, RefusesKeysThatDoNotFit) {
  auto ds = Customers();
  // In turn: an unknown field, one value for two fields, two values for one field, and no field at
  // all.
  EXPECT_THROW(ds->Locate("Nope", 1, {}), EDatabaseError);
  EXPECT_THROW(ds->Locate("ID;Name", 1, {}), EDatabaseError);
  EXPECT_THROW(ds->Locate("ID", VarArrayOf({1, 2}), {}), EDatabaseError);
  EXPECT_THROW(ds->Locate("", 1, {}), EDatabaseError);
}

TEST(Lookup, AnswersWithoutMoving) {
  auto ds = Customers();
  ds->Next();
  // Lookup reads the match from the spare buffer and never runs AfterScroll, so the count must
  // stay 0.
  int scrolls = 0;
  ds->AfterScroll = [&](TDataSet&) { ++scrolls; };
  EXPECT_EQ(ds->Lookup("Name", "Jones", "City"), Variant("Boston"));
  EXPECT_EQ(ds->Lookup("ID", 5, "Name;Balance"), VarArrayOf({"SMITH", -2.0}));
  EXPECT_TRUE(ds->Lookup("Name", "jones", "City").IsNull());  // exact, case-sensitive
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 2);
  EXPECT_EQ(scrolls, 0);
  ds->Next();  // the window still follows the dataset's own position
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 3);
}

TEST(Filter, OnFilterRecordHidesRecordsWhileFiltered) {
  auto ds = Customers();
  ds->SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName("City").AsString() == "Boston"; });
  EXPECT_EQ(ds->RecordCount(), 5);  // not filtered yet
  ds->SetFiltered(true);
  EXPECT_EQ(ds->RecordCount(), 2);
  std::vector<int> ids;
  for (ds->First(); !ds->Eof(); ds->Next()) ids.push_back(ds->FieldByName("ID").AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{1, 3}));
  EXPECT_FALSE(ds->Locate("ID", 2, {}));  // only visible records are found

  // A record that stops passing leaves the view when it is posted.
  ds->First();
  ds->Edit();
  ds->FieldByName("City").SetAsString("Dallas");
  ds->Post();
  // Record 1 no longer passes the filter, so the resync after the post settles on the next one
  // that does, ID 3.
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 3);
  EXPECT_EQ(ds->RecordCount(), 1);
  ds->SetFiltered(false);
  EXPECT_EQ(ds->RecordCount(), 5);
}

TEST(Filter, AFailingHandlerGoesToTheApplicationAndItsAnswerStands) {
  std::vector<std::string> reported;
  ApplicationExceptionHandler previous =
      SetApplicationExceptionHandler([&](const std::exception& e) { reported.push_back(e.what()); });
  auto ds = Customers();
  ds->SetOnFilterRecord([](TDataSet& d, bool& accept) {
    accept = d.FieldByName("ID").AsInteger() != 3;
    if (d.FieldByName("ID").AsInteger() == 4) throw EDatabaseError("bad record 4");
    if (d.FieldByName("ID").AsInteger() == 5) Abort();
  });
  ds->SetFiltered(true);
  // Only ID 3 is rejected. For IDs 4 and 5 accept was set to true before the exception, and that
  // answer counts.
  EXPECT_EQ(ds->RecordCount(), 4);
  EXPECT_EQ(reported.front(), "bad record 4");
  // The filter can run more than once for a record, so the same message may be reported
  // repeatedly; the test does not fix how often.
  for (const std::string& r : reported) EXPECT_EQ(r, "bad record 4");  // EAbort reaches no handler
  // The handler refers to the local vector, so it must be replaced before the test returns.
  SetApplicationExceptionHandler(previous);
}

TEST(Find, SearchesByTheFilterWithoutFilteringTheDataSet) {
  auto ds = Customers();
  ds->filter_evaluator = [](const std::string& filter, TDataSet& d) {
    // Accepts only this exact filter text, so the later change to "none" rejects every record.
    return filter == "City = 'Austin'" && d.FieldByName("City").AsString() == "Austin";
  };
  ds->SetFilterText("City = 'Austin'");
  ASSERT_TRUE(ds->FindFirst());
  EXPECT_TRUE(ds->Found());
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 2);
  ASSERT_TRUE(ds->FindNext());
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 5);
  // A miss leaves the dataset on ID 5, which is why the FindPrior that follows goes back to ID 2.
  EXPECT_FALSE(ds->FindNext());
  EXPECT_FALSE(ds->Found());
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 5);
  ASSERT_TRUE(ds->FindPrior());
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 2);
  ASSERT_TRUE(ds->FindLast());
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 5);
  EXPECT_EQ(ds->RecordCount(), 5);  // still unfiltered

  // Changing the filter text while filtered moves to the first match.
  ds->SetFiltered(true);
  EXPECT_EQ(ds->RecordCount(), 2);
  ds->Last();
  ds->SetFilterText("none");
  EXPECT_TRUE(ds->IsEmpty());
}

}  // namespace
}  // namespace platform
