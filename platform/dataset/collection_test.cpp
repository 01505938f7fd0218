// Collections, definitions, parameters, string lists and streams.
#include "platform/dataset/collection.h"

#include <gtest/gtest.h>

#include "platform/dataset/dataset_test_support.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/params.h"
#include "platform/dataset/streams.h"
#include "platform/dataset/string_list.h"

namespace platform {
namespace {

using testing_support::VectorDataSet;

// Counts the changes a field-definition collection reports to its dataset.
class CountingDataSet : public VectorDataSet {
 public:
  CountingDataSet() : VectorDataSet({{"ID", ftInteger}}) {}
  // Only counts; the collection calls this from its Update, thus once for each change reported
  // outside a bracket.
  void DefChanged(TDefCollection&) override { ++changes; }
  int changes = 0;
};

TEST(Collection, ChangesReportOncePerUpdateBracket) {
  CountingDataSet ds;
  TFieldDefs& defs = ds.FieldDefs();
  defs.Add("A", ftString, 10);
  EXPECT_EQ(ds.changes, 1);  // Add brackets its own steps
  defs.BeginUpdate();
  defs.Add("B", ftInteger);
  // "A" grows from 10 to 12 inside the bracket, so this and the addition of "B" add just one to
  // the count when the bracket closes.
  defs[0].SetSize(12);
  defs.EndUpdate();
  EXPECT_EQ(ds.changes, 2);
  // Moves "B" from position 1 to 0, which leaves the order B, A for the checks below.
  defs[1].SetIndex(0);
  EXPECT_EQ(defs[0].Name(), "B");
  EXPECT_EQ(defs[0].FieldNo(), 1);  // a definition without a number answers its position
  EXPECT_EQ(defs.Find("b").Name(), "B");
  // Find on field definitions raises for an unknown name, unlike the base collection's, which
  // returns nullptr.
  EXPECT_THROW(defs.Find("C"), EDatabaseError);
  EXPECT_THROW(defs.Add("a", ftString, 1), EDatabaseError);
  EXPECT_THROW(defs.Add("", ftString, 1), EDatabaseError);
  // The two refused additions, a repeated name in other case and an empty name, left no item
  // behind.
  EXPECT_EQ(defs.Count(), 2);

  // With no dataset, changes of the copy have nobody to reach; the items and their order are
  // copied all the same, so "A" with size 12 is at position 1.
  TFieldDefs copy(nullptr);
  copy.Assign(defs);
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy[1].Size(), 12);
  TParams params;
  EXPECT_THROW(params.Assign(defs), EDatabaseError);  // "Cannot assign a TFieldDefs to a TParams"
}

TEST(Collection, IndexDefinitionsForFieldLists) {
  TIndexDefs defs(nullptr);
  defs.Add("", "ID", {ixPrimary, ixUnique});
  defs.Add("ByNameDesc", "Name", {ixDescending});
  defs.Add("ByNameCity", "Name;City", {ixCaseInsensitive});
  defs.Add("ByNameX", "NameX", {});
  EXPECT_THROW(defs.Add("bynamedesc", "City", {}), EDatabaseError);
  // "Name" matches as the leading field of "Name;City": an index may cover more fields than were
  // asked for.
  EXPECT_EQ(defs.GetIndexForFields("Name", false)->Name(), "ByNameCity");  // not descending, nor NameX
  EXPECT_EQ(defs.GetIndexForFields("name;city", true)->Name(), "ByNameCity");
  // The second argument demands a case-insensitive index, and the one on "ID" lacks that option.
  EXPECT_EQ(defs.GetIndexForFields("ID", true), nullptr);  // not case-insensitive
  EXPECT_EQ(&defs.FindIndexForFields("ID"), &defs[0]);
  // "City" occurs only as the second field of "Name;City", which does not serve a search on it
  // alone.
  EXPECT_THROW(defs.FindIndexForFields("City"), EDatabaseError);
  EXPECT_THROW(defs.Find("Missing"), EDatabaseError);
}

TEST(Params, ValuesTypesAndNames) {
  TParams params;
  params.CreateParam(ftUnknown, "VendorID");
  params.CreateParam(ftDate, "From");
  // The parameter was created as "VendorID": the lookup ignores case.
  params.ParamByName("vendorid").SetValue(42);
  EXPECT_EQ(params[0].DataType(), ftInteger);  // taken from the first value
  EXPECT_TRUE(params[0].Bound());
  params[1].SetValue(Variant::FromDateTime(1.0));
  // A type given at creation stays, even though the value was made from a date-time.
  EXPECT_EQ(params[1].DataType(), ftDate);
  params[1].Clear();
  EXPECT_TRUE(params[1].IsNull());
  EXPECT_EQ(params.FindParam("Missing"), nullptr);
  try {
    // ParamByName raises for a missing name where FindParam answers nullptr; FAIL() catches the
    // case where nothing is raised.
    params.ParamByName("Missing");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Parameter 'Missing' not found");
  }

  TParams other;
  other.CreateParam(ftString, "VENDORID").SetValue("7");
  other.CreateParam(ftString, "Unknown").SetValue("x");
  // Values are matched by name without regard to case: "VENDORID" gives the first parameter its
  // value and its string type, while "Unknown" has no counterpart and is not added, so the count
  // stays 2.
  params.AssignValues(other);
  EXPECT_EQ(params[0].Value(), Variant("7"));
  EXPECT_EQ(params[0].DataType(), ftString);
  EXPECT_EQ(params.Count(), 2);
}

TEST(StringList, TextChangeEventsAndSortedSearch) {
  TStringList lines;
  int changes = 0;
  lines.OnChange = [&](TStringList&) { ++changes; };
  // CR LF, a lone CR and a lone LF each end one line, so this makes three lines; the final break
  // adds no empty fourth. The whole text counts as one change.
  lines.SetText("SELECT *\r\nFROM t\rWHERE a = 1\n");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(lines.Count(), 3);
  EXPECT_EQ(lines[2], "WHERE a = 1");
  EXPECT_EQ(lines.Text(), "SELECT *\nFROM t\nWHERE a = 1\n");
  lines.Put(1, "FROM u");
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(lines.IndexOf("from U"), 1);
  EXPECT_THROW(lines.Get(3), EDatabaseError);

  TStringList sorted;
  sorted.SetSorted(true);
  sorted.SetDuplicates(dupAccept);
  // "apple" goes in before "Apple", and "Fig" before "fig", because an equal text is placed ahead
  // of those already there.
  for (const char* name : {"pear", "Apple", "fig", "apple", "Fig"}) sorted.Add(name);
  EXPECT_EQ(sorted.Text(), "apple\nApple\nFig\nfig\npear\n");  // equal texts: the newest first
  int index = -1;
  EXPECT_TRUE(sorted.Find("FIG", index));
  EXPECT_EQ(index, 2);  // the first of the equal texts
  EXPECT_FALSE(sorted.Find("grape", index));
  // For a text not found, the index is where it would be inserted: "grape" belongs after "fig" at
  // 3 and before "pear" at 4.
  EXPECT_EQ(index, 4);
  // A sorted list refuses an insertion at a chosen position, which could break its order.
  EXPECT_THROW(sorted.Insert(0, "x"), EDatabaseError);
  sorted.SetDuplicates(dupError);
  EXPECT_THROW(sorted.Add("PEAR"), EDatabaseError);
  sorted.SetDuplicates(dupIgnore);
  // With duplicates ignored, Add answers the position of the "pear" already there and leaves the
  // count at 5.
  EXPECT_EQ(sorted.Add("PEAR"), 4);
  EXPECT_EQ(sorted.Count(), 5);
}

TEST(Streams, MemoryStreamReadsWritesAndSeeks) {
  TMemoryStream stream;
  stream.WriteBuffer("abc", 3);
  EXPECT_EQ(stream.Seek(5, soBeginning), 5);  // beyond the end
  // Writing at position 5 after three bytes fills positions 3 and 4 with zeros, and the stream
  // becomes six bytes long.
  stream.WriteBuffer("z", 1);
  EXPECT_EQ(stream.Memory(), (std::vector<uint8_t>{'a', 'b', 'c', 0, 0, 'z'}));
  // Two back from the end of six is position 4: the second filler zero, then "z".
  stream.Seek(-2, soEnd);
  char two[2];
  stream.ReadBuffer(two, 2);
  // The length is passed because a zero byte would otherwise end the text at once.
  EXPECT_EQ(std::string(two, 2), std::string("\0z", 2));
  // The position is now 6, the end, so a read of even one byte raises.
  EXPECT_THROW(stream.ReadBuffer(two, 1), EDatabaseError);
  // A seek to before the start stops at 0.
  EXPECT_EQ(stream.Seek(-100, soCurrent), 0);
  stream.SetSize(2);
  EXPECT_EQ(stream.Size(), 2);

  TMemoryStream copy;
  // A count of 0 copies the whole source, here the two bytes that SetSize kept.
  copy.CopyFrom(stream, 0);
  EXPECT_EQ(copy.Memory(), (std::vector<uint8_t>{'a', 'b'}));
  copy.SetPosition(0);
  TMemoryStream loaded;
  loaded.LoadFromStream(copy);
  // Loading leaves the position at the start, so ReadAll returns both bytes.
  EXPECT_EQ(loaded.Position(), 0);
  EXPECT_EQ(loaded.ReadAll(), (std::vector<uint8_t>{'a', 'b'}));
}

}  // namespace
}  // namespace platform
