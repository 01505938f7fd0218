// Field and index definitions, and the descriptors they are read from and written to.
#include "engine/components/cairn_field_defs.h"

#include <algorithm>
#include <vector>

#include "engine/components/field_type_map.h"
#include "engine/core/values/field_types.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/db_errors.h"
#include "platform/dataset/field_defs.h"
#include "platform/locale/cp1252.h"

namespace cairn {

using platform::TFieldType;

namespace {

// Runs the copy inside the update bracket of the item's collection (when it has one).
template <class F>
void WithinCollection(platform::TCollection* collection, F&& copy) {
  // An item without a collection has no update bracket to enter, so the copy runs directly.
  if (collection != nullptr) {
    platform::WithinUpdate(*collection, copy);
  } else {
    copy();
  }
}

}  // namespace

// ---- Field definitions.

void TCairnFieldDef::SetDataType(TFieldType type) {
  data_type_ = type;
  // Choosing a type replaces the size with that type's default. Callers must therefore set the
  // type first and the size second, or their size is lost.
  size_ = DefaultFieldSize(type);
  Changed(false);
}

// A size of 0 is accepted for every type, and while the type is still unknown any size is stored
// unchecked.
void TCairnFieldDef::SetSize(int size) {
  // Checked before it is stored, so that a refused size leaves the definition as it was.
  if (data_type_ != platform::ftUnknown && size != 0) CheckFieldSize(data_type_, size);
  size_ = size;
  Changed(false);
}

void TCairnFieldDef::SetAttributes(platform::TFieldAttributes attributes) {
  attributes_ = attributes;
  Changed(false);
}

void TCairnFieldDef::SetRequired(bool required) {
  // Works on a copy of the attributes so that the other flags survive and the change is reported
  // through SetAttributes.
  platform::TFieldAttributes attributes = attributes_;
  if (required) {
    attributes.Include(platform::faRequired);
  } else {
    attributes.Exclude(platform::faRequired);
  }
  SetAttributes(attributes);
}

// Copies from another definition of this class in full, from a platform definition in part, and
// leaves any other source to the base class.
void TCairnFieldDef::Assign(const platform::TPersistent& source) {
  if (const auto* other = dynamic_cast<const TCairnFieldDef*>(&source)) {
    WithinCollection(Collection(), [&] {
      field_no_ = other->field_no_;
      SetName(other->Name());
      // The type goes before the size, because SetDataType resets the size and SetSize checks
      // against the type already stored.
      SetDataType(other->data_type_);
      SetSize(other->size_);
      SetAttributes(other->attributes_);
      default_value_ = other->default_value_;
      min_value_ = other->min_value_;
      max_value_ = other->max_value_;
      description_ = other->description_;
      char_case_ = other->char_case_;
      compression_ = other->compression_;
    });
  } else if (const auto* def = dynamic_cast<const platform::TFieldDef*>(&source)) {
    // Only the five properties below are taken from a platform definition. The default, minimum,
    // maximum, description, character case and compression of this item keep their previous
    // values.
    WithinCollection(Collection(), [&] {
      field_no_ = def->FieldNo();
      SetName(def->Name());
      SetDataType(def->DataType());
      SetSize(def->Size());
      SetAttributes(def->Attributes());
    });
  } else {
    TNamedItem::Assign(source);
  }
}

void TCairnFieldDef::AssignTo(platform::TPersistent& dest) const {
  auto* def = dynamic_cast<platform::TFieldDef*>(&dest);
  if (def == nullptr) {
    TNamedItem::AssignTo(dest);
    return;
  }
  // The bracket belongs to the destination's collection, since that is the one being changed.
  WithinCollection(def->Collection(), [&] {
    def->SetFieldNo(field_no_);
    def->SetName(Name());
    def->SetDataType(data_type_);
    def->SetSize(size_);
    // Precision and the internal calculated flag have no counterpart here, so they are reset and
    // nothing stale remains in a reused destination.
    def->SetPrecision(0);
    def->SetAttributes(attributes_);
    def->SetInternalCalcField(false);
  });
}

TCairnFieldDef& TCairnFieldDefs::Add(const std::string& name, TFieldType type, const FieldDefOptions& options) {
  return AddNumbered(0, name, type, options);
}

TCairnFieldDef& TCairnFieldDefs::AddNumbered(int field_no, const std::string& name, TFieldType type,
                                             const FieldDefOptions& options) {
  // Checked before an item is created, so a missing name leaves the collection untouched.
  if (name.empty()) platform::DatabaseError(platform::messages::kFieldNameMissing);
  TCairnFieldDef* def = nullptr;
  platform::WithinUpdate(*this, [&] {
    // The cast relies on this collection creating its items as TCairnFieldDef.
    def = &static_cast<TCairnFieldDef&>(TCollection::Add());
    try {
      def->SetFieldNo(field_no);
      def->SetName(name);
      def->SetDataType(type);
      def->SetSize(options.size);
      def->SetRequired(options.required);
      def->SetDefaultValue(options.default_value);
      def->SetMinValue(options.min_value);
      def->SetMaxValue(options.max_value);
      def->SetDescription(options.description);
      def->SetCharCase(options.char_case);
      def->SetCompression(options.compression);
    } catch (...) {
      // A setter can fail after the item is already in the collection, for example on a refused
      // size. The half-filled item is removed and the error passed on, so a failed add leaves no
      // definition behind.
      Delete(def->Index());
      throw;
    }
  });
  return *def;
}

// Never returns a missing item: an unknown name raises a database error, which callers such as
// IndexDescriptorOf rely on.
TCairnFieldDef& TCairnFieldDefs::Find(std::string_view name) const {
  platform::TNamedItem* item = TDefCollection::Find(name);
  if (item == nullptr) platform::DatabaseErrorFmt(platform::messages::kFieldNotFound, {name});
  return static_cast<TCairnFieldDef&>(*item);
}

void TCairnFieldDefs::Update() {
  if (DataSet() == nullptr) return;
  platform::TFieldDefs& own = DataSet()->FieldDefs();
  // The updated flag travels both ways. The dataset's own definitions start from this collection's
  // flag, and whatever their update makes of it is copied back.
  own.SetUpdated(Updated());
  own.Update();
  SetUpdated(own.Updated());
}

// ---- Index definitions.

const std::string& TCairnIndexDef::Fields() const {
  // The method returns a reference, so the empty answer for an expression index needs an object
  // that outlives the call.
  static const std::string kNone;
  return options_.Contains(platform::ixExpression) ? kNone : fields_;
}

void TCairnIndexDef::SetFields(const std::string& fields) {
  // Setting the same text still counts as a change when the index was an expression, because the
  // option has to be dropped.
  if (fields == fields_ && !options_.Contains(platform::ixExpression)) return;
  options_.Exclude(platform::ixExpression);
  fields_ = fields;
  Changed(false);
}

void TCairnIndexDef::SetDescFields(const std::string& fields) {
  if (fields == desc_fields_) return;
  desc_fields_ = fields;
  // A non-empty list turns the descending option on, but clearing the list does not turn it off.
  if (!fields.empty()) options_.Include(platform::ixDescending);
  Changed(false);
}

void TCairnIndexDef::SetOptions(platform::TIndexOptions options) {
  if (options == options_) return;
  options_ = options;
  // Descending without a list of its own means every field: with fields "A;B" the descending list
  // becomes "A;B".
  if (options_.Contains(platform::ixDescending) && desc_fields_.empty()) desc_fields_ = fields_;
  Changed(false);
}

std::string TCairnIndexDef::GetDisplayName() const {
  // The placeholder is for display only; the stored name of the primary index stays empty.
  if (Name().empty() && options_.Contains(platform::ixPrimary)) return "<Primary>";
  return Name();
}

void TCairnIndexDef::Assign(const platform::TPersistent& source) {
  if (const auto* other = dynamic_cast<const TCairnIndexDef*>(&source)) {
    WithinCollection(Collection(), [&] {
      SetName(other->Name());
      // The members are written directly because the setters have side effects: SetFields would
      // drop the expression option and SetOptions could fill in a descending list that the source
      // does not have. Changed is then called once by hand.
      fields_ = other->fields_;
      desc_fields_ = other->desc_fields_;
      options_ = other->options_;
      compression_ = other->compression_;
      no_key_statistics_ = other->no_key_statistics_;
      Changed(false);
    });
  } else if (const auto* def = dynamic_cast<const platform::TIndexDef*>(&source)) {
    WithinCollection(Collection(), [&] {
      SetName(def->Name());
      fields_ = def->Fields();
      desc_fields_ = def->DescFields();
      options_ = def->Options();
      // The platform definition has no such settings, so both return to their defaults;
      // TCairnFieldDef::Assign, by contrast, keeps its extra values.
      compression_ = TIndexCompression::icNone;
      no_key_statistics_ = false;
      Changed(false);
    });
  } else {
    TNamedItem::Assign(source);
  }
}

void TCairnIndexDef::AssignTo(platform::TPersistent& dest) const {
  auto* def = dynamic_cast<platform::TIndexDef*>(&dest);
  if (def == nullptr) {
    TNamedItem::AssignTo(dest);
    return;
  }
  def->SetName(Name());
  // Goes through Fields(), so an expression index hands over an empty list instead of its stored
  // text.
  def->SetFields(Fields());
  def->SetDescFields(desc_fields_);
  def->SetOptions(options_);
}

TCairnIndexDef& TCairnIndexDefs::Add(const std::string& name, const std::string& fields,
                                     platform::TIndexOptions options, const IndexDefOptions& more) {
  // Tested before the item is created, so a duplicate name leaves the collection as it was.
  if (TDefCollection::IndexOf(name) >= 0) platform::DatabaseErrorFmt(platform::messages::kDuplicateIndexName, {name});
  TCairnIndexDef* def = nullptr;
  platform::WithinUpdate(*this, [&] {
    def = &static_cast<TCairnIndexDef&>(TCollection::Add());
    def->SetName(name);
    // The fields must come before the options: SetFields removes the expression option, and
    // SetOptions may copy the fields into an empty descending list.
    def->SetFields(fields);
    def->SetDescFields(more.desc_fields);
    // SetOptions replaces the whole set, so the descending flag that SetDescFields may just have
    // raised is merged in first. With a descending list "Date" and only ixUnique requested, the
    // index ends up with both options.
    if (def->Options().Contains(platform::ixDescending)) options.Include(platform::ixDescending);
    def->SetOptions(options);
    def->SetCompression(more.compression);
    def->SetNoKeyStatistics(more.no_key_statistics);
  });
  return *def;
}

TCairnIndexDef& TCairnIndexDefs::Find(std::string_view name) const {
  platform::TNamedItem* item = TDefCollection::Find(name);
  if (item == nullptr) platform::DatabaseErrorFmt(platform::messages::kIndexNotFound, {name});
  return static_cast<TCairnIndexDef&>(*item);
}

TCairnIndexDef* TCairnIndexDefs::GetIndexForFields(std::string_view fields, bool case_insensitive) {
  // Refreshes the definitions before searching, so the returned pointer refers to the collection
  // as it stands after the update.
  Update();
  // The exact list first; only then an index whose list starts with it.
  for (const bool prefix : {false, true}) {
    for (int k = 0; k < Count(); ++k) {
      TCairnIndexDef& def = (*this)[k];
      const platform::TIndexOptions options = def.Options();
      // Descending and expression indexes are passed over in both rounds, even when their field
      // list matches.
      if (options.Contains(platform::ixDescending) || options.Contains(platform::ixExpression)) continue;
      // The request is one-sided: with case_insensitive false, a case-insensitive index is still
      // accepted.
      if (case_insensitive && !options.Contains(platform::ixCaseInsensitive)) continue;
      const std::string_view list = def.Fields();
      // A prefix must end at a separator. For "Name", the list "Name;City" matches because
      // character 4 is a semicolon, while "NameX;City" does not. The size test comes first so that
      // this character exists.
      const bool matches = prefix ? list.size() > fields.size() && list[fields.size()] == ';' &&
                                        platform::Cp1252SameText(list.substr(0, fields.size()), fields)
                                  : platform::Cp1252SameText(list, fields);
      if (matches) return &def;
    }
  }
  return nullptr;
}

TCairnIndexDef& TCairnIndexDefs::FindIndexForFields(std::string_view fields) {
  TCairnIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr) platform::DatabaseErrorFmt(platform::messages::kNoIndexForFields, {fields});
  return *def;
}

void TCairnIndexDefs::Update() {
  // Without a dataset there is nothing to refresh from, and the definitions stay as they are.
  if (DataSet() != nullptr) DataSet()->UpdateIndexDefs();
}

// ---- Descriptors.

FieldDescription ReadFieldDescriptor(const FieldDescriptor& descriptor) {
  FieldDescription field;
  // The cast makes the number unsigned, so a negative stored value comes out as a large positive
  // one.
  field.field_no = static_cast<uint16_t>(descriptor.Number());
  field.name = descriptor.Name();
  field.data_type = DataSetFieldType(descriptor.Type(), descriptor.Subtype());
  // For BCD the size property carries the number of decimals, so it is tested before the general
  // case that uses the length. Types without a size keep the option's initial value.
  if (field.data_type == platform::ftBCD) {
    field.options.size = descriptor.Decimals();
  } else if (platform::FieldTypeHasSize(field.data_type)) {
    field.options.size = descriptor.Length();
  }
  field.options.required = descriptor.Required();
  field.options.default_value = descriptor.Default();
  field.options.min_value = descriptor.Minimum();
  field.options.max_value = descriptor.Maximum();
  field.options.description = descriptor.Description();
  field.options.char_case = static_cast<TFieldCharCase>(descriptor.CharCase());
  field.options.compression = descriptor.BlobCompression();
  return field;
}

IndexDescription ReadIndexDescriptor(const IndexDescriptor& descriptor, int index_number,
                                     const TCairnFieldDefs& field_defs) {
  IndexDescription index;
  index.name = descriptor.Name();
  // Being primary follows from position alone: index 0 is the primary one, and IndexDescriptorOf
  // writes no flag for it.
  if (index_number == 0) index.options.Include(platform::ixPrimary);
  if (descriptor.Unique()) index.options.Include(platform::ixUnique);
  if (descriptor.Descending()) index.options.Include(platform::ixDescending);
  if (descriptor.CaseInsensitive()) index.options.Include(platform::ixCaseInsensitive);
  auto append = [](std::string& list, std::string_view name) {
    if (!list.empty()) list += ';';
    list += name;
  };
  // The second bound keeps a stored count that is too large from reading past the field slots.
  for (int32_t k = 0; k < descriptor.FieldCount() && k < kMaxIndexFields; ++k) {
    const int16_t number = descriptor.FieldNumber(k);
    std::string name;
    // The negative numbers stand for the record's ID and hash, which have no field definition;
    // number_of in IndexDescriptorOf writes the same pair.
    if (number == -1) {
      name = "RecordID";
    } else if (number == -2) {
      name = "RecordHash";
    } else if (number >= 1 && number <= field_defs.Count()) {
      // Field numbers count from 1, so number 3 is the definition at position 2.
      name = field_defs[number - 1].Name();
    } else {
      // A number that fits no definition is left out of both lists, and the remaining fields keep
      // their order.
      continue;
    }
    append(index.fields, name);
    if (descriptor.FieldDescending(k)) append(index.more.desc_fields, name);
  }
  index.more.compression = descriptor.Compression();
  index.more.no_key_statistics = descriptor.NoKeyStatistics();
  return index;
}

FieldDescriptor FieldDescriptorOf(const TCairnFieldDef& def, int16_t number) {
  FieldDescriptor descriptor;
  descriptor.SetNumber(number);
  // Names longer than the descriptor's limit are cut, not refused; the text helper below does the
  // same for the longer texts.
  descriptor.SetName(def.Name().substr(0, field_descriptor::kNameLength));
  const EngineFieldTypeCode code = EngineFieldTypeOf(def.DataType());
  descriptor.SetType(code.type);
  descriptor.SetSubtype(code.subtype);
  if (def.DataType() == platform::ftBCD) {
    descriptor.SetDecimals(static_cast<uint8_t>(def.Size()));
  } else if (def.DataType() == platform::ftGuid) {
    // A GUID has a fixed length, whatever size the definition holds.
    descriptor.SetLength(kGuidLength);
  } else if (platform::FieldTypeHasSize(def.DataType())) {
    descriptor.SetLength(static_cast<uint16_t>(def.Size()));
  }
  descriptor.SetRequired(def.Required());
  descriptor.SetCharCase(def.CharCase());
  const auto text = [](const std::string& value) { return value.substr(0, field_descriptor::kTextLength); };
  descriptor.SetDefault(text(def.DefaultValue()));
  descriptor.SetMinimum(text(def.MinValue()));
  descriptor.SetMaximum(text(def.MaxValue()));
  descriptor.SetDescription(text(def.Description()));
  descriptor.SetBlobCompression(def.Compression());
  return descriptor;
}

IndexDescriptor IndexDescriptorOf(const TCairnIndexDef& def, const TCairnFieldDefs& field_defs) {
  const auto names_of = [](std::string_view list) {
    std::vector<std::string> names;
    size_t start = 0;
    // The comparison includes the end of the list, and moving past it stops the loop. For "A; B;"
    // the passes give "A", then "B" without its space, then an empty piece that is dropped.
    while (start <= list.size()) {
      size_t end = std::min(list.find(';', start), list.size());
      std::string_view name = list.substr(start, end - start);
      while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      if (!name.empty()) names.emplace_back(name);
      start = end + 1;
    }
    return names;
  };
  const auto number_of = [&](const std::string& name) -> int16_t {
    if (platform::Cp1252SameText(name, "RecordID")) return -1;
    if (platform::Cp1252SameText(name, "RecordHash")) return -2;
    // Uses the definition's own number, not its position, while ReadIndexDescriptor looks fields
    // up by position. The two agree only when each field's number is its position plus one. An
    // unknown name raises an error in Find.
    return static_cast<int16_t>(field_defs.Find(name).FieldNo());
  };
  IndexDescriptor descriptor;
  descriptor.SetName(def.Name().substr(0, index_descriptor::kNameLength));
  const platform::TIndexOptions options = def.Options();
  descriptor.SetDescending(options.Contains(platform::ixDescending));
  descriptor.SetCaseInsensitive(options.Contains(platform::ixCaseInsensitive));
  descriptor.SetUnique(options.Contains(platform::ixUnique));
  descriptor.SetCompression(def.Compression());
  std::vector<std::string> fields = names_of(def.Fields());
  // Fields beyond the limit are dropped without an error, before their names are looked up.
  if (fields.size() > static_cast<size_t>(kMaxIndexFields)) fields.resize(static_cast<size_t>(kMaxIndexFields));
  std::vector<int16_t> descending;
  // Descending names become numbers, so differences in letter case or spacing between the two
  // lists do not matter. A name that is not among the index fields has no effect, but it must
  // still exist.
  for (const std::string& name : names_of(def.DescFields())) descending.push_back(number_of(name));
  for (size_t k = 0; k < fields.size(); ++k) {
    const int16_t number = number_of(fields[k]);
    descriptor.SetFieldNumber(static_cast<int32_t>(k), number);
    descriptor.SetFieldDescending(static_cast<int32_t>(k),
                                  std::find(descending.begin(), descending.end(), number) != descending.end());
  }
  // The count is taken after the list was shortened, so it matches the slots filled above.
  descriptor.SetFieldCount(static_cast<uint8_t>(fields.size()));
  descriptor.SetNoKeyStatistics(def.NoKeyStatistics());
  return descriptor;
}

}  // namespace cairn
