// Custom-function declarations and their engine descriptors.
#include "engine/components/cairn_functions.h"

#include "engine/components/cairn_engine.h"
#include "engine/components/component_messages.h"
#include "engine/components/field_type_map.h"
#include "platform/dataset/db_errors.h"
#include "platform/locale/cp1252.h"

namespace cairn {

// ---- Parameters

void TCairnFunctionParam::SetDataType(platform::TFieldType type) {
  // An unchanged type returns before the check, so setting it again is allowed even while the
  // engine is active. A parameter outside a TCairnFunctionParams collection is not checked at all.
  if (type == data_type_) return;
  if (const auto* params = dynamic_cast<const TCairnFunctionParams*>(Collection())) params->CheckInactive();
  data_type_ = type;
  Changed(false);
}

void TCairnFunctionParam::Assign(const platform::TPersistent& source) {
  const auto* other = dynamic_cast<const TCairnFunctionParam*>(&source);
  if (other == nullptr) return TCollectionItem::Assign(source);
  SetDataType(other->data_type_);
}

TCairnFunctionParam& TCairnFunctionParams::Add(platform::TFieldType type) {
  CheckInactive();
  auto& param = static_cast<TCairnFunctionParam&>(TCollection::Add());
  param.SetDataType(type);
  return param;
}

void TCairnFunctionParams::CheckInactive() const {
  // The check climbs from the parameters to their function, its collection and the engine. A null
  // link on the way ends it without an error, so a detached declaration can be edited freely.
  if (function_ != nullptr) function_->CheckInactive();
}

void TCairnFunctionParams::Assign(const platform::TPersistent& source) {
  CheckInactive();
  TCollection::Assign(source);
}

// ---- Functions

TCairnFunction::TCairnFunction() : params_(std::make_unique<TCairnFunctionParams>(this)) {}

const TCairnFunctions* TCairnFunction::Functions() const { return dynamic_cast<const TCairnFunctions*>(Collection()); }

void TCairnFunction::CheckInactive() const {
  if (const TCairnFunctions* functions = Functions(); functions != nullptr) functions->CheckInactive();
}

TCairnFunction& TCairnFunction::Reference() const {
  const TCairnFunctions* functions = Functions();
  // A function outside a TCairnFunctions collection is its own reference. Inside one the search
  // cannot fail for a listed item, which at least finds itself, and the result is cached until
  // Update clears it.
  if (functions == nullptr) return const_cast<TCairnFunction&>(*this);
  if (reference_ == nullptr) reference_ = &functions->FunctionByName(name_);
  return *reference_;
}

const std::string& TCairnFunction::Name() const { return Reference().name_; }

void TCairnFunction::SetName(const std::string& name) {
  if (name == name_) return;
  CheckInactive();
  name_ = name;
  Changed(false);
}

platform::TFieldType TCairnFunction::ResultType() const { return Reference().result_type_; }

void TCairnFunction::SetResultType(platform::TFieldType type) {
  // The type is written to the reference, so setting it on a later declaration changes it for all
  // declarations of that name.
  TCairnFunction& reference = Reference();
  if (type == reference.result_type_) return;
  CheckInactive();
  reference.result_type_ = type;
  Changed(false);
}

void TCairnFunction::Assign(const platform::TPersistent& source) {
  const auto* other = dynamic_cast<const TCairnFunction*>(&source);
  if (other == nullptr) return TCollectionItem::Assign(source);
  CheckInactive();
  // Name and result type are read through the source's reference, but the parameters are the
  // source's own.
  name_ = other->Name();
  result_type_ = other->ResultType();
  params_->Assign(*other->params_);
  Changed(false);
}

std::string TCairnFunction::GetDisplayName() const {
  return name_.empty() ? TCollectionItem::GetDisplayName() : Name();
}

TCairnFunction& TCairnFunctions::Add(const std::string& name, platform::TFieldType result_type,
                                     const std::vector<platform::TFieldType>& parameter_types) {
  CheckInactive();
  auto& function = static_cast<TCairnFunction&>(TCollection::Add());
  function.name_ = name;
  // The name was set directly, without SetName, so references cached before it was known have to
  // be dropped here before Reference is asked.
  Update(nullptr);
  // Only the first declaration of a name keeps the result type. After "Tax", adding "TAX" with
  // another type ignores that type but still gives the new item its own parameters.
  if (&function.Reference() == &function) function.result_type_ = result_type;
  for (const platform::TFieldType type : parameter_types) function.Params().Add(type);
  return function;
}

TCairnFunction& TCairnFunctions::operator[](int index) const {
  return static_cast<TCairnFunction&>(Items(index)).Reference();
}

TCairnFunction* TCairnFunctions::FindFunction(std::string_view name) const {
  for (int k = 0; k < Count(); ++k) {
    auto& function = static_cast<TCairnFunction&>(Items(k));
    // This must compare name_ and not Name(), which goes through Reference and would come back
    // here without end. The lowest index wins, which makes the first declaration the reference.
    if (platform::Cp1252SameText(function.name_, name)) return &function;
  }
  return nullptr;
}

TCairnFunction& TCairnFunctions::FunctionByName(std::string_view name) const {
  TCairnFunction* function = FindFunction(name);
  if (function == nullptr) platform::DatabaseErrorFmt(component_messages::kFunctionNotFound, {name});
  return *function;
}

void TCairnFunctions::CheckInactive() const {
  if (engine_ != nullptr) engine_->CheckInactive();
}

void TCairnFunctions::Assign(const platform::TPersistent& source) {
  CheckInactive();
  TCollection::Assign(source);
}

void TCairnFunctions::Update(platform::TCollectionItem* item) {
  (void)item;
  // The references are plain pointers to other items, so one kept after its item is deleted would
  // dangle. All are cleared because a single rename can change the reference of several functions.
  for (int k = 0; k < Count(); ++k) static_cast<TCairnFunction&>(Items(k)).reference_ = nullptr;
}

std::vector<std::unique_ptr<CustomFunctionDescriptor>> TCairnFunctions::BuildFunctionDescriptors() const {
  std::vector<std::unique_ptr<CustomFunctionDescriptor>> descriptors;
  for (int k = 0; k < Count(); ++k) {
    // The items are taken directly because operator[] returns the reference, which would repeat
    // the first declaration's parameters for each later one of the same name.
    const TCairnFunction& function = static_cast<const TCairnFunction&>(Items(k));
    const std::string& name = function.Name();
    auto descriptor = std::make_unique<CustomFunctionDescriptor>();
    // Only the descriptor's name is cut to the limit; the error messages below show it in full.
    descriptor->name = name.substr(0, kMaxCustomFunctionNameLength);
    const EngineFieldTypeCode result = EngineFieldTypeOf(function.ResultType());
    // A raise here or below discards the descriptors built so far, so the caller gets the complete
    // list or none.
    if (result.type == kFieldTypeUnknown) platform::DatabaseErrorFmt(component_messages::kNoFunctionResultType, {name});
    descriptor->result_type = result.type;
    descriptor->result_sub_type = result.subtype;
    const TCairnFunctionParams& params = function.Params();
    if (params.Count() > static_cast<int>(kMaxCustomFunctionParameters)) {
      platform::DatabaseErrorFmt(component_messages::kTooManyFunctionParameters, {name});
    }
    for (int p = 0; p < params.Count(); ++p) {
      const EngineFieldTypeCode code = EngineFieldTypeOf(params[p].DataType());
      // A parameter still at its initial ftUnknown is refused here, as is a dataset type that has
      // no engine code.
      if (code.type == kFieldTypeUnknown)
        platform::DatabaseErrorFmt(component_messages::kFunctionParameterType, {name});
      descriptor->parameters.push_back({code.type, code.subtype});
    }
    descriptors.push_back(std::move(descriptor));
  }
  return descriptors;
}

}  // namespace cairn
