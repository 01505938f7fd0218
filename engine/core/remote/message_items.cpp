/*
 * Turns values into length-prefixed items appended to a payload, and takes them back in the same
 * order. The writing methods end in ItemWriter::Write, which grows the caller's vector. The
 * reading methods start from ItemReader::Next, which checks the count and moves the position,
 * before the item's size is checked against what was asked for. Items carry no type or name, so
 * both ends must agree on the order. The error fields are a fixed sequence of such items, read
 * either leniently (ReadErrorFields) or strictly (ReadErrorItems).
 */
#include "engine/core/remote/message_items.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/values/buffer_bytes.h"

namespace cairn {
namespace {

[[noreturn]] void RaiseMalformedItem() { RaiseEngineError(CAIRN_UNCOMPRESS, MakeErrorContext(CAIRN_UNCOMPRESS)); }

constexpr size_t kCountSize = 4;

}  // namespace

template <typename T>
T NumberFromItem(std::span<const uint8_t> item) {
  // The width must match exactly: a 2-byte item asked for as an int32 is refused, not widened, so
  // a reader out of step with the writer fails here when the widths differ.
  if (item.size() != sizeof(T)) RaiseMalformedItem();
  T value;
  // Copied instead of read through a cast pointer, because an item can start at any offset of the
  // payload and need not be aligned for T.
  std::memcpy(&value, item.data(), sizeof(T));  // the host is little-endian, like the wire
  return value;
}

// The template's body is in this source file, so other files can link only against the types
// listed here. A new number type needs a line here and one in the WriteNumber list.
template uint8_t NumberFromItem<uint8_t>(std::span<const uint8_t>);
template int8_t NumberFromItem<int8_t>(std::span<const uint8_t>);
template uint16_t NumberFromItem<uint16_t>(std::span<const uint8_t>);
template int16_t NumberFromItem<int16_t>(std::span<const uint8_t>);
template uint32_t NumberFromItem<uint32_t>(std::span<const uint8_t>);
template int32_t NumberFromItem<int32_t>(std::span<const uint8_t>);
template int64_t NumberFromItem<int64_t>(std::span<const uint8_t>);
template double NumberFromItem<double>(std::span<const uint8_t>);

std::string TextFromItem(std::span<const uint8_t> item) {
  if (item.size() > kMaxItemText) RaiseMalformedItem();
  return std::string(item.begin(), item.end());
}

// The text "Admin" becomes 05 00 00 00 and its five characters, nine bytes in all; an empty item
// is just four zero bytes. The item must not be a view of the payload itself, since the resize may
// move the buffer.
void ItemWriter::Write(std::span<const uint8_t> item) {
  const size_t at = payload_.size();
  payload_.resize(at + kCountSize + item.size());
  bytes::PutI32(payload_, at, static_cast<int32_t>(item.size()));
  std::copy(item.begin(), item.end(), payload_.begin() + static_cast<ptrdiff_t>(at + kCountSize));
}

template <typename T>
void ItemWriter::WriteNumber(T value) {
  uint8_t item[sizeof(T)];
  std::memcpy(item, &value, sizeof(T));
  Write(item);
}

template void ItemWriter::WriteNumber<uint8_t>(uint8_t);
template void ItemWriter::WriteNumber<int8_t>(int8_t);
template void ItemWriter::WriteNumber<uint16_t>(uint16_t);
template void ItemWriter::WriteNumber<int16_t>(int16_t);
template void ItemWriter::WriteNumber<uint32_t>(uint32_t);
template void ItemWriter::WriteNumber<int32_t>(int32_t);
template void ItemWriter::WriteNumber<int64_t>(int64_t);
template void ItemWriter::WriteNumber<double>(double);

void ItemWriter::WriteText(std::string_view text) {
  // The cut matches the limit in TextFromItem: a 300-character text arrives as its first 255
  // characters, where the uncut item would be refused by the reader.
  const std::string_view cut = text.substr(0, kMaxItemText);
  Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(cut.data()), cut.size()));
}

void ItemWriter::WriteTexts(const std::vector<std::string>& texts) {
  WriteNumber(static_cast<int32_t>(texts.size()));
  for (const std::string& text : texts) WriteText(text);
}

std::span<const uint8_t> ItemReader::Next() {
  // The position is tested first because the subtraction is unsigned and would wrap to a huge
  // number if it lay past the end.
  if (position_ > payload_.size() || payload_.size() - position_ < kCountSize) RaiseMalformedItem();
  const int64_t count = bytes::GetI32(payload_, position_);
  const size_t left = payload_.size() - position_ - kCountSize;
  // With the payload 09 00 00 00 01 02, left is 2 and the count 9 is refused. A count of F0 FF FF
  // FF reads as -16 and is refused as negative.
  if (count < 0 || static_cast<uint64_t>(count) > left) RaiseMalformedItem();
  // The item is a view into the payload, not a copy, so it must not outlive that buffer. The
  // position moves only after both checks, so a refused item leaves the reader where it was.
  const std::span<const uint8_t> item = payload_.subspan(position_ + kCountSize, static_cast<size_t>(count));
  position_ += kCountSize + static_cast<size_t>(count);
  return item;
}

std::vector<std::string> ItemReader::ReadTexts() {
  const int32_t count = ReadNumber<int32_t>();
  // Every text takes at least its count's four bytes: a larger count cannot be honest.
  if (count < 0 || static_cast<size_t>(count) > (payload_.size() - position_) / kCountSize) RaiseMalformedItem();
  std::vector<std::string> texts;
  // The reserve comes after the check on purpose: a count of 1,000,000 with no bytes left has
  // already been refused and allocates nothing.
  texts.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) texts.push_back(ReadText());
  return texts;
}

void ItemReader::ReadBytes(std::span<uint8_t> destination) {
  const std::span<const uint8_t> item = Next();
  // Checked before the copy: a longer item would overrun the destination and a shorter one would
  // leave its tail unset. On refusal the destination is untouched.
  if (item.size() != destination.size()) RaiseMalformedItem();
  std::copy(item.begin(), item.end(), destination.begin());
}

namespace {

// The texts of the error fields, in the order they travel.
template <typename Context>
auto ErrorTexts(Context& context) {
  // Pointers into the context let one list serve both directions, const for writing and mutable
  // for reading. Changing the order here changes the wire format.
  return std::array{&context.User,  &context.Database, &context.Table,     &context.Field,
                    &context.Index, &context.Message,  &context.Procedure, &context.Event};
}

// Reads the fields into context one by one, so that what was read stands when one fails.
void ReadErrorItemsInto(const std::function<std::span<const uint8_t>()>& next, int64_t peerVersion,
                        ErrorContext& context) {
  for (std::string* text : ErrorTexts(context)) *text = TextFromItem(next());
  // A peer of version 40,800 sends eight texts and stops. Asking it for a line number would take
  // whatever item follows, or run past the end.
  if (peerVersion >= kErrorPositionVersion) {
    context.Line = NumberFromItem<int32_t>(next());
    context.Column = NumberFromItem<int32_t>(next());
  }
}

}  // namespace

// An empty context takes 32 bytes for an older peer (eight empty texts) and 48 from version 40,900
// on, with two int32 items of eight bytes each added.
void WriteErrorFields(ItemWriter& writer, const ErrorContext& context, int64_t peerVersion) {
  for (const std::string* text : ErrorTexts(context)) writer.WriteText(*text);
  if (peerVersion >= kErrorPositionVersion) {
    writer.WriteNumber(context.Line);
    writer.WriteNumber(context.Column);
  }
}

ErrorContext ReadErrorFields(std::span<const uint8_t> payload, int64_t peerVersion) {
  ErrorContext context;
  ItemReader reader(payload);
  // Only engine errors are absorbed; others, such as a failed allocation, still reach the caller.
  // An empty payload fails at the first item and gives back an untouched context.
  try {
    ReadErrorItemsInto([&] { return reader.Next(); }, peerVersion, context);
  } catch (const ECairnEngineError&) {
    // Fields missing or damaged: what was read stands, the rest stays empty.
  }
  return context;
}

ErrorContext ReadErrorItems(const std::function<std::span<const uint8_t>()>& next, int64_t peerVersion) {
  ErrorContext context;
  // Nothing is caught here, so on a bad item the caller gets the error and no partly filled
  // context.
  ReadErrorItemsInto(next, peerVersion, context);
  return context;
}

}  // namespace cairn
