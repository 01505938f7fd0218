// The expression tree of a Locate without an index.
#include "engine/cursor/view/locate_filter.h"

#include <cstring>
#include <string>

#include "engine/core/values/field_types.h"

namespace cairn {

namespace {

// Two bytes, the width in which the filter planner reads a boolean value.
constexpr int32_t kBooleanSize = 2;

std::unique_ptr<TExpToken> Column(const FieldDescriptor& field, ExpObject* source) {
  auto column = std::make_unique<TExpToken>();
  column->Kind = kTokenColumn;
  column->Text = field.Name();
  column->SetName(field.Name());
  column->FieldNumber = field.Number();
  column->DataType = field.Type();
  column->SubType = field.Subtype();
  column->SetDataSize(field.FieldSize());
  column->Scale = field.PhysicalDecimals();
  column->Source = source;
  return column;
}

// The constant takes type and subtype from the same descriptor as the column, so KeyableConstant
// finds equal types. The span must reach past the field's offset by one flag byte and the field's
// size.
std::unique_ptr<TExpToken> Constant(const FieldDescriptor& field, std::span<const uint8_t> values) {
  auto constant = std::make_unique<TExpToken>();
  constant->Kind = kTokenConstant;
  constant->DataType = field.Type();
  constant->SubType = field.Subtype();
  constant->Scale = field.PhysicalDecimals();
  const uint8_t* stored = values.data() + field.Offset();
  const size_t size = field.FieldSize();
  constant->SetBufferSize(static_cast<int32_t>(std::max<size_t>(size + 1, kTokenMinBufferSize)));
  // The first byte of a stored field is its null flag, 0 for NULL, and the value starts one byte
  // later.
  if (stored[0] == 0) {
    constant->IsNull = true;
    constant->SetDataSize(field.Type() == kFieldTypeString ? 1 : static_cast<int32_t>(size));
    return constant;
  }
  if (field.Type() == kFieldTypeString) {
    // The length is bounded by the field size, so a text that fills the field without a
    // terminating zero is not read past its end.
    const size_t length = strnlen(reinterpret_cast<const char*>(stored + 1), size);
    constant->SetStringValue(std::string_view(reinterpret_cast<const char*>(stored + 1), length));
  } else {
    constant->SetDataSize(static_cast<int32_t>(size));
    std::memcpy(constant->Value(), stored + 1, size);
  }
  return constant;
}

std::unique_ptr<TExpToken> Boolean(uint8_t kind, uint8_t code) {
  auto node = std::make_unique<TExpToken>();
  node->Kind = kind;
  node->Code = code;
  node->DataType = kFieldTypeBoolean;
  node->SetDataSize(kBooleanSize);
  return node;
}

}  // namespace

std::unique_ptr<TExpToken> BuildLocateExpression(std::span<const FieldDescriptor* const> fields,
                                                 std::span<const uint8_t> values, const LocateComparison& comparison) {
  std::unique_ptr<TExpToken> tree;
  // With no fields the loop does not run and the result is a null pointer.
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDescriptor& field = *fields[i];
    // The compare kind is what makes the case flag count: IndexedColumnOf ignores it for a plain
    // column under a binary "=".
    std::unique_ptr<TExpToken> equal = Boolean(kTokenCompare, kOpEqual);
    equal->Text = '=';
    equal->CaseInsensitive = comparison.case_insensitive;
    // With two text fields and a partial length of 3, the first must match whole and only the last
    // by its leading 3 characters. A last field that is not text is compared whole.
    if (i + 1 == fields.size() && field.Type() == kFieldTypeString) equal->PartialLength = comparison.partial_length;
    equal->Left = Column(field, comparison.source);
    equal->Right = Constant(field, values);
    // Moving the unique_ptr later does not move the node, so these Parent pointers stay valid.
    equal->Left->Parent = equal.get();
    equal->Right->Parent = equal.get();
    if (!tree) {
      tree = std::move(equal);
      continue;
    }
    // Three fields give (f1 AND f2) AND f3, the left-deep shape that RateChain walks in a loop.
    std::unique_ptr<TExpToken> both = Boolean(kTokenBinary, kOpAnd);
    both->Text = "AND";
    both->Left = std::move(tree);
    both->Right = std::move(equal);
    both->Left->Parent = both.get();
    both->Right->Parent = both.get();
    tree = std::move(both);
  }
  return tree;
}

}  // namespace cairn
