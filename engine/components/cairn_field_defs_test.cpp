// Field and index definitions: the type map both ways, sizes, the index lookup by fields, and the
// descriptors of a table the cursor created.
#include "engine/components/cairn_field_defs.h"

#include <gtest/gtest.h>

#include "engine/components/components_test_support.h"
#include "engine/components/field_type_map.h"
#include "platform/dataset/field_defs.h"

namespace cairn {
namespace {

using components_testing::ComponentsTest;
using components_testing::MessageOf;
using namespace platform;  // the dataset type names

// Each case maps an engine type and subtype to one dataset type. A subtype counts only together
// with its type: 32 means ftWideString under types 1 and 15 but ftBlob under type 3. An unlisted
// subtype falls back to the plain type, as 3/99 gives ftBlob, and a type code with no dataset
// counterpart, such as 14 or 255, gives ftUnknown instead of raising.
TEST(FieldTypeMap, ReadDirection) {
  struct Case {
    uint8_t type, subtype;
    TFieldType expected;
  };
  const Case cases[] = {
      {0, 0, ftUnknown},    {1, 0, ftString},    {1, 31, ftFixedChar}, {1, 32, ftWideString},  {1, 50, ftGuid},
      {2, 0, ftDate},       {3, 0, ftBlob},      {3, 22, ftMemo},      {3, 23, ftBlob},        {3, 24, ftMemo},
      {3, 25, ftBlob},      {3, 26, ftGraphic},  {3, 27, ftBlob},      {3, 32, ftBlob},        {3, 33, ftMemo},
      {3, 36, ftBlob},      {3, 99, ftBlob},     {4, 0, ftBoolean},    {5, 0, ftSmallint},     {6, 0, ftInteger},
      {6, 29, ftAutoInc},   {7, 0, ftFloat},     {7, 21, ftCurrency},  {8, 0, ftBCD},          {9, 0, ftBytes},
      {9, 31, ftFixedChar}, {9, 50, ftGuid},     {10, 0, ftTime},      {11, 0, ftDateTime},    {12, 0, ftWord},
      {13, 0, ftInteger},   {14, 0, ftUnknown},  {15, 0, ftVarBytes},  {15, 32, ftWideString}, {16, 0, ftUnknown},
      {17, 0, ftUnknown},   {18, 0, ftLargeint}, {19, 0, ftLargeint},  {20, 0, ftADT},         {21, 0, ftArray},
      {22, 0, ftReference}, {23, 0, ftDataSet},  {24, 0, ftUnknown},   {255, 0, ftUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DataSetFieldType(c.type, c.subtype), c.expected) << int(c.type) << "/" << int(c.subtype);
  }
}

// Several dataset types share one engine code, so a type may come back as another. ftFmtMemo is
// written as 3/22 and reads back as ftMemo, while ftCursor is written as 17/0, which the read
// direction does not know. Types the engine cannot hold, such as ftVariant, are written as 0/0.
TEST(FieldTypeMap, WriteDirectionIsNotTheInverseOfTheReadDirection) {
  struct Case {
    TFieldType type;
    EngineFieldTypeCode code;
    TFieldType reads_back;
  };
  const Case cases[] = {
      {ftUnknown, {0, 0}, ftUnknown},
      {ftString, {1, 0}, ftString},
      {ftSmallint, {5, 0}, ftSmallint},
      {ftInteger, {6, 0}, ftInteger},
      {ftWord, {12, 0}, ftWord},
      {ftBoolean, {4, 0}, ftBoolean},
      {ftFloat, {7, 0}, ftFloat},
      {ftCurrency, {7, 21}, ftCurrency},
      {ftBCD, {8, 0}, ftBCD},
      {ftDate, {2, 0}, ftDate},
      {ftTime, {10, 0}, ftTime},
      {ftDateTime, {11, 0}, ftDateTime},
      {ftBytes, {9, 0}, ftBytes},
      {ftVarBytes, {15, 0}, ftVarBytes},
      {ftAutoInc, {6, 29}, ftAutoInc},
      {ftBlob, {3, 0}, ftBlob},
      {ftMemo, {3, 22}, ftMemo},
      {ftGraphic, {3, 26}, ftGraphic},
      {ftFmtMemo, {3, 22}, ftMemo},
      {ftParadoxOle, {3, 0}, ftBlob},
      {ftDBaseOle, {3, 0}, ftBlob},
      {ftTypedBinary, {3, 0}, ftBlob},
      {ftCursor, {17, 0}, ftUnknown},
      {ftFixedChar, {1, 31}, ftFixedChar},
      {ftWideString, {1, 32}, ftWideString},
      {ftLargeint, {18, 0}, ftLargeint},
      {ftADT, {20, 0}, ftADT},
      {ftArray, {21, 0}, ftArray},
      {ftReference, {22, 0}, ftReference},
      {ftDataSet, {23, 0}, ftDataSet},
      {ftOraBlob, {3, 0}, ftBlob},
      {ftOraClob, {3, 0}, ftBlob},
      {ftVariant, {0, 0}, ftUnknown},
      {ftInterface, {0, 0}, ftUnknown},
      {ftIDispatch, {0, 0}, ftUnknown},
      {ftGuid, {1, 50}, ftGuid},
      {ftTimeStamp, {0, 0}, ftUnknown},
      {ftFMTBcd, {0, 0}, ftUnknown},
  };
  for (const Case& c : cases) {
    const EngineFieldTypeCode code = EngineFieldTypeOf(c.type);
    EXPECT_EQ(code, c.code) << FieldTypeName(c.type);
    EXPECT_EQ(DataSetFieldType(code.type, code.subtype), c.reads_back) << FieldTypeName(c.type);
  }
}

// The default size and the accepted range are separate rules, so a default need not pass the
// check: ftArray defaults to 10 while CheckFieldSize accepts only 0 for it.
TEST(FieldTypeMap, DefaultSizesAndTheSizeCheck) {
  struct Case {
    TFieldType type;
    int default_size;
    int smallest, largest;  // the sizes CheckFieldSize accepts
  };
  const Case cases[] = {
      {ftString, 20, 1, 512}, {ftFixedChar, 20, 1, 512}, {ftWideString, 20, 1, 512}, {ftGuid, 38, 1, 512},
      {ftBytes, 16, 1, 512},  {ftVarBytes, 16, 1, 512},  {ftBCD, 4, 0, 32},          {ftInteger, 0, 0, 0},
      {ftMemo, 0, 0, 0},      {ftArray, 10, 0, 0},       {ftDateTime, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultFieldSize(c.type), c.default_size) << FieldTypeName(c.type);
    EXPECT_EQ(MessageOf([&] { CheckFieldSize(c.type, c.smallest); }), "") << FieldTypeName(c.type);
    EXPECT_EQ(MessageOf([&] { CheckFieldSize(c.type, c.largest); }), "") << FieldTypeName(c.type);
    // One step outside either end must be refused. That is 0 and 513 for a string, -1 and 33 for
    // ftBCD, and -1 and 1 for a type without a size, whose range is just 0.
    EXPECT_EQ(MessageOf([&] { CheckFieldSize(c.type, c.smallest - 1); }), "Invalid field size")
        << FieldTypeName(c.type);
    EXPECT_EQ(MessageOf([&] { CheckFieldSize(c.type, c.largest + 1); }), "Invalid field size") << FieldTypeName(c.type);
  }
}

TEST(CairnFieldDefs, TypeSetsTheDefaultSizeAndARefusedSizeLeavesTheDefinitionAsItWas) {
  TCairnFieldDefs defs(nullptr);
  // The options carry size 0 unless told otherwise, and Add lets that 0 stand for a string,
  // although CheckFieldSize refuses it. A caller who wants the default of 20 has to set the type
  // afterwards or pass a size.
  TCairnFieldDef& name = defs.Add("Name", ftString);
  EXPECT_EQ(name.Size(), 0) << "Add sets the size it is given";
  // The type does not change here, yet the size must go from 0 to 20. An early return for an equal
  // type in SetDataType would break this.
  name.SetDataType(ftString);
  EXPECT_EQ(name.Size(), 20);
  EXPECT_EQ(MessageOf([&] { name.SetSize(600); }), "Invalid field size");
  EXPECT_EQ(name.Size(), 20);
  name.SetSize(512);
  EXPECT_EQ(name.Size(), 512);
  // The 512 left from the string must not survive the change of type, because ftInteger accepts no
  // size but 0.
  name.SetDataType(ftInteger);
  EXPECT_EQ(name.Size(), 0);
  EXPECT_EQ(MessageOf([&] { name.SetSize(4); }), "Invalid field size");
  name.SetDataType(ftBCD);
  name.SetSize(32);
  EXPECT_EQ(MessageOf([&] { name.SetSize(33); }), "Invalid field size");

  EXPECT_EQ(MessageOf([&] { defs.Add("", ftString); }), "Field name missing");
  // The two refusals fail at different steps, one on the name and one on the size. The count of 1
  // afterwards shows that neither leaves a half-filled item behind.
  EXPECT_EQ(MessageOf([&] { defs.Add("Code", ftString, {.size = 513}); }), "Invalid field size");
  EXPECT_EQ(defs.Count(), 1) << "the refused item is taken away again";
  TCairnFieldDef& code = defs.Add("Code", ftString, {.size = 8, .required = true, .default_value = "X"});
  EXPECT_TRUE(code.Required());
  EXPECT_EQ(&defs.Find("CODE"), &code);
  EXPECT_EQ(MessageOf([&] { defs.Find("Missing"); }), "Field 'Missing' not found");
}

TEST(CairnFieldDefs, AssignCopiesFromAndToThePlatformsDefinitions) {
  TFieldDefs platform_defs(nullptr);
  TFieldDef& plain = platform_defs.Add("Amount", ftBCD, 2, true);
  TCairnFieldDefs defs(nullptr);
  // A platform definition has no description to give, so Assign from one must leave this text
  // alone rather than clear it.
  TCairnFieldDef& ours = defs.Add("Other", ftString, {.description = "kept"});
  ours.Assign(plain);
  EXPECT_EQ(ours.Name(), "Amount");
  EXPECT_EQ(ours.DataType(), ftBCD);
  EXPECT_EQ(ours.Size(), 2);
  EXPECT_TRUE(ours.Required());
  EXPECT_EQ(ours.FieldNo(), 1);
  EXPECT_EQ(ours.Description(), "kept");

  TCairnFieldDef& copy = defs.Add("Copy", ftInteger);
  ours.SetDescription("Amount due");
  ours.SetCharCase(fcUpperCase);
  // Between two TCairnFieldDef objects the engine-only properties travel too. Both items are then
  // called Amount in the same collection, and Assign accepts that.
  copy.Assign(ours);
  EXPECT_EQ(copy.Name(), "Amount");
  EXPECT_EQ(copy.Description(), "Amount due");
  EXPECT_EQ(copy.CharCase(), fcUpperCase);

  TFieldDef& back = platform_defs.AddFieldDef();
  // The number 7 differs from the new definition's position in platform_defs, so the check below
  // can only pass if the number is copied and not derived from the position.
  ours.SetFieldNo(7);
  back.Assign(ours);
  EXPECT_EQ(back.Name(), "Amount");
  EXPECT_EQ(back.FieldNo(), 7);
  EXPECT_EQ(back.DataType(), ftBCD);
  EXPECT_EQ(back.Size(), 2);
  EXPECT_TRUE(back.Required());
}

TEST(CairnIndexDefs, OptionsFieldsAndDescendingFieldsStayConsistent) {
  TCairnIndexDefs defs(nullptr);
  TCairnIndexDef& primary = defs.Add("", "ID", {ixPrimary, ixUnique});
  EXPECT_EQ(primary.DisplayName(), "<Primary>");
  defs.Add("ByName", "Name", {});
  // Names are compared without regard to case, and the message shows the refused spelling, not the
  // one already present.
  EXPECT_EQ(MessageOf([&] { defs.Add("BYNAME", "Code", {}); }), "Duplicate index name 'BYNAME'");

  TCairnIndexDef& both = defs.Add("Both", "Name;Amount", {});
  // No descending fields were given, so the whole field list is copied into DescFields.
  both.SetOptions({ixDescending});
  EXPECT_EQ(both.DescFields(), "Name;Amount");

  // Only ixCaseInsensitive is passed. The descending list has to add ixDescending to the options
  // without replacing them, and the list must stay at Amount instead of growing to all fields.
  TCairnIndexDef& partly = defs.Add("Partly", "Name;Amount", {ixCaseInsensitive}, {.desc_fields = "Amount"});
  EXPECT_TRUE(partly.Options().Contains(ixDescending));
  EXPECT_TRUE(partly.Options().Contains(ixCaseInsensitive));
  EXPECT_EQ(partly.DescFields(), "Amount");

  TCairnIndexDef& expression = defs.Add("Expr", "UPPER(Name)", {ixExpression});
  EXPECT_EQ(expression.Fields(), "");
  // This is the text the index was created with. On an expression index even an equal text turns
  // it into a field list, so SetFields cannot return early on equality alone.
  expression.SetFields("UPPER(Name)");
  EXPECT_FALSE(expression.Options().Contains(ixExpression));
  EXPECT_EQ(expression.Fields(), "UPPER(Name)");
  EXPECT_EQ(MessageOf([&] { defs.Find("Nothing"); }), "Index 'Nothing' not found");

  TIndexDefs platform_defs(nullptr);
  TIndexDef& plain = platform_defs.AddIndexDef();
  partly.AssignTo(plain);
  EXPECT_EQ(plain.Fields(), "Name;Amount");
  EXPECT_EQ(plain.DescFields(), "Amount");
  TCairnIndexDef& from_plain = defs.Add("FromPlain", "", {});
  // Set beforehand so that the reset shows: a platform definition has no compression, and Assign
  // must put icNone back rather than keep icFull.
  from_plain.SetCompression(TIndexCompression::icFull);
  from_plain.Assign(plain);
  EXPECT_EQ(from_plain.Name(), "Partly");
  EXPECT_EQ(from_plain.Compression(), TIndexCompression::icNone);
}

TEST(CairnIndexDefs, GetIndexForFieldsTakesTheExactListFirstThenAListThatStartsWithIt) {
  TCairnIndexDefs defs(nullptr);
  defs.Add("ByCodeName", "Code;Name", {});
  defs.Add("ByCodeDesc", "Code", {ixDescending});
  defs.Add("ByCodeX", "CodeX", {});
  // ByCodeDesc has exactly this list but is skipped as descending, so no exact match exists. In
  // the second pass "Code;Name" continues with ";" after the searched text, while "CodeX"
  // continues with X. The items added by hand also survive the Update inside the lookup, as there
  // is no dataset.
  EXPECT_EQ(defs.GetIndexForFields("code", false)->Name(), "ByCodeName") << "prefix pass; not CodeX";
  defs.Add("ByCode", "CODE", {});
  // ByCode was added after ByCodeName and still wins, since the exact pass runs over all items
  // before a prefix is considered.
  EXPECT_EQ(defs.GetIndexForFields("code", false)->Name(), "ByCode") << "the exact list wins";
  EXPECT_EQ(defs.GetIndexForFields("Cod", false), nullptr);
  EXPECT_EQ(defs.GetIndexForFields("Code", true), nullptr) << "no case-insensitive index";
  defs.Add("ByCodeNoCase", "Code;Name;Amount", {ixCaseInsensitive});
  // ByCodeName has the exact list but is not case-insensitive, so the search goes on to the prefix
  // pass and takes the longer index.
  EXPECT_EQ(defs.GetIndexForFields("Code;Name", true)->Name(), "ByCodeNoCase");
  // Amount occurs only as the third field of ByCodeNoCase, and a list matches from its start or
  // not at all.
  EXPECT_EQ(MessageOf([&] { defs.FindIndexForFields("Amount"); }), "No index for fields 'Amount'");
  EXPECT_EQ(defs.FindIndexForFields("CodeX").Name(), "ByCodeX");
}

TEST_F(ComponentsTest, DescriptorsOfATableTheCursorCreatedReadBackAsTheDefinitions) {
  // The field types here are ones that read back as themselves. An ftFmtMemo field, for example,
  // would return as ftMemo and fail the type comparison below.
  TCairnFieldDefs defs(nullptr);
  defs.Add("ID", ftAutoInc, {.required = true});
  defs.Add("Code", ftString,
           {.size = 12,
            .default_value = "NEW",
            .min_value = "A",
            .max_value = "ZZZ",
            .description = "Account code",
            .char_case = fcUpperCase});
  defs.Add("Amount", ftBCD, {.size = 4});
  defs.Add("Rate", ftCurrency);
  defs.Add("Posted", ftBoolean);
  defs.Add("Notes", ftMemo, {.compression = 6});
  defs.Add("Picture", ftGraphic);
  defs.Add("Key", ftGuid, {.size = 38});
  defs.Add("When", ftDateTime);
  defs.Add("Count", ftLargeint);

  TableDefinition definition;
  // Field numbers start at 1 while items start at 0. The index descriptors below refer to these
  // numbers: 1 is ID, 2 is Code, 3 is Amount.
  for (int k = 0; k < defs.Count(); ++k) definition.Fields.push_back(FieldDescriptorOf(defs[k], int16_t(k + 1)));
  IndexDescriptor primary;
  primary.SetName("");
  primary.SetUnique(true);
  primary.SetFieldCount(1);
  primary.SetFieldNumber(0, 1);
  definition.Primary = primary;
  IndexDescriptor by_code;
  by_code.SetName("ByCodeAmount");
  by_code.SetCaseInsensitive(true);
  by_code.SetDescending(true);
  by_code.SetCompression(TIndexCompression::icDuplicateByte);
  by_code.SetNoKeyStatistics(true);
  by_code.SetFieldCount(2);
  by_code.SetFieldNumber(0, 2);
  by_code.SetFieldNumber(1, 3);
  // The key position counts from 0, so this marks Amount alone as descending and Code stays
  // ascending.
  by_code.SetFieldDescending(1, true);
  definition.Secondaries.push_back(by_code);
  definition.Header.index_page_size = 1024;
  definition.Header.blob_block_size = 512;

  TCairnDatabase database;
  PlaceCompany(database);
  database.Open();
  components_testing::CreateTable(database, "Ledger", definition);
  const components_testing::TableDescriptors table = components_testing::ReadTableDescriptors(database, "Ledger");

  // This has to stop the test on a mismatch, because the comparison loop takes read[k] for each
  // definition in defs.
  ASSERT_EQ(table.fields.size(), static_cast<size_t>(defs.Count()));
  TCairnFieldDefs read(nullptr);
  for (const FieldDescriptor& descriptor : table.fields) {
    const FieldDescription field = ReadFieldDescriptor(descriptor);
    read.AddNumbered(field.field_no, field.name, field.data_type, field.options);
  }
  for (int k = 0; k < defs.Count(); ++k) {
    const TCairnFieldDef& want = defs[k];
    const TCairnFieldDef& got = read[k];
    // The expected number comes from the position, as the definitions in defs were added without
    // numbers and still hold 0.
    EXPECT_EQ(got.FieldNo(), k + 1);
    EXPECT_EQ(got.Name(), want.Name());
    EXPECT_EQ(got.DataType(), want.DataType()) << want.Name();
    EXPECT_EQ(got.Size(), want.Size()) << want.Name();
    EXPECT_EQ(got.Required(), want.Required()) << want.Name();
    EXPECT_EQ(got.DefaultValue(), want.DefaultValue()) << want.Name();
    EXPECT_EQ(got.MinValue(), want.MinValue()) << want.Name();
    EXPECT_EQ(got.MaxValue(), want.MaxValue()) << want.Name();
    EXPECT_EQ(got.Description(), want.Description()) << want.Name();
    EXPECT_EQ(got.CharCase(), want.CharCase()) << want.Name();
    EXPECT_EQ(got.Compression(), want.Compression()) << want.Name();
  }

  ASSERT_EQ(table.indexes.size(), 2u);
  // The index number 0 makes this the primary index, since nothing set in its descriptor says so.
  // Field number n is looked up as item n - 1, so read must be filled in number order first.
  const IndexDescription first = ReadIndexDescriptor(table.indexes[0], 0, read);
  EXPECT_EQ(first.fields, "ID");
  EXPECT_TRUE(first.options.Contains(ixPrimary));
  EXPECT_TRUE(first.options.Contains(ixUnique));
  const IndexDescription second = ReadIndexDescriptor(table.indexes[1], 1, read);
  EXPECT_EQ(second.name, "ByCodeAmount");
  EXPECT_EQ(second.fields, "Code;Amount");
  EXPECT_EQ(second.more.desc_fields, "Amount");
  EXPECT_EQ(second.options, (TIndexOptions{ixDescending, ixCaseInsensitive}));
  EXPECT_EQ(second.more.compression, TIndexCompression::icDuplicateByte);
  EXPECT_TRUE(second.more.no_key_statistics);

  TCairnIndexDefs indexes(nullptr);
  // The decoded parts go into Add unchanged. With both ixDescending and a descending list given,
  // the list must win over the default of all fields.
  indexes.Add(second.name, second.fields, second.options, second.more);
  EXPECT_EQ(indexes[0].DescFields(), "Amount");

  // RecordID and RecordHash by name; numbers without a definition are left out.
  IndexDescriptor odd;
  odd.SetFieldCount(4);
  odd.SetFieldNumber(0, -1);
  // Only ten definitions exist, so 42 has to be tested against the count before item 41 is taken.
  // It leaves no empty place between the separators.
  odd.SetFieldNumber(1, 42);
  odd.SetFieldNumber(2, -2);
  odd.SetFieldNumber(3, 2);
  EXPECT_EQ(ReadIndexDescriptor(odd, 3, read).fields, "RecordID;RecordHash;Code");
}

}  // namespace
}  // namespace cairn
