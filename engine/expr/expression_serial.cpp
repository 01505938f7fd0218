// Writing and reading the serialised form of expression trees (layout in expression_serial.h).
#include "engine/expr/expression_serial.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/values/bcd.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/field_types.h"

namespace cairn {

namespace {

// Turns an expression tree into a flat run of length-prefixed records and builds a checked tree
// from such bytes. Writing reserves each record's space from its computed size, lays out the
// children behind it and fills the record in last, once the children's offsets are known. Reading
// goes strictly forward and only compares each stored offset with the position it has reached.
// Both sides handle runs of Left operands in loops and recurse for the other subtrees, so the
// field order, the size calculation and the order of children must agree between them. Kind
// renumbering for old peers is a separate pass when writing but is built into reading.
constexpr int32_t kFieldCount = 19;
constexpr size_t kLengthSize = 4;

// Fixed-width fields (text, name and value have variable widths).
constexpr int32_t kKindWidth = 1;
constexpr int32_t kCodeWidth = 1;
constexpr int32_t kOptimizeLevelWidth = 1;
constexpr int32_t kFieldNumberWidth = 2;
constexpr int32_t kDataSizeWidth = 4;
constexpr int32_t kFlagWidth = 1;
constexpr int32_t kPartialLengthWidth = 4;
constexpr int32_t kTypeByteWidth = 1;
constexpr int32_t kOffsetWidth = 4;
// Adds up to 35 bytes: 1+1+1+2+4 up to the data size, 1+4+1+1 for the null flag, partial length,
// case flag and reserved byte, 3 type bytes and 4 offsets or counts of 4. A change to the field
// list must change this sum, kFieldCount, WriteFields and ReadRecord together.
constexpr int32_t kFixedBytes = kKindWidth + kCodeWidth + kOptimizeLevelWidth + kFieldNumberWidth + kDataSizeWidth +
                                kFlagWidth + kPartialLengthWidth + kFlagWidth + kFlagWidth + 3 * kTypeByteWidth +
                                4 * kOffsetWidth;
// The smallest record: empty text, name and value.
constexpr int64_t kMinRecordSize = kFieldCount * static_cast<int64_t>(kLengthSize) + kFixedBytes;

// `position` is where the reader stands when it notices the damage. For a field whose content is
// refused that is the byte after the field, not its start.
[[noreturn]] void RaiseDamaged(const std::string& what, size_t position) {
  ErrorContext error;
  error.Message = "Damaged expression: " + what + " at byte " + std::to_string(position);
  RaiseEngineError(CAIRN_REMOTEINVREQUEST, error);
}

// The two numberings overlap, so a kind must be mapped exactly once: a column goes from 5 to 4,
// and a second pass would take that 4 for an extended token and make it 12.
uint8_t OldKind(uint8_t kind) {
  switch (kind) {
    case kTokenExtended:
      return 12;
    case kTokenColumn:
      return 4;
    case kTokenConstant:
      return 5;
    case kTokenReserved:
      return 6;
    case kTokenFunction:
      return 10;
    default:
      return kind;
  }
}

// 0 for a byte that is no old kind.
uint8_t KindFromOld(uint8_t kind) {
  // Works on old numbers except for the first three cases, which are equal in both numberings. Old
  // 6 maps to the reserved kind here, and ReadRecord refuses it afterwards.
  switch (kind) {
    case kTokenUnary:
    case kTokenBinary:
    case kTokenCompare:
      return kind;
    case 12:
      return kTokenExtended;
    case 4:
      return kTokenColumn;
    case 5:
      return kTokenConstant;
    case 6:
      return kTokenReserved;
    case 10:
      return kTokenFunction;
    default:
      return 0;
  }
}

// Each token's kind is renumbered on its own, so the order of the walk does not matter.
void RenumberKinds(TExpToken* tree, bool to_old) {
  VisitTokens(tree, [&](TExpToken& token) {
    if (to_old) {
      token.Kind = OldKind(token.Kind);
    } else {
      // A kind without an old meaning stays as it is; this covers kind 0, the bare value.
      const uint8_t kind = KindFromOld(token.Kind);
      if (kind != 0) token.Kind = kind;
    }
    return false;
  });
}

// Fills one buffer with a whole tree. Records are written after their children, because a Right or
// argument offset is known only when the subtrees before it have been laid out.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& buffer) : buffer_(buffer) {}

  // Writes the subtree at `start` and returns the offset after it. A chain of Left operands (see
  // LeftChain) is laid out in a loop: its records one after the other, then the operand below it,
  // then from the bottom link up each link's Right subtree and arguments, as pre-order places them.
  int64_t Write(const TExpToken& token, int64_t start) {
    // An empty chain means the token starts none; it is then treated as a chain of one link, so
    // the code below has a single path.
    auto chain = LeftChain(token);
    if (chain.empty()) chain.push_back(&token);
    std::vector<int64_t> starts(chain.size());
    int64_t position = start;
    // Reserves the links' records without writing them. For (7 - 2) + 1 with records of 116 bytes,
    // "+" starts at 0 and "-" at 116, so the bottom operand 7 starts at 232, 2 at 348 and 1 at
    // 464.
    for (size_t i = 0; i < chain.size(); ++i) {
      starts[i] = position;
      position += SerializedSize(*chain[i]);
      // Every token passes through here as a link of some chain, so each position is known to fit
      // an int32 before it is cast to an offset.
      CheckSize(position);
    }
    const TExpToken* bottom = chain.back()->Left.get();
    const int64_t bottom_start = position;
    if (bottom != nullptr) position = Write(*bottom, position);
    // Goes from the bottom link up, since pre-order puts the Right operand of the lowest link
    // directly after the bottom operand. The test `i-- > 0` lets the unsigned index reach 0
    // without wrapping.
    for (size_t i = chain.size(); i-- > 0;) {
      const TExpToken& link = *chain[i];
      int32_t left_offset = 0;
      // A link's Left is the next link's record, or the operand below the chain for the last link.
      if (link.Left) left_offset = static_cast<int32_t>(i + 1 < chain.size() ? starts[i + 1] : bottom_start);
      position = WriteFieldsAfterChildren(link, starts[i], left_offset, position);
    }
    return position;
  }

 private:
  static void CheckSize(int64_t size) {
    if (size > std::numeric_limits<int32_t>::max()) {
      ErrorContext error;
      error.Message = "Expression too large to send";
      RaiseEngineError(CAIRN_SQLEXEC, error);
    }
  }

  // Writes the token's Right subtree and arguments from `position` on, then its record at `start`;
  // returns the offset after the children.
  int64_t WriteFieldsAfterChildren(const TExpToken& token, int64_t start, int32_t left_offset, int64_t position) {
    int32_t right_offset = 0;
    int32_t arguments_offset = 0;
    if (token.Right) {
      right_offset = static_cast<int32_t>(position);
      position = Write(*token.Right, position);
    }
    int32_t argument_count = 0;
    for (const auto& argument : token.Arguments) {
      // Empty slots are neither counted nor written. Only the first written argument gets an
      // offset; the others follow it without gaps, which is how the reader finds them.
      if (!argument) continue;
      if (argument_count++ == 0) arguments_offset = static_cast<int32_t>(position);
      position = Write(*argument, position);
    }
    // Must be set after the recursive writes, as they move `at_` through their own records.
    at_ = static_cast<size_t>(start);
    WriteFields(token, left_offset, right_offset, argument_count, arguments_offset);
    return position;
  }

  void AppendField(const void* bytes, size_t length) {
    // Grows the buffer only when the field ends beyond it. A parent's record usually lies before
    // bytes already written, so its fields must fill exactly the space SerializedSize reserved or
    // they would run into the first child.
    if (buffer_.size() < at_ + kLengthSize + length) buffer_.resize(at_ + kLengthSize + length);
    const auto length32 = static_cast<uint32_t>(length);
    const uint8_t le[4] = {static_cast<uint8_t>(length32), static_cast<uint8_t>(length32 >> 8),
                           static_cast<uint8_t>(length32 >> 16), static_cast<uint8_t>(length32 >> 24)};
    std::memcpy(buffer_.data() + at_, le, kLengthSize);
    if (length != 0) std::memcpy(buffer_.data() + at_ + kLengthSize, bytes, length);
    at_ += kLengthSize + length;
  }
  void AppendByte(uint8_t value) { AppendField(&value, 1); }
  template <typename T>
  void AppendInt(T value) {
    uint8_t le[sizeof(T)];
    // Shifting the unsigned form gives the same little-endian bytes on any host, for negative
    // values too.
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i) le[i] = static_cast<uint8_t>(bits >> (8 * i));
    AppendField(le, sizeof(T));
  }

  // The order of these calls is the format: ReadRecord takes the fields in the same order, and
  // their total must equal SerializedSize.
  void WriteFields(const TExpToken& token, int32_t left, int32_t right, int32_t count, int32_t arguments) {
    AppendField(token.Text.data(), token.Text.size());
    AppendByte(token.Kind);
    AppendByte(token.Code);
    AppendByte(token.OptimizeLevel);
    // Cut to the same length that SerializedSize counts.
    AppendField(token.Name.data(), std::min(token.Name.size(), kShortTextMax));
    AppendInt<int16_t>(token.FieldNumber);
    const int32_t data_size = std::max(token.DataSize, 0);
    AppendInt<int32_t>(data_size);
    // The value's bytes; a value buffer shorter than the data size reads as zeros past its end.
    const size_t held = std::min(static_cast<size_t>(data_size), static_cast<size_t>(token.BufferSize()));
    AppendField(token.Value(), held);
    if (held < static_cast<size_t>(data_size)) {
      // Steps back over the short value field and writes it again at full length. With a data size
      // of 4 and 2 bytes held, `at_` goes back 6 bytes and the new field takes 8.
      at_ -= kLengthSize + held;
      std::vector<uint8_t> padded(static_cast<size_t>(data_size), 0);
      if (held != 0) std::memcpy(padded.data(), token.Value(), held);
      AppendField(padded.data(), padded.size());
    }
    AppendByte(token.IsNull ? 1 : 0);
    AppendInt<int32_t>(token.PartialLength);
    AppendByte(token.CaseInsensitive ? 1 : 0);
    AppendByte(0);
    AppendByte(token.DataType);
    AppendByte(token.SubType);
    AppendByte(token.Scale);
    AppendInt<int32_t>(left);
    AppendInt<int32_t>(right);
    AppendInt<int32_t>(count);
    AppendInt<int32_t>(arguments);
  }

  std::vector<uint8_t>& buffer_;
  size_t at_ = 0;
};

bool IsKnownSubType(uint8_t sub_type) {
  switch (sub_type) {
    case kSubtypeNone:
    case kSubtypeMoney:
    case kSubtypeMemo:
    case kSubtypeGraphic:
    case kSubtypeAutoInc:
    case kSubtypeFixedChar:
    case kSubtypeWide:
    case kSubtypeGuid:
      return true;
    default:
      return false;
  }
}

// Expects a kind in the current numbering. The range tests rely on the operator constants being
// consecutive, so an operator inserted into a range is accepted here without further change.
bool IsKnownCode(uint8_t kind, uint8_t code) {
  switch (kind) {
    case kTokenUnary:
      return code == kOpNot || code == kOpNegative || code == kOpPositive;
    case kTokenBinary:
      return (code >= kOpEqual && code <= kOpLessOrEqual) || code == kOpAnd || code == kOpOr ||
             (code >= kOpAdd && code <= kOpDivide) || code == kOpMod;
    case kTokenCompare:
      return code >= kOpEqual && code <= kOpLessOrEqual;
    case kTokenExtended:
      return code == kOpLike || code == kOpInList || code == kOpInSubSelect ||
             (code >= kOpBetween && code <= kOpNotInSubSelect);
    case kTokenFunction:
      return ExpFunctionOf(code) != nullptr;
    default:
      return true;  // columns and constants carry no operator
  }
}

// Builds a tree in one forward pass. No offset is ever jumped to, so a record can't be read twice
// or shared by two parents.
class Reader {
 public:
  Reader(std::span<const uint8_t> buffer, const ExpReadLimits& limits) : buffer_(buffer), limits_(limits) {}

  // Reads the subtree at the current position. Its record and the records down its Left links are
  // read in a loop (pre-order puts them one after the other), then from the bottom up each one's
  // Right subtree and arguments. `depth` counts nesting: a Left link that continues a chain (see
  // ContinuesChain) adds none, as every walk takes chains in loops.
  std::unique_ptr<TExpToken> Read(int32_t depth) {
    struct Pending {
      TExpToken* token;
      Children children;
      int32_t depth;
    };
    std::vector<Pending> chain;
    Children children;
    // `top` owns everything read so far, because each further link is attached before the next is
    // read; an error raised midway frees the partial tree. The raw `link` pointers stay valid, as
    // moving a unique_ptr does not move its token.
    auto top = ReadRecord(depth, children);
    TExpToken* link = top.get();
    while (children.left_offset != 0) {
      ExpectAt(children.left_offset, "left offset");
      const size_t left_start = at_;
      Children left_children;
      // Read with the parent's depth at first, because whether the link adds a level depends on
      // its own fields. The real depth is checked right after, with the saved start since `at_`
      // has already passed the record.
      auto left = ReadRecord(depth, left_children);
      const int32_t left_depth = ContinuesChain(*link, *left) ? depth : depth + 1;
      if (left_depth > limits_.MaxDepth) RaiseDamaged("expression nested too deeply", left_start);
      left->Parent = link;
      link->Left = std::move(left);
      // Keeps the depth of this link, not the deepest one reached, so that its Right subtree and
      // arguments are counted from the right level.
      chain.push_back({link, children, depth});
      link = link->Left.get();
      children = left_children;
      depth = left_depth;
    }
    chain.push_back({link, children, depth});
    for (auto pending = chain.rbegin(); pending != chain.rend(); ++pending) {
      ReadRightAndArguments(*pending->token, pending->children, pending->depth);
    }
    return top;
  }

  size_t Position() const { return at_; }

 private:
  // Where a record says its children are.
  struct Children {
    int32_t left_offset = 0;
    int32_t right_offset = 0;
    int32_t argument_count = 0;
    int32_t arguments_offset = 0;
  };

  // Reads one record (no children) and checks its fields.
  std::unique_ptr<TExpToken> ReadRecord(int32_t depth, Children& children) {
    if (depth > limits_.MaxDepth) RaiseDamaged("expression nested too deeply", at_);
    // The count runs over the whole tree, across all recursive calls, and is checked before the
    // token is allocated.
    if (++tokens_ > limits_.MaxTokens) RaiseDamaged("too many tokens", at_);
    auto token = std::make_unique<TExpToken>();

    const auto text = Field(std::numeric_limits<int32_t>::max(), "text");
    token->Text.assign(reinterpret_cast<const char*>(text.data()), text.size());
    uint8_t kind = Byte("kind");
    // Kind 0 is a bare value (the work value of NULLIF); it is the same in both numberings.
    if (limits_.OldKindNumbering && kind != 0) {
      // Translated before any other check, since IsKnownCode and the operand rules below use the
      // current numbering.
      kind = KindFromOld(kind);
      if (kind == 0) RaiseDamaged("unknown kind", at_);
    }
    if (kind > kTokenFunction || kind == kTokenReserved) RaiseDamaged("unknown kind", at_);
    token->Kind = kind;
    token->Code = Byte("code");
    if (!IsKnownCode(kind, token->Code)) RaiseDamaged("unknown operator or function", at_);
    token->OptimizeLevel = Byte("optimise level");
    if (token->OptimizeLevel > 2) RaiseDamaged("unknown optimise level", at_);
    const auto name = Field(static_cast<int32_t>(kShortTextMax), "name");
    token->Name.assign(reinterpret_cast<const char*>(name.data()), name.size());
    token->FieldNumber = Int<int16_t>("field number");
    if (token->FieldNumber < 0 || token->FieldNumber > limits_.MaxFieldNumber) {
      RaiseDamaged("field number out of range", at_);
    }
    const int32_t data_size = Int<int32_t>("data size");
    // Checked before the value is read and its buffer allocated, so a huge size costs no memory;
    // it also keeps the limit passed to Field from being negative.
    if (data_size < 0 || data_size > limits_.MaxValueSize) RaiseDamaged("data size out of range", at_);
    const auto value = Field(data_size, "value");
    if (static_cast<int32_t>(value.size()) != data_size) RaiseDamaged("value length differs from data size", at_);
    // One more byte than the value, so a text always ends in a null inside its buffer.
    token->SetBufferSize(data_size + 1);
    // Holds the size that was sent, without the extra byte, so writing the tree again gives the
    // same value field.
    token->DataSize = data_size;
    if (data_size != 0) std::memcpy(token->Value(), value.data(), value.size());
    token->IsNull = Flag("null flag");
    token->PartialLength = Int<int32_t>("partial length");
    if (token->PartialLength < 0) RaiseDamaged("negative partial length", at_);
    token->CaseInsensitive = Flag("case-insensitive flag");
    if (Byte("reserved byte") != 0) RaiseDamaged("reserved byte not 0", at_);
    token->DataType = Byte("data type");
    if (token->DataType != kFieldTypeUnknown && !IsValueFieldType(token->DataType)) {
      RaiseDamaged("unknown data type", at_);
    }
    token->SubType = Byte("subtype");
    if (!IsKnownSubType(token->SubType)) RaiseDamaged("unknown subtype", at_);
    token->Scale = Byte("scale");
    if (token->Scale > kBcdPlacesMask) RaiseDamaged("scale out of range", at_);
    children.left_offset = Int<int32_t>("left offset");
    children.right_offset = Int<int32_t>("right offset");
    children.argument_count = Int<int32_t>("argument count");
    children.arguments_offset = Int<int32_t>("arguments offset");

    const bool wants_left = kind == kTokenUnary || kind == kTokenBinary || kind == kTokenCompare;
    const bool wants_right = kind == kTokenBinary || kind == kTokenCompare;
    const bool takes_arguments = kind == kTokenExtended || kind == kTokenFunction;
    // A unary token must have a Left only, a binary or compare token both operands, and the other
    // kinds neither.
    if ((children.left_offset != 0) != wants_left || (children.right_offset != 0) != wants_right) {
      RaiseDamaged("operands do not fit the token kind", at_);
    }
    const int32_t count = children.argument_count;
    // Each argument needs at least 111 bytes, so a count of 1,000,000 would need 111,000,000
    // remaining bytes. The product is taken in 64 bits because it can exceed an int32, and the
    // test bounds the later reserve.
    if (count < 0 || (count != 0 && !takes_arguments) ||
        static_cast<int64_t>(count) * kMinRecordSize > static_cast<int64_t>(buffer_.size() - at_) ||
        (children.arguments_offset != 0) != (count != 0)) {
      RaiseDamaged("argument count out of range", at_);
    }
    return token;
  }

  // The children after the Left subtree, in the order they were written; each offset must name the
  // position where its subtree starts.
  void ReadRightAndArguments(TExpToken& token, const Children& children, int32_t depth) {
    if (children.right_offset != 0) {
      ExpectAt(children.right_offset, "right offset");
      token.Right = Read(depth + 1);
      token.Right->Parent = &token;
    }
    if (children.argument_count != 0) {
      ExpectAt(children.arguments_offset, "arguments offset");
      token.Arguments.reserve(static_cast<size_t>(children.argument_count));
      for (int32_t i = 0; i < children.argument_count; ++i) {
        auto argument = Read(depth + 1);
        argument->Parent = &token;
        token.Arguments.push_back(std::move(argument));
      }
    }
  }

  size_t Remaining() const { return buffer_.size() - at_; }

  // A field of at most `max_length` bytes.
  std::span<const uint8_t> Field(int32_t max_length, const char* what) {
    if (Remaining() < kLengthSize) RaiseDamaged(std::string("truncated ") + what, at_);
    // Read as unsigned, so a negative length becomes a very large one and is refused. The
    // subtraction below cannot wrap, as the line above made sure that the length prefix itself is
    // present.
    const uint32_t length = bytes::GetU32(buffer_, at_);
    if (length > static_cast<uint32_t>(max_length) || length > Remaining() - kLengthSize) {
      RaiseDamaged(std::string("length of ") + what + " out of range", at_);
    }
    at_ += kLengthSize;
    const auto bytes = buffer_.subspan(at_, length);
    at_ += length;
    return bytes;
  }
  // A field of exactly `width` bytes.
  std::span<const uint8_t> Exact(int32_t width, const char* what) {
    const auto bytes = Field(width, what);
    if (static_cast<int32_t>(bytes.size()) != width) RaiseDamaged(std::string("width of ") + what, at_);
    return bytes;
  }
  uint8_t Byte(const char* what) { return Exact(1, what)[0]; }
  bool Flag(const char* what) {
    const uint8_t value = Byte(what);
    if (value > 1) RaiseDamaged(std::string(what) + " not 0 or 1", at_);
    return value == 1;
  }
  template <typename T>
  T Int(const char* what) {
    const auto bytes = Exact(sizeof(T), what);
    std::make_unsigned_t<T> bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<std::make_unsigned_t<T>>(bytes[i]) << (8 * i);
    return static_cast<T>(bits);
  }
  // Requires a child to start exactly where the previous subtree ended, which rules out gaps,
  // overlaps and cycles.
  void ExpectAt(int32_t offset, const char* what) {
    if (offset < 0 || static_cast<size_t>(offset) != at_) RaiseDamaged(std::string(what) + " out of place", at_);
  }

  std::span<const uint8_t> buffer_;
  // A reference, so the caller's limits must live as long as the reader.
  const ExpReadLimits& limits_;
  // Never passes the end of the buffer; Remaining depends on that for its unsigned subtraction.
  size_t at_ = 0;
  int64_t tokens_ = 0;
};

}  // namespace

// Must match what WriteFields produces byte for byte. A token with one character of text, no name
// and a 4-byte value takes 76 + 35 + 1 + 4 = 116 bytes.
int64_t SerializedSize(const TExpToken& token) {
  return kFieldCount * static_cast<int64_t>(kLengthSize) + kFixedBytes + static_cast<int64_t>(token.Text.size()) +
         static_cast<int64_t>(std::min(token.Name.size(), kShortTextMax)) + std::max(token.DataSize, 0);
}

size_t WriteExpression(const TExpToken* tree, std::vector<uint8_t>& buffer) {
  buffer.clear();
  if (tree == nullptr) return 0;
  Writer writer(buffer);
  const int64_t end = writer.Write(*tree, 0);
  buffer.resize(static_cast<size_t>(end));
  return buffer.size();
}

size_t ReadExpression(std::span<const uint8_t> buffer, std::unique_ptr<TExpToken>& tree, const ExpReadLimits& limits) {
  if (buffer.empty()) return 0;
  Reader reader(buffer, limits);
  // Assigned only after the whole tree has been read, so an error leaves the caller's tree as it
  // was. Bytes after the tree are not refused; the returned position tells the caller where they
  // begin.
  tree = reader.Read(1);
  return reader.Position();
}

// WriteExpression writes kinds as they stand, so this runs before it for an old peer and leaves
// the tree itself in the old numbering; use a copy if the tree is still needed.
void TokenKindsToOldFormat(TExpToken* tree) { RenumberKinds(tree, true); }

// Not for trees from ReadExpression, whose kinds are already current: a column, 5, would turn into
// a constant, 6.
void TokenKindsFromOldFormat(TExpToken* tree) { RenumberKinds(tree, false); }

}  // namespace cairn
