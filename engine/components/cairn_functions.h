// Custom functions: the SQL and filter functions the application implements itself. The engine
// component owns the declarations (TCairnFunctions), hands them to the storage engine as function
// descriptors when it starts, and answers each call through its OnCustomFunction event.
//
// A declaration is a name, a result type and positional parameter types (dataset field types,
// written to the engine through the field type map). Declarations change only while the engine is
// inactive ("Cannot perform this operation when the engine is active"): the engine reads them when
// it starts.
//
// Declarations of one name share the first one's name and result type: each function reads them
// through its reference, the first function of its name in the collection (names compared without
// regard to case), and the collection's items by index are those references.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/values/custom_function.h"
#include "platform/dataset/collection.h"
#include "platform/dataset/db_types.h"

namespace cairn {

class TCairnEngine;
class TCairnFunction;
class TCairnFunctions;

class TCairnFunctionParam : public platform::TCollectionItem {
 public:
  platform::TFieldType DataType() const { return data_type_; }
  void SetDataType(platform::TFieldType type);
  void Assign(const platform::TPersistent& source) override;
  std::string ClassName() const override { return "TCairnFunctionParam"; }

 private:
  platform::TFieldType data_type_ = platform::ftUnknown;
};

class TCairnFunctionParams : public platform::TCollection {
 public:
  explicit TCairnFunctionParams(const TCairnFunction* function) : function_(function) {}
  TCairnFunctionParam& Add(platform::TFieldType type);
  TCairnFunctionParam& operator[](int index) const { return static_cast<TCairnFunctionParam&>(Items(index)); }
  // The engine must be inactive.
  void CheckInactive() const;
  void Assign(const platform::TPersistent& source) override;
  std::string ClassName() const override { return "TCairnFunctionParams"; }

 protected:
  std::unique_ptr<platform::TCollectionItem> CreateItem() const override {
    return std::make_unique<TCairnFunctionParam>();
  }

 private:
  const TCairnFunction* function_;
};

class TCairnFunction : public platform::TCollectionItem {
 public:
  TCairnFunction();
  // The reference's name and result type.
  const std::string& Name() const;
  void SetName(const std::string& name);
  platform::TFieldType ResultType() const;
  void SetResultType(platform::TFieldType type);
  TCairnFunctionParams& Params() { return *params_; }
  const TCairnFunctionParams& Params() const { return *params_; }

  void Assign(const platform::TPersistent& source) override;
  std::string GetDisplayName() const override;
  std::string ClassName() const override { return "TCairnFunction"; }

 private:
  friend class TCairnFunctions;
  friend class TCairnFunctionParams;
  // The first function of this name; "Function '%s' not found" when none has it.
  TCairnFunction& Reference() const;
  const TCairnFunctions* Functions() const;
  void CheckInactive() const;

  std::string name_;
  platform::TFieldType result_type_ = platform::ftUnknown;
  std::unique_ptr<TCairnFunctionParams> params_;
  mutable TCairnFunction* reference_ = nullptr;
};

class TCairnFunctions : public platform::TCollection {
 public:
  explicit TCairnFunctions(const TCairnEngine* engine) : engine_(engine) {}

  // A new declaration (the engine must be inactive).
  TCairnFunction& Add(const std::string& name, platform::TFieldType result_type,
                      const std::vector<platform::TFieldType>& parameter_types = {});
  // The reference of item `index`.
  TCairnFunction& operator[](int index) const;
  // "Function '%s' not found" / nullptr.
  TCairnFunction& FunctionByName(std::string_view name) const;
  TCairnFunction* FindFunction(std::string_view name) const;
  // One descriptor per function; "No function result type for function '%s'", "Function
  // parameter data type missing for function '%s'", "Too many parameters for function '%s'" (more
  // than 64).
  std::vector<std::unique_ptr<CustomFunctionDescriptor>> BuildFunctionDescriptors() const;
  void CheckInactive() const;
  void Assign(const platform::TPersistent& source) override;
  std::string ClassName() const override { return "TCairnFunctions"; }

 protected:
  std::unique_ptr<platform::TCollectionItem> CreateItem() const override { return std::make_unique<TCairnFunction>(); }
  // References are found again after any change.
  void Update(platform::TCollectionItem* item) override;

 private:
  const TCairnEngine* engine_;
};

}  // namespace cairn
