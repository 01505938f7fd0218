// Query parameters: shared values, typed access, the statement scanner and the engine record.
#include "engine/components/cairn_params.h"

#include <algorithm>
#include <cstring>

#include "engine/core/values/bcd.h"
#include "engine/core/values/engine_utils.h"
#include "engine/core/values/field_types.h"
#include "engine/core/values/locale_compare.h"
#include "engine/expr/sql_lexis.h"
#include "platform/dataset/db_errors.h"
#include "platform/dataset/field.h"
#include "platform/dataset/params.h"
#include "platform/locale/date_calendar.h"

namespace cairn {

using platform::Variant;
using platform::VarType;
namespace ft = platform;

namespace {

// The longest text sent as a plain string. EngineType turns longer ones into memo blobs, and
// AssignField uses the same bound on the size of memo fields.
constexpr size_t kLongestString = 512;
constexpr size_t kMaxParamCount = 1024;
// Offsets and sizes go into 16-bit descriptor fields, so a record within this total cannot
// overflow them.
constexpr size_t kMaxParamRecordSize = 65535;
// The slot of a blob holds its length in the first four bytes and zeros in the rest; the bytes
// themselves travel in ParamRecord::blobs.
constexpr int32_t kBlobSlotSize = 8;
// Strings of this subtype skip the trimming of trailing blanks in BuildParamRecord.
constexpr uint8_t kFixedCharSubtype = 31;

// Relies on the order of the enumerators: whatever lies between ftBlob and ftTypedBinary is
// handled as a blob.
bool IsBlobType(platform::TFieldType type) { return type >= ft::ftBlob && type <= ft::ftTypedBinary; }

bool IsStringType(platform::TFieldType type) {
  return type == ft::ftString || type == ft::ftFixedChar || type == ft::ftWideString;
}

// Gives an untyped parameter its type when SetValue stores the first value. Currency values become
// ftBCD, not ftCurrency, and dates become ftDateTime. Null and other kinds leave the type unknown,
// so that a later value can still decide it.
platform::TFieldType TypeOfVariant(const Variant& value) {
  switch (value.Type()) {
    case VarType::kSmallint:
      return ft::ftSmallint;
    case VarType::kInteger:
      return ft::ftInteger;
    case VarType::kDouble:
      return ft::ftFloat;
    case VarType::kCurrency:
      return ft::ftBCD;
    case VarType::kDate:
      return ft::ftDateTime;
    case VarType::kString:
      return ft::ftString;
    case VarType::kBoolean:
      return ft::ftBoolean;
    case VarType::kWord:
      return ft::ftWord;
    case VarType::kInt64:
      return ft::ftLargeint;
    default:
      return ft::ftUnknown;
  }
}

// Copies bytes instead of casting the pointer, because a presence byte before each value leaves
// the slots unaligned.
template <typename T>
void Put(uint8_t* slot, T value) {
  std::memcpy(slot, &value, sizeof(T));
}

template <typename T>
T Get(const uint8_t* slot) {
  T value{};
  std::memcpy(&value, slot, sizeof(T));
  return value;
}

[[noreturn]] void StreamReadError() { platform::DatabaseError(platform::messages::kStreamReadError); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// One parameter

TCairnParams* TCairnParam::Params() const { return dynamic_cast<TCairnParams*>(Collection()); }

// Finds the item that holds type, value and null flag for this name: the first of that name in the
// collection. With two parameters named "a", both read and write the item that comes first. The
// answer is cached until TCairnParams::Update drops it. FindParam compares names without calling
// back here, so the lookup cannot recurse.
TCairnParam& TCairnParam::Reference() const {
  if (reference_ != nullptr) return *reference_;
  auto* self = const_cast<TCairnParam*>(this);
  // The item is its own reference unless the lookup finds another, which covers items without a
  // name or a collection.
  reference_ = self;
  if (TCairnParams* params = Params(); params != nullptr && !name_.empty()) {
    if (TCairnParam* first = params->FindParam(name_)) reference_ = first;
  }
  return *reference_;
}

// A new name can change which item is the first of its name, for this parameter and for others, so
// the collection must be told and the cached references dropped.
void TCairnParam::SetName(std::string name) {
  name_ = std::move(name);
  Changed(false);
}

platform::TFieldType TCairnParam::DataType() const { return Reference().data_type_; }

// Discards the value even when the type stays the same, so the type must be set before the value.
// The bound flag is left alone.
void TCairnParam::SetDataType(platform::TFieldType type) {
  TCairnParam& target = Reference();
  target.data_type_ = type;
  target.value_ = Variant();
  target.null_ = true;
}

const Variant& TCairnParam::Value() const { return Reference().value_; }

// An empty variant unbinds the parameter, while a null one binds it as NULL. The value is stored
// as given and not converted to an existing type: a text "5" in an ftInteger parameter stays a
// text until GetData asks for an integer.
void TCairnParam::SetValue(const Variant& value) {
  TCairnParam& target = Reference();
  target.bound_ = !value.IsEmpty();
  target.null_ = value.IsNullOrEmpty();
  if (target.data_type_ == ft::ftUnknown) target.data_type_ = TypeOfVariant(value);
  target.value_ = value;
  // The bound flag is kept per item as well as in the shared one, so both are brought up to date.
  bound_ = target.bound_;
}

bool TCairnParam::IsNull() const {
  const TCairnParam& target = Reference();
  return target.null_ || target.value_.IsNullOrEmpty();
}

// Keeps the type and the bound flag, so a cleared parameter can still be sent as a typed NULL.
void TCairnParam::Clear() {
  TCairnParam& target = Reference();
  target.value_ = Variant();
  target.null_ = true;
}

// This and the setters below set the type first, because SetDataType wipes the value and SetValue
// derives a type just for untyped parameters.
void TCairnParam::SetAsBoolean(bool value) {
  SetDataType(ft::ftBoolean);
  SetValue(Variant(value));
}
// A null parameter reads as false here, and as zero or an empty text in the getters below, without
// asking the variant to convert.
bool TCairnParam::AsBoolean() const { return IsNull() ? false : Value().AsBoolean(); }
void TCairnParam::SetAsFloat(double value) {
  SetDataType(ft::ftFloat);
  SetValue(Variant(value));
}
double TCairnParam::AsFloat() const { return IsNull() ? 0.0 : Value().AsDouble(); }
// Both this setter and SetAsBCD store a currency variant. The type set beforehand decides whether
// GetData writes a double or a BCD.
void TCairnParam::SetAsCurrency(platform::Currency value) {
  SetDataType(ft::ftCurrency);
  SetValue(Variant::FromCurrency(value));
}
platform::Currency TCairnParam::AsCurrency() const { return IsNull() ? 0 : Value().AsCurrency(); }
void TCairnParam::SetAsBCD(platform::Currency value) {
  SetDataType(ft::ftBCD);
  SetValue(Variant::FromCurrency(value));
}
void TCairnParam::SetAsInteger(int32_t value) {
  SetDataType(ft::ftInteger);
  SetValue(Variant(value));
}
int32_t TCairnParam::AsInteger() const { return IsNull() ? 0 : Value().AsInteger(); }
// The number is held at 32 bits and narrowed to 16 when GetData writes the slot.
void TCairnParam::SetAsSmallInt(int32_t value) {
  SetDataType(ft::ftSmallint);
  SetValue(Variant(value));
}
void TCairnParam::SetAsWord(int32_t value) {
  SetDataType(ft::ftWord);
  SetValue(Variant(value));
}
void TCairnParam::SetAsLargeInt(int64_t value) {
  SetDataType(ft::ftLargeint);
  // The cast selects the long long constructor even where int64_t is another integer type.
  SetValue(Variant(static_cast<long long>(value)));
}
int64_t TCairnParam::AsLargeInt() const { return IsNull() ? 0 : Value().AsInt64(); }
// The value keeps its time part; GetData drops it by writing the day number alone.
void TCairnParam::SetAsDate(platform::DateTime value) {
  SetDataType(ft::ftDate);
  SetValue(Variant::FromDateTime(value));
}
void TCairnParam::SetAsTime(platform::DateTime value) {
  SetDataType(ft::ftTime);
  SetValue(Variant::FromDateTime(value));
}
void TCairnParam::SetAsDateTime(platform::DateTime value) {
  SetDataType(ft::ftDateTime);
  SetValue(Variant::FromDateTime(value));
}
platform::DateTime TCairnParam::AsDateTime() const { return IsNull() ? 0.0 : Value().AsDateTime(); }
void TCairnParam::SetAsString(std::string value) {
  SetDataType(ft::ftString);
  SetValue(Variant(std::move(value)));
}
void TCairnParam::SetAsMemo(std::string value) {
  SetDataType(ft::ftMemo);
  SetValue(Variant(std::move(value)));
}
void TCairnParam::SetAsBlob(std::string bytes) {
  SetDataType(ft::ftBlob);
  SetValue(Variant(std::move(bytes)));
}
std::string TCairnParam::AsString() const { return IsNull() ? std::string() : Value().AsString(); }

// Takes type, value and name from a field. A memo whose declared size exceeds 512 is treated as a
// string, and EngineType then picks string or memo by the length of the actual text.
void TCairnParam::AssignField(const platform::TField& field) {
  platform::TFieldType type = field.DataType();
  if (type == ft::ftMemo && field.Size() > static_cast<int>(kLongestString)) type = ft::ftString;
  SetDataType(type);
  if (field.IsNull()) {
    Clear();
  } else {
    SetValue(field.Value());
  }
  name_ = field.FieldName();
  // Set here because Clear does not touch it: a parameter taken from a NULL field counts as bound
  // too.
  bound_ = true;
  Changed(false);
}

// Accepts a parameter of this kind or a platform TParam; the base class deals with other sources.
void TCairnParam::Assign(const platform::TPersistent& source) {
  if (const auto* other = dynamic_cast<const TCairnParam*>(&source)) {
    SetDataType(other->DataType());
    if (other->IsNull()) {
      Clear();
    } else {
      SetValue(other->Value());
    }
    // Comes after SetValue, which sets the flag by itself and would overwrite the copied one.
    bound_ = other->bound_;
    name_ = other->name_;
    Changed(false);
    return;
  }
  if (const auto* other = dynamic_cast<const platform::TParam*>(&source)) {
    SetDataType(other->DataType());
    if (other->IsNull()) {
      Clear();
    } else {
      SetValue(other->Value());
    }
    bound_ = other->Bound();
    name_ = other->Name();
    Changed(false);
    return;
  }
  TCollectionItem::Assign(source);
}

// The counterpart of Assign for a platform TParam as the target, with the type set before the
// value in the same way.
void TCairnParam::AssignTo(platform::TPersistent& dest) const {
  auto* param = dynamic_cast<platform::TParam*>(&dest);
  if (param == nullptr) return TCollectionItem::AssignTo(dest);
  param->SetDataType(DataType());
  if (IsNull()) {
    param->Clear();
  } else {
    param->SetValue(Value());
  }
  param->SetBound(bound_);
  param->SetName(name_);
}

std::string TCairnParam::GetDisplayName() const { return name_.empty() ? TCollectionItem::GetDisplayName() : name_; }

// Returns the engine's type and, through size, the bytes of the value slot without its presence
// byte. GetData must be given the same size.
EngineFieldTypeCode TCairnParam::EngineType(int32_t& size) const {
  const platform::TFieldType type = DataType();
  // A text of 512 bytes still goes as a string, in a slot of 513; one of 513 bytes goes as a memo
  // with the 8-byte blob slot.
  if (IsStringType(type) && !IsNull() && Value().AsString().size() > kLongestString) {
    size = kBlobSlotSize;
    return {kFieldTypeBlob, kSubtypeMemo};
  }
  if (IsBlobType(type)) {
    size = kBlobSlotSize;
    return {kFieldTypeBlob, EngineFieldTypeOf(type).subtype};
  }
  switch (type) {
    case ft::ftSmallint:
    case ft::ftWord:
    case ft::ftBoolean:
      size = 2;
      break;
    case ft::ftInteger:
    case ft::ftDate:
    case ft::ftTime:
    case ft::ftAutoInc:
      size = 4;
      break;
    case ft::ftFloat:
    case ft::ftCurrency:
    case ft::ftDateTime:
    case ft::ftLargeint:
      size = 8;
      break;
    case ft::ftBCD:
      size = 34;
      break;
    case ft::ftBytes:
    case ft::ftVarBytes:
      // A null takes no value bytes, so its presence byte is all the record holds for it.
      size = IsNull() ? 0 : static_cast<int32_t>(Value().AsBytes().size());
      break;
    case ft::ftString:
    case ft::ftFixedChar:
    case ft::ftWideString:
    case ft::ftGuid:
      // Room for the closing zero: "abc" takes 4 bytes, a null takes 1.
      size = static_cast<int32_t>((IsNull() ? 0 : Value().AsString().size()) + 1);
      break;
    default:
      // A parameter that was given neither a type nor a value ends here, so it is reported by name
      // before a record is built.
      platform::DatabaseErrorFmt(platform::messages::kFieldUnsupportedType, {GetDisplayName()});
  }
  return EngineFieldTypeOf(type);
}

// Writes the value in the engine's form into a slot of size bytes. The slot is zeroed first, so a
// null leaves zeros and a shorter text is closed by them.
void TCairnParam::GetData(uint8_t* slot, int32_t size) const {
  std::fill_n(slot, size, 0);
  if (IsNull()) return;
  const Variant& value = Value();
  switch (DataType()) {
    case ft::ftSmallint:
      return Put<int16_t>(slot, static_cast<int16_t>(value.AsInteger()));
    case ft::ftWord:
      return Put<uint16_t>(slot, static_cast<uint16_t>(value.AsInteger()));
    case ft::ftBoolean:
      return Put<int16_t>(slot, value.AsBoolean() ? 1 : 0);
    case ft::ftInteger:
    case ft::ftAutoInc:
      return Put<int32_t>(slot, value.AsInteger());
    case ft::ftFloat:
    case ft::ftCurrency:
      return Put<double>(slot, value.AsDouble());
    case ft::ftBCD: {
      TBcd bcd{};
      // Four decimals match the scale of Currency and the decimals BuildParamRecord puts into the
      // descriptor.
      CurrencyToBCD(4, bcd, value.AsCurrency());
      std::memcpy(slot, &bcd, std::min<size_t>(sizeof(bcd), static_cast<size_t>(size)));
      return;
    }
    case ft::ftDate:
      return Put<int32_t>(slot, platform::DateTimeToTimeStamp(value.AsDateTime()).day);
    case ft::ftTime:
      // Milliseconds since midnight, without the date.
      return Put<int32_t>(slot, platform::DateTimeToTimeStamp(value.AsDateTime()).time);
    case ft::ftDateTime: {
      const platform::TimeStamp stamp = platform::DateTimeToTimeStamp(value.AsDateTime());
      // Day number and time in one count of milliseconds: day 2 at one second past midnight is 2 *
      // 86400000 + 1000 = 172801000.
      return Put<double>(slot, static_cast<double>(stamp.day) * platform::kMSecsPerDay + stamp.time);
    }
    case ft::ftLargeint:
      return Put<int64_t>(slot, value.AsInt64());
    case ft::ftBytes:
    case ft::ftVarBytes: {
      const std::vector<uint8_t> bytes = value.AsBytes();
      std::memcpy(slot, bytes.data(), std::min(bytes.size(), static_cast<size_t>(size)));
      return;
    }
    default: {
      const std::string text = value.AsString();
      // At most size - 1 bytes are copied, so the last byte of the slot stays zero.
      std::memcpy(slot, text.data(), std::min(text.size(), static_cast<size_t>(std::max(size - 1, 0))));
      return;
    }
  }
}

// The reverse of GetData. It goes by the type already set, so SetDataType must come first, and the
// slot must hold as many bytes as that type reads. An untyped parameter is read as text and
// becomes ftString.
void TCairnParam::SetData(const uint8_t* slot, int32_t size) {
  switch (DataType()) {
    case ft::ftSmallint:
      return SetValue(Variant(Get<int16_t>(slot)));
    case ft::ftWord:
      return SetValue(Variant(Get<uint16_t>(slot)));
    case ft::ftBoolean:
      return SetValue(Variant(Get<int16_t>(slot) != 0));
    case ft::ftInteger:
    case ft::ftAutoInc:
      return SetValue(Variant(Get<int32_t>(slot)));
    case ft::ftFloat:
      return SetValue(Variant(Get<double>(slot)));
    case ft::ftCurrency:
      // Currency counts ten-thousandths, so a slot holding 1.25 becomes 12500.
      return SetValue(Variant::FromCurrency(static_cast<platform::Currency>(Get<double>(slot) * 10000.0)));
    case ft::ftBCD: {
      TBcd bcd{};
      std::memcpy(&bcd, slot, std::min<size_t>(sizeof(bcd), static_cast<size_t>(size)));
      return SetValue(Variant::FromCurrency(BCDToCurrency(bcd)));
    }
    case ft::ftDate:
      return SetValue(Variant::FromDateTime(platform::TimeStampToDateTime({Get<int32_t>(slot), 0})));
    case ft::ftTime:
      // With kDateDelta as the day the date part comes out as zero, which leaves a pure time of
      // day.
      return SetValue(Variant::FromDateTime(platform::TimeStampToDateTime({platform::kDateDelta, Get<int32_t>(slot)})));
    case ft::ftDateTime: {
      // Splits the count that GetData wrote: 172801000 gives day 2 and 1000 milliseconds.
      const auto ms = static_cast<int64_t>(Get<double>(slot));
      return SetValue(Variant::FromDateTime(platform::TimeStampToDateTime(
          {static_cast<int32_t>(ms / platform::kMSecsPerDay), static_cast<int32_t>(ms % platform::kMSecsPerDay)})));
    }
    case ft::ftLargeint:
      return SetValue(Variant(static_cast<long long>(Get<int64_t>(slot))));
    case ft::ftBytes:
    case ft::ftVarBytes:
      return SetValue(Variant::FromBytes(std::vector<uint8_t>(slot, slot + size)));
    default:
      // Stops at the first zero or at size, whichever comes first, so a text without a closing
      // zero is not read past its slot.
      return SetValue(Variant(std::string(reinterpret_cast<const char*>(slot),
                                          strnlen(reinterpret_cast<const char*>(slot), static_cast<size_t>(size)))));
  }
}

// ---------------------------------------------------------------------------------------------
// The collection

std::unique_ptr<platform::TCollectionItem> TCairnParams::CreateItem() const { return std::make_unique<TCairnParam>(); }

// Drops the cached reference of each item, because adding, removing or renaming one can change
// which item is the first of its name.
void TCairnParams::Update(platform::TCollectionItem*) {
  for (int i = 0; i < Count(); ++i) static_cast<TCairnParam&>(Items(i)).reference_ = nullptr;
}

// Returns the item that holds the shared value, which for a repeated name is an earlier one than
// index says. Code that needs the item itself, such as its own name, uses Items.
TCairnParam& TCairnParams::operator[](int index) const { return static_cast<TCairnParam&>(Items(index)).Reference(); }

// Repeated names are allowed; the new item then shares the value of the first.
TCairnParam& TCairnParams::Add(std::string name) {
  auto& param = static_cast<TCairnParam&>(TCollection::Add());
  param.SetName(std::move(name));
  return param;
}

// Returns the first match in collection order. Reference depends on that order to pick the item
// that holds the value.
TCairnParam* TCairnParams::FindParam(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    auto& param = static_cast<TCairnParam&>(Items(i));
    if (CompareShortText(param.Name(), name) == 0) return &param;
  }
  return nullptr;
}

TCairnParam& TCairnParams::ParamByName(std::string_view name) const {
  TCairnParam* param = FindParam(name);
  if (param == nullptr) platform::DatabaseErrorFmt(platform::messages::kParameterNotFound, {name});
  return *param;
}

// Matches by name, not by position. Parameters without a counterpart here are passed over, and
// those of this collection that other lacks keep their values.
void TCairnParams::AssignValues(const TCairnParams& other) {
  for (int i = 0; i < other.Count(); ++i) {
    const auto& source = static_cast<const TCairnParam&>(other.Items(i));
    if (TCairnParam* target = FindParam(source.Name())) target->Assign(source);
  }
}

// Compares position by position, so the same parameters in another order are unequal. Names must
// match exactly.
bool TCairnParams::IsEqual(const TCairnParams& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const auto& a = static_cast<const TCairnParam&>(Items(i));
    const auto& b = static_cast<const TCairnParam&>(other.Items(i));
    if (!(a.Value() == b.Value()) || a.Name() != b.Name() || a.DataType() != b.DataType() || a.IsNull() != b.IsNull() ||
        a.Bound() != b.Bound()) {
      return false;
    }
  }
  return true;
}

void TCairnParams::Assign(const platform::TPersistent& source) {
  const auto* other = dynamic_cast<const TCairnParams*>(&source);
  if (other == nullptr) return TCollection::Assign(source);
  // A new item has no name while its values are copied, so they land in the item itself and not in
  // an earlier one of the same name. The name follows, and the references are worked out again
  // after the update.
  platform::WithinUpdate(*this, [&] {
    Clear();
    for (int i = 0; i < other->Count(); ++i) TCollection::Add().Assign(other->Items(i));
  });
}

// Copies one statement out of text and writes '?' for each ":name", so "a = :x" becomes "a = ?".
// It starts at state.position and leaves the state at the start of the next statement, so repeated
// calls walk through a script. With create the collection is rebuilt from the names found;
// otherwise it is left alone.
std::string TCairnParams::ParseSQL(std::string_view text, SqlScanState& state, bool create) {
  if (create) Clear();
  std::string statement;
  size_t at = static_cast<size_t>(std::max(state.position, 1) - 1);
  // Works out where the current line began from the column handed in. Position 20 at column 5
  // gives at = 19 and a line start of 15, from which the closing step gets column 5 again.
  size_t line_start = at >= static_cast<size_t>(state.column - 1) ? at - static_cast<size_t>(state.column - 1) : 0;
  state.start_line = state.line;
  state.start_column = state.column;
  auto newline = [&](size_t& i) {
    // A line feed, or a carriage return with an optional line feed after it, is one line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') statement += text[++i];
    ++state.line;
    line_start = i + 1;
  };
  // Copies text up to `end`, counting the line breaks on the way.
  auto copy_to = [&](size_t& i, size_t end) {
    // If end falls between a carriage return and its line feed, the pair is still copied whole and
    // i stops one past end.
    while (i < end) {
      statement += text[i];
      if (text[i] == '\n' || text[i] == '\r') newline(i);
      ++i;
    }
  };
  auto copy_blanks_and_comments = [&](size_t& i) {
    for (;;) {
      // The cast keeps bytes above 127 from turning negative and passing for blanks.
      if (i < text.size() && static_cast<unsigned char>(text[i]) < 33) {
        copy_to(i, i + 1);
      } else if (const auto comment = sql_lexis::CommentAt(text, i)) {
        copy_to(i, comment->end);  // an unclosed comment runs to the end of the text
      } else {
        return;
      }
    }
  };
  size_t i = at;
  while (i < text.size()) {
    const char c = text[i];
    // Comments, and quoted texts after them, are copied before ':' and ';' are looked at, so those
    // characters inside them neither make a parameter nor end the statement.
    if (static_cast<unsigned char>(c) < 33 || sql_lexis::CommentAt(text, i)) {
      copy_blanks_and_comments(i);
      continue;
    }
    if (sql_lexis::ClosingOf(c) != '\0') {
      // A quoted text or name, kept as it is; an unclosed one runs to the end of the text.
      copy_to(i, sql_lexis::QuotedAt(text, i, sql_lexis::LineBreaks::kAllowed).end);
      continue;
    }
    if (c == ':') {
      ++i;
      std::string name;
      if (i < text.size() && (text[i] == '"' || text[i] == '[')) {
        const sql_lexis::Extent quoted = sql_lexis::QuotedAt(text, i, sql_lexis::LineBreaks::kAllowed);
        // Cuts off the quotes: with the opening one at 10 and end at 14, two characters from 11
        // remain. An unclosed name has just the opening quote to lose.
        const std::string_view inner = text.substr(i + 1, quoted.end - i - (quoted.closed ? 2 : 1));
        // Doubled quotes inside a double-quoted name stand for one; a bracketed name is taken as
        // written.
        name = text[i] == '"' ? UndoubleQuotes('"', inner) : std::string(inner);
        i = quoted.end;
      } else {
        while (i < text.size() && sql_lexis::IsIdentifierChar(text[i])) name += text[i++];
      }
      // A repeated name is added again, so that items and question marks keep the same order; the
      // items share one value through Reference.
      if (create && !name.empty()) Add(name);
      statement += '?';
      continue;
    }
    // The semicolon is left out. Blanks and comments after it go with this statement, so the next
    // one starts at its first real character.
    if (c == ';') {
      ++i;
      copy_blanks_and_comments(i);
      break;
    }
    statement += text[i++];
  }
  state.position = static_cast<int32_t>(i + 1);
  state.column = static_cast<int32_t>(i - line_start + 1);
  return statement;
}

// Builds the values, descriptors and blobs the engine receives. A first pass settles types and
// sizes, so that the limit is checked and the buffer allocated once; a second pass fills it.
ParamRecord TCairnParams::BuildParamRecord() const {
  ParamRecord record;
  const int count = Count();
  if (count == 0) return record;
  if (static_cast<size_t>(count) > kMaxParamCount) {
    platform::DatabaseError("A statement takes at most " + std::to_string(kMaxParamCount) + " parameters");
  }
  std::vector<int32_t> sizes(static_cast<size_t>(count));
  std::vector<EngineFieldTypeCode> types(static_cast<size_t>(count));
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    types[static_cast<size_t>(i)] = (*this)[i].EngineType(sizes[static_cast<size_t>(i)]);
    // One more byte for each parameter, for the presence flag in front of its value.
    total += static_cast<size_t>(sizes[static_cast<size_t>(i)]) + 1;
  }
  if (total > kMaxParamRecordSize) {
    platform::DatabaseError("The parameters of a statement hold at most " + std::to_string(kMaxParamRecordSize) +
                            " bytes");
  }
  record.values.assign(total, 0);
  // One entry for each parameter, empty for those that are no blobs, so that blobs are found by
  // parameter index.
  record.blobs.resize(static_cast<size_t>(count));
  size_t offset = 0;
  for (int i = 0; i < count; ++i) {
    // The descriptor takes the item's own name, the slot the shared value. A name used twice
    // therefore gets two slots with the same content.
    const auto& item = static_cast<const TCairnParam&>(Items(i));
    const TCairnParam& param = item.Reference();
    const EngineFieldTypeCode type = types[static_cast<size_t>(i)];
    const int32_t size = sizes[static_cast<size_t>(i)];
    FieldDescriptor descriptor;
    descriptor.SetNumber(static_cast<int16_t>(i + 1));
    descriptor.SetName(item.Name().substr(0, 60));
    descriptor.SetType(type.type);
    descriptor.SetSubtype(type.subtype);
    descriptor.SetFieldSize(static_cast<uint16_t>(size));
    if (type.type == kFieldTypeBcd) descriptor.SetDecimals(4);
    descriptor.SetOffset(static_cast<uint16_t>(offset));
    uint8_t* slot = record.values.data() + offset + 1;
    bool present = !param.IsNull();
    if (type.type == kFieldTypeBlob) {
      if (present) {
        // Long strings come this way too, since EngineType has already turned them into memos.
        const std::string bytes = param.Value().AsString();
        record.blobs[static_cast<size_t>(i)].assign(bytes.begin(), bytes.end());
        const auto length = static_cast<int32_t>(bytes.size());
        std::memcpy(slot, &length, 4);
      }
    } else if (type.type == kFieldTypeString && type.subtype != kFixedCharSubtype) {
      // Trailing blanks go; an empty text is NULL.
      std::string text = present ? param.Value().AsString() : std::string();
      while (!text.empty() && text.back() == ' ') text.pop_back();
      present = !text.empty();
      // The slot was sized before the blanks went: "ab  " has 5 bytes, of which 'a' and 'b' are
      // written and three stay zero.
      std::memcpy(slot, text.data(), std::min(text.size(), static_cast<size_t>(std::max(size - 1, 0))));
    } else {
      param.GetData(slot, size);
    }
    // Written last, because trimming may have turned a text of blanks into NULL.
    record.values[offset] = present ? 1 : 0;
    record.descriptors.push_back(descriptor);
    offset += static_cast<size_t>(size) + 1;
  }
  // The views point into the blob buffers, so they are made once all of these are filled and will
  // not be reallocated.
  for (const auto& blob : record.blobs) record.blob_views.emplace_back(blob.data(), blob.size());
  return record;
}

// Rebuilds the collection from a record laid out as BuildParamRecord does it. The type is set even
// for a NULL, so the parameter stays typed.
void TCairnParams::LoadFromParamRecord(std::span<const FieldDescriptor> descriptors, std::span<const uint8_t> values,
                                       std::span<const std::span<const uint8_t>> blobs) {
  platform::WithinUpdate(*this, [&] {
    Clear();
    for (size_t i = 0; i < descriptors.size(); ++i) {
      const FieldDescriptor& descriptor = descriptors[i];
      TCairnParam& param = Add(descriptor.Name());
      param.SetDataType(DataSetFieldType(descriptor.Type(), descriptor.Subtype()));
      const size_t offset = descriptor.Offset();
      const size_t size = descriptor.FieldSize();
      // The range is checked first, so the flag is read just when it lies inside values. An
      // argument at offset 0 with size 400 in a 14-byte buffer needs 401 bytes and becomes null.
      if (offset + 1 + size > values.size() || values[offset] == 0) {
        param.Clear();
        continue;
      }
      // The length in the slot is not used here; the bytes come from the entry of blobs with the
      // same index.
      if (descriptor.Type() == kFieldTypeBlob) {
        const std::span<const uint8_t> bytes = i < blobs.size() ? blobs[i] : std::span<const uint8_t>();
        param.SetValue(Variant(std::string(bytes.begin(), bytes.end())));
        continue;
      }
      param.SetData(values.data() + offset + 1, static_cast<int32_t>(size));
    }
  });
}

// Reads a count and then, for each parameter, name length, name, type byte, value size, value,
// null byte and bound byte. An integer named "a" takes 4 + 1 + 1 + 4 + 4 + 1 + 1 = 16 bytes. Data
// that ends early raises a stream error, by which time the former parameters are already cleared.
void TCairnParams::ReadBinaryData(std::span<const uint8_t> data) {
  size_t at = 0;
  auto take = [&](size_t count) {
    // Compares with what is left instead of adding to at, so that a huge count cannot wrap around
    // and pass.
    if (count > data.size() - at) StreamReadError();
    const std::span<const uint8_t> part = data.subspan(at, count);
    at += count;
    return part;
  };
  auto int32 = [&] { return Get<int32_t>(take(4).data()); };
  platform::WithinUpdate(*this, [&] {
    Clear();
    const int32_t count = int32();
    if (count < 0) StreamReadError();
    for (int32_t i = 0; i < count; ++i) {
      const int32_t name_length = int32();
      if (name_length < 0) StreamReadError();
      const std::span<const uint8_t> name = take(static_cast<size_t>(name_length));
      TCairnParam& param = Add(std::string(name.begin(), name.end()));
      const auto type = static_cast<platform::TFieldType>(take(1)[0]);
      param.SetDataType(type);
      // An untyped parameter has neither size nor value in the stream, and its two flag bytes
      // follow at once.
      if (type != ft::ftUnknown) {
        const int32_t size = int32();
        if (size < 0) StreamReadError();
        const std::span<const uint8_t> value = take(static_cast<size_t>(size));
        if (IsBlobType(type)) {
          param.SetValue(Variant(std::string(value.begin(), value.end())));
        } else if (!value.empty()) {
          std::vector<uint8_t> slot(value.begin(), value.end());
          // SetData reads as many bytes as the type needs, whatever size says. Padding with zeros
          // up to 34, the size of a BCD slot, keeps a short value from being read past its end;
          // the stored size is still passed on for texts and bytes.
          slot.resize(std::max<size_t>(slot.size(), 34), 0);
          param.SetData(slot.data(), size);
        }
      }
      if (take(1)[0] != 0) param.SetValue(Variant::Null());
      // Comes last, because SetValue marks the parameter as bound, even for a null.
      param.SetBound(take(1)[0] != 0);
    }
  });
}

}  // namespace cairn
