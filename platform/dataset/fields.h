// TFields: the field objects of a dataset, in their display order. The list owns them.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/dataset/field.h"

namespace platform {

class TFields {
 public:
  explicit TFields(TDataSet& dataset) : dataset_(dataset) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;
  ~TFields();

  int Count() const { return static_cast<int>(fields_.size()); }
  // "List index out of bounds (n)" outside 0 .. Count - 1.
  TField& operator[](int index) const;
  // The field of that name without regard to case, or nullptr.
  TField* FindField(std::string_view name) const;
  // The same, raising "Field '...' not found".
  TField& FieldByName(std::string_view name) const;
  // The data field with that number, or nullptr.
  TField* FieldByNumber(int field_no) const;
  int IndexOf(const TField& field) const;

  // Takes the field into the dataset (closed): refuses a name already present.
  TField& Add(std::unique_ptr<TField> field);
  // Gives a field back out of the dataset (closed).
  std::unique_ptr<TField> Remove(TField& field);
  void Clear();

  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

 private:
  friend class TField;
  friend class TDataSet;
  void Move(const TField& field, int index);
  // Drops the fields made from field definitions, keeping the persistent ones.
  void RemoveDefaultFields();

  TDataSet& dataset_;
  std::vector<std::unique_ptr<TField>> fields_;
};

}  // namespace platform
