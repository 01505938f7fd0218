// Fields through the in-memory dataset: values of every type in their native form, texts and
// formats, ranges, validation, calculated and lookup fields, BLOBs, old and new values.
#include "platform/dataset/field.h"

#include <gtest/gtest.h>

#include "platform/dataset/dataset_test_support.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/format_settings.h"

namespace platform {
namespace {

using testing_support::ErrorOf;
using testing_support::MakeDataSet;
using testing_support::VectorDataSet;

// A single record carries one column per field type. Each value goes in through SetValue and is
// compared after the record has been posted and the dataset reopened.
TEST(Field, EveryTypeKeepsItsValueThroughTheRecordBuffers) {
  // Both a date and a time of day are present, so the ftDate and ftTime cases can show that each
  // keeps only its own part. ftDateTime keeps both.
  const DateTime when = EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 250);
  // The expected result is separate from the input because some types change what they store. Text
  // is cut to Size, ftBytes is filled up with zeros, and ftBCD drops decimals beyond its Size.
  struct Case {
    VectorDataSet::Column column;
    Variant value;
    Variant read;  // what Value gives back
  };
  // The values sit at the edges of their types. 9007199254740993 is 2^53 + 1, which a double
  // cannot hold, so a detour through floating point would show. The ftBytes case gains a zero to
  // reach its Size of 3, while ftVarBytes remembers its length and returns 3 bytes out of a
  // possible 4.
  const Case cases[] = {
      {{"S", ftString, 8}, Variant("Caf\xE9 au lait"), Variant("Caf\xE9 au ")},  // cut to Size
      {{"F", ftFixedChar, 4}, Variant("ab  "), Variant("ab  ")},
      {{"W", ftWideString, 10}, Variant("\x80uro \xE9t\xE9"), Variant("\x80uro \xE9t\xE9")},
      {{"G", ftGuid, 38},
       Variant("{00000000-0000-0000-0000-000000000001}"),
       Variant("{00000000-0000-0000-0000-000000000001}")},
      {{"SI", ftSmallint}, Variant(-32768), Variant(int16_t{-32768})},
      {{"I", ftInteger}, Variant(2147483647), Variant(2147483647)},
      {{"WO", ftWord}, Variant(65535), Variant(uint16_t{65535})},
      {{"AI", ftAutoInc}, Variant(7), Variant(7)},
      {{"L", ftLargeint}, Variant(9007199254740993LL), Variant(9007199254740993LL)},
      {{"FL", ftFloat}, Variant(0.1), Variant(0.1)},
      {{"C", ftCurrency}, Variant(-1234.5), Variant(-1234.5)},
      {{"B", ftBCD, 4}, Variant::FromCurrency(-12345678901234), Variant::FromCurrency(-12345678901234)},
      {{"B2", ftBCD, 2}, Variant::FromCurrency(12345), Variant::FromCurrency(12300)},  // 1.2345 at 2 places
      {{"BO", ftBoolean}, Variant(true), Variant(true)},
      {{"D", ftDate}, Variant::FromDateTime(when), Variant::FromDateTime(EncodeDate(2024, 2, 29))},
      {{"T", ftTime}, Variant::FromDateTime(when), Variant::FromDateTime(EncodeTime(13, 45, 30, 250))},
      {{"DT", ftDateTime}, Variant::FromDateTime(when), Variant::FromDateTime(when)},
      {{"BY", ftBytes, 3}, Variant::FromBytes({1, 2}), Variant::FromBytes({1, 2, 0})},
      {{"VB", ftVarBytes, 4}, Variant::FromBytes({9, 8, 7}), Variant::FromBytes({9, 8, 7})},
      {{"M", ftMemo}, Variant(std::string(3000, 'm')), Variant(std::string(3000, 'm'))},
      {{"BL", ftBlob}, Variant(std::string("\0\1\2", 3)), Variant(std::string("\0\1\2", 3))},
  };
  std::vector<VectorDataSet::Column> columns;
  for (const Case& c : cases) columns.push_back(c.column);
  auto ds = MakeDataSet(columns, {});
  ds->Append();
  for (const Case& c : cases) ds->FieldByName(c.column.name).SetValue(c.value);
  ds->Post();
  // Closing and opening again makes the checks read the posted record and not the buffer that was
  // being edited.
  ds->Close();
  ds->Open();
  for (const Case& c : cases) {
    TField& field = ds->FieldByName(c.column.name);
    EXPECT_EQ(field.Value(), c.read) << c.column.name << ": " << field.AsString();
    EXPECT_EQ(field.DataType(), c.column.type);
  }
  // Null stays null in every type.
  ds->Edit();
  // The getters give 0, false or an empty text for null, so the check below asks the Variant
  // itself whether it is null.
  for (const Case& c : cases) ds->FieldByName(c.column.name).Clear();
  ds->Post();
  for (const Case& c : cases) EXPECT_TRUE(ds->FieldByName(c.column.name).Value().IsNull()) << c.column.name;
}

// A field has two texts, DisplayText for showing and Text for editing. The test follows which
// format each of them uses, and what each falls back on when no format is set.
TEST(Field, DisplayAndEditFormats) {
  // Cost is given as a count of ten-thousandths, so 31415900 stands for 3141.59.
  auto ds = MakeDataSet(
      {{"Amount", ftCurrency},
       {"Cost", ftBCD, 4},
       {"Qty", ftFloat},
       {"Count", ftInteger},
       {"When", ftDate},
       {"Posted", ftBoolean}},
      {{-1234.5, Variant::FromCurrency(31415900), 2.5, 1234567, Variant::FromDateTime(EncodeDate(2024, 3, 7)), true}});
  auto& amount = static_cast<TFloatField&>(ds->FieldByName("Amount"));
  EXPECT_EQ(amount.DisplayText(), "($1,234.50)");  // a currency field without a format
  // The editing text has no currency sign, thousand separators or parentheses, so SetText can read
  // it back. A text with separators is refused further down.
  EXPECT_EQ(amount.Text(), "-1234.50");
  // The part after the semicolon formats negative values, which is where the parentheses come
  // from. The edit format has only one part, so -1234.5 keeps its minus sign there.
  amount.SetDisplayFormat("#,###,##0.00#;(#,###,##0.00#)");
  amount.SetEditFormat("0.00#");
  EXPECT_EQ(amount.DisplayText(), "(1,234.50)");
  EXPECT_EQ(amount.Text(), "-1234.50");
  // AsString uses neither format and gives the shortest plain number.
  EXPECT_EQ(amount.AsString(), "-1234.5");
  EXPECT_EQ(amount.Alignment(), taRightJustify);

  auto& cost = static_cast<TBCDField&>(ds->FieldByName("Cost"));
  cost.SetDisplayFormat("#,###,##0.00###;(#,###,##0.00###)");
  EXPECT_EQ(cost.DisplayText(), "3,141.59");
  EXPECT_EQ(cost.Text(), "3,141.59");  // no edit format: the display format serves
  cost.SetEditFormat("0.00###");
  EXPECT_EQ(cost.Text(), "3141.59");

  auto& qty = static_cast<TFloatField&>(ds->FieldByName("Qty"));
  EXPECT_EQ(qty.DisplayText(), "2.5");
  auto& count = static_cast<TIntegerField&>(ds->FieldByName("Count"));
  count.SetDisplayFormat("#,##0");
  EXPECT_EQ(count.DisplayText(), "1,234,567");
  EXPECT_EQ(count.Text(), "1,234,567");

  auto& when = static_cast<TDateTimeField&>(ds->FieldByName("When"));
  EXPECT_EQ(when.DisplayText(), "3/7/2024");
  when.SetDisplayFormat("dd mmm yy");
  EXPECT_EQ(when.DisplayText(), "07 Mar 24");
  // A date field uses its display format only for showing. The editing text stays in the short
  // date form that StrToDate reads.
  EXPECT_EQ(when.Text(), "3/7/2024");

  auto& posted = static_cast<TBooleanField&>(ds->FieldByName("Posted"));
  EXPECT_EQ(posted.DisplayText(), "True");
  posted.SetDisplayValues("Yes;No");
  EXPECT_EQ(posted.DisplayText(), "Yes");
  ds->Edit();
  // The start of a display value is enough, in any case: "n" matches "No", and "YES" matches
  // "Yes".
  posted.SetText("n");
  EXPECT_FALSE(posted.AsBoolean());
  posted.SetText("YES");
  EXPECT_TRUE(posted.AsBoolean());
  EXPECT_EQ(ErrorOf([&] { posted.SetText("maybe"); }), "'maybe' is not a valid boolean value for field 'Posted'");
  posted.SetText("");
  EXPECT_TRUE(posted.IsNull());
  // Null shows as an empty text and not as "No", although AsBoolean gives false for it.
  EXPECT_EQ(posted.DisplayText(), "");

  // Typed text goes through the locale's readers; an empty text clears.
  amount.SetText("42.125");
  EXPECT_EQ(amount.AsFloat(), 42.125);
  EXPECT_EQ(ErrorOf([&] { amount.SetText("1,234.50"); }), "'1,234.50' is not a valid floating point value");
  // The year 99 is read as 1999.
  when.SetText("12/31/99");
  EXPECT_EQ(when.AsDateTime(), EncodeDate(1999, 12, 31));
  // A text of nothing but spaces counts as empty and clears the field.
  count.SetText(" ");
  EXPECT_TRUE(count.IsNull());
  // Cancel brings back the stored -1234.5, which the last check of this test formats again.
  ds->Cancel();

  FormatSettings german;
  german.decimal_separator = ',';
  german.thousand_separator = '.';
  // The settings hold until the end of the test. Texts are built on each call, so the new
  // separators show without touching the field.
  ScopedFormatSettings scope(german);
  // The comma and point in the format string are placeholders. The output takes the separators of
  // the current settings, so the same format now gives "1.234,50".
  EXPECT_EQ(amount.DisplayText(), "(1.234,50)");
}

TEST(Field, GetTextAndSetTextHandlersReplaceTheTexts) {
  auto ds = MakeDataSet({{"GLYear", ftSmallint}}, {{2024}});
  TField& year = ds->FieldByName("GLYear");
  // Shown with four digits, edited as two.
  year.OnGetText = [](TField& f, std::string& text, bool display) {
    // The handler has to deal with null itself, because AsInteger gives 0 for it. For editing,
    // 2024 % 100 gives 24.
    text = f.IsNull() ? "" : (display ? IntToStr(f.AsInteger()) : IntToStr(f.AsInteger() % 100));
  };
  year.OnSetText = [](TField& f, const std::string& text) {
    int two = StrToInt(text);
    // Two-digit years split at 50: 49 becomes 2049, 50 becomes 1950 and 97 becomes 1997. The
    // handler stores the value itself through the usual setter.
    f.SetAsInteger(two < 50 ? 2000 + two : 1900 + two);
  };
  EXPECT_EQ(year.DisplayText(), "2024");
  EXPECT_EQ(year.Text(), "24");
  ds->Edit();
  year.SetText("97");
  EXPECT_EQ(year.AsInteger(), 1997);
  ds->Post();
}

TEST(Field, RangesOfNumberFields) {
  auto ds = MakeDataSet(
      {{"Period", ftSmallint}, {"Small", ftSmallint}, {"Word", ftWord}, {"Rate", ftFloat}, {"Big", ftLargeint}},
      {{1, 0, 0, 0.0, 0}});
  auto& period = static_cast<TIntegerField&>(ds->FieldByName("Period"));
  // A minimum and maximum that are both 0 mean that no limits are set. One value other than 0
  // switches the check on, which is why Rate is limited by 0 and 100.
  period.SetMinValue(1);
  period.SetMaxValue(12);
  auto& rate = static_cast<TFloatField&>(ds->FieldByName("Rate"));
  rate.SetMinValue(0);
  rate.SetMaxValue(100);
  ds->Edit();
  struct Case {
    const char* field;
    Variant value;
    const char* error;
  };
  // The cases run in order on the same record, so an accepted value stays until the next accepted
  // one. Small and Word have no limits of their own and are held to the range of their type.
  const Case cases[] = {
      {"Period", 12, "no error"},
      {"Period", 13, "13 is not a valid value for field 'Period'. The allowed range is 1 to 12"},
      {"Period", 0, "0 is not a valid value for field 'Period'. The allowed range is 1 to 12"},
      {"Small", 40000, "40000 is not a valid value for field 'Small'. The allowed range is -32768 to 32767"},
      {"Word", -1, "-1 is not a valid value for field 'Word'. The allowed range is 0 to 65535"},
      {"Rate", 100.5, "100.5 is not a valid value for field 'Rate'. The allowed range is 0 to 100"},
      {"Period", 5.5, "no error"},  // rounds to 6
      {"Big", "12345678901234", "no error"},
      {"Period", "x", "'x' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { ds->FieldByName(c.field).SetValue(c.value); }), c.error) << c.field;
  }
  // Period took 12, refused 13 and 0, rounded 5.5 to 6 and refused "x", so 6 is left. A refused
  // value leaves the earlier one in place.
  EXPECT_EQ(period.AsInteger(), 6);
  EXPECT_EQ(ds->FieldByName("Big").AsLargeInt(), 12345678901234);
  // Reading a large value as a 32-bit integer raises an error; it does not cut off the upper bits.
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName("Big").AsInteger(); }),
            "12345678901234 is not a valid value for field 'Big'. The allowed range is -2147483648 to 2147483647");
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName("Rate").AsDateTime(); }), "Cannot access field 'Rate' as type DateTime");
  ds->Cancel();
}

TEST(Field, ValidateSeesTheNewValueAndChangeFollows) {
  auto ds = MakeDataSet({{"ID", ftInteger}, {"When", ftDate}}, {{1, Variant::Null()}});
  TField& id = ds->FieldByName("ID");
  TField& when = ds->FieldByName("When");
  std::vector<std::string> log;
  // During OnValidate the field already reads as the new value, although nothing is stored yet.
  // Throwing from the handler refuses the value.
  id.OnValidate = [&](TField& f) {
    log.push_back("validate " + f.AsString());
    if (f.AsInteger() < 0) throw EDatabaseError("negative");
  };
  id.OnChange = [&](TField& f) { log.push_back("change " + f.AsString()); };
  when.OnValidate = [&](TField& f) { log.push_back("validate " + f.DisplayText()); };
  ds->Edit();
  id.SetAsInteger(5);
  EXPECT_EQ(ErrorOf([&] { id.SetAsInteger(-5); }), "negative");
  EXPECT_EQ(id.AsInteger(), 5);  // a refused value is not stored
  when.SetAsDateTime(EncodeDate(2024, 1, 2));
  // There is no "change -5", because OnChange runs only after a value has passed validation and
  // been stored.
  EXPECT_EQ(log, (std::vector<std::string>{"validate 5", "change 5", "validate -5", "validate 1/2/2024"}));
  ds->Post();
}

TEST(Field, OldNewAndCurrentValues) {
  auto ds = MakeDataSet({{"ID", ftInteger}, {"Amount", ftCurrency}}, {{1, 10.0}});
  TField& amount = ds->FieldByName("Amount");
  ds->Edit();
  amount.SetAsFloat(25);
  EXPECT_EQ(amount.OldValue(), Variant(10.0));
  EXPECT_EQ(amount.NewValue(), Variant(25.0));
  EXPECT_EQ(amount.CurValue(), Variant(10.0));  // what the source holds
  // Assigning NewValue writes to the edited record just as the typed setters do.
  amount.SetNewValue(30.0);
  EXPECT_EQ(amount.AsFloat(), 30);
  ds->Post();
  EXPECT_EQ(amount.CurValue(), Variant(30.0));
  ds->Append();
  // A record being appended has no earlier state, so its old values are null.
  EXPECT_TRUE(amount.OldValue().IsNull());
  ds->Cancel();
}

TEST(Field, CalculatedAndLookupFields) {
  auto accounts = MakeDataSet({{"AccountID", ftInteger}, {"AccountNo", ftString, 10}, {"AccountName", ftString, 30}},
                              {{1, "1000", "Cash"}, {2, "2000", "Payables"}, {3, "3000", "Sales"}});
  // The fields are added by hand before opening, because calculated and lookup fields have no
  // column in the data from which they could be made.
  auto lines = std::make_unique<VectorDataSet>(
      std::vector<VectorDataSet::Column>{{"Seq", ftInteger}, {"AccountID", ftInteger}, {"Amount", ftCurrency}});
  lines->AddField<TIntegerField>("Seq");
  lines->AddField<TIntegerField>("AccountID");
  auto& amount = lines->AddField<TCurrencyField>("Amount");
  auto& twice = lines->AddField<TCurrencyField>("Twice", fkCalculated);
  auto& name = lines->AddField<TStringField>("AccountName", fkLookup);
  name.SetSize(30);
  // The field refers to the accounts dataset without owning it. The key in the current line is
  // searched among the accounts, and the AccountName found there becomes the value.
  name.SetLookupDataSet(accounts.get());
  name.SetKeyFields("AccountID");
  name.SetLookupKeyFields("AccountID");
  name.SetLookupResultField("AccountName");
  int calculations = 0;
  lines->OnCalcFields = [&](TDataSet& d) {
    ++calculations;
    TField& a = d.FieldByName("Amount");
    // A null amount leaves Twice unset, and it then reads as null. The handler may write Twice
    // while the dataset is only browsing, whereas the same assignment outside it is refused below.
    if (!a.IsNull()) d.FieldByName("Twice").SetAsFloat(a.AsFloat() * 2);
  };
  lines->Open();
  EXPECT_EQ(twice.FieldNo(), -1);
  // Calculated and lookup fields lie one after another in a buffer area of their own, each taking
  // its DataSize plus one byte. With 8 bytes for Twice, AccountName starts at 9.
  EXPECT_EQ(twice.Offset(), 0);
  EXPECT_EQ(name.Offset(), twice.DataSize() + 1);
  EXPECT_EQ(lines->CalcFieldsSize(), twice.DataSize() + 1 + name.DataSize() + 1);
  // The three lines cover a key that is found, a key with no account, and a null key with a null
  // amount.
  lines->AppendRecord({1, 2, 12.5});
  lines->AppendRecord({2, 9, 1.0});
  lines->AppendRecord({3, Variant::Null(), Variant::Null()});

  lines->First();
  EXPECT_EQ(name.AsString(), "Payables");
  EXPECT_EQ(twice.AsFloat(), 25);
  lines->Next();
  EXPECT_TRUE(name.IsNull());  // no account 9
  lines->Next();
  EXPECT_TRUE(name.IsNull());
  EXPECT_TRUE(twice.IsNull());
  EXPECT_EQ(ErrorOf([&] { twice.SetAsFloat(1); }), "Dataset not in edit or insert mode");

  // While editing, a changed key looks up again at once.
  lines->First();
  lines->Edit();
  lines->FieldByName("AccountID").SetAsInteger(3);
  EXPECT_EQ(name.AsString(), "Sales");
  // Changing a data field runs the calculation at once, so Twice is 4 * 2 = 8 before anything is
  // posted.
  amount.SetAsFloat(4);
  EXPECT_EQ(twice.AsFloat(), 8);
  lines->Cancel();
  // Cancelling restores AccountID 2, and the lookup follows it back.
  EXPECT_EQ(name.AsString(), "Payables");

  // Without AutoCalcFields only fetching calculates.
  lines->SetAutoCalcFields(false);
  lines->Edit();
  // The counter is reset after Edit, so only calculations caused by the assignment would be
  // counted.
  calculations = 0;
  lines->FieldByName("AccountID").SetAsInteger(1);
  EXPECT_EQ(calculations, 0);
  // The name still belongs to the old key here. Post brings it up to date.
  EXPECT_EQ(name.AsString(), "Payables");
  lines->Post();
  EXPECT_EQ(name.AsString(), "Cash");
  EXPECT_EQ(accounts->FieldByName("AccountID").AsInteger(), 1);  // the lookup never moves its dataset

  // The lookup dataset going away leaves the field without one.
  lines->Close();
  accounts.reset();
  // The field held a plain pointer, so the destroyed dataset must have been taken out of it.
  EXPECT_EQ(name.LookupDataSet(), nullptr);
}

TEST(Field, BlobFieldsReadAndWriteThroughStreams) {
  auto ds = MakeDataSet({{"ID", ftInteger}, {"Notes", ftMemo}, {"Logo", ftGraphic}}, {{1, Variant::Null()}});
  auto& notes = static_cast<TBlobField&>(ds->FieldByName("Notes"));
  EXPECT_TRUE(notes.IsBlob());
  // Mixed case marks a null memo and capitals mark one with content, as the check after Post
  // shows.
  EXPECT_EQ(notes.DisplayText(), "(Memo)");
  EXPECT_EQ(ErrorOf([&] { notes.SetAsString("x"); }), "Dataset not in edit or insert mode");
  ds->Edit();
  EXPECT_FALSE(notes.Modified());
  notes.SetAsString("first line\r\nsecond line");
  EXPECT_TRUE(notes.Modified());
  // 10 characters, 2 for the line break and 11 more make 23 bytes.
  EXPECT_EQ(notes.BlobSize(), 23);
  TMemoryStream picture;
  picture.WriteBuffer("\x89PNG", 4);
  // The picture stream stands at its end after the write, yet its whole content must arrive. The
  // field copies with a count of 0, which stands for the entire source.
  static_cast<TBlobField&>(ds->FieldByName("Logo")).LoadFromStream(picture);
  ds->Post();
  EXPECT_FALSE(notes.Modified());
  EXPECT_EQ(notes.AsString(), "first line\r\nsecond line");
  EXPECT_EQ(notes.DisplayText(), "(MEMO)");
  EXPECT_EQ(ds->FieldByName("Logo").DisplayText(), "(GRAPHIC)");
  TMemoryStream out;
  static_cast<TBlobField&>(ds->FieldByName("Logo")).SaveToStream(out);
  // The bytes come back unchanged, including 0x89, so no character conversion takes place on the
  // way.
  EXPECT_EQ(out.Memory(), (std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));

  // A cancelled edit leaves the stored text.
  ds->Edit();
  notes.SetAsString("scratch");
  ds->Cancel();
  EXPECT_EQ(notes.AsString(), "first line\r\nsecond line");
  notes.SetReadOnly(true);
  ds->Edit();
  // The dataset is in edit mode here, so the refusal comes from the read-only field alone.
  EXPECT_EQ(ErrorOf([&] { notes.SetAsString("x"); }), "Field 'Notes' cannot be modified");
  ds->Cancel();
}

}  // namespace
}  // namespace platform
