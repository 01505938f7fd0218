// FieldDataLink: the link of one data-aware control to one field of a data source's dataset.
//
// The control shows the field when the link says the data changed (another record, the field
// changed, the dataset opened or closed) and writes its pending value into the field when the
// link asks (the dataset posts, or the control is left). Typing first asks Edit, which puts a
// browsing dataset into edit mode (the data source's AutoEdit) and answers whether the control
// may change the field now; a control that changed its value calls Modified, and only a
// modified control writes. FocusControl of the field focuses the control, first bringing its
// page to the front when it lies on a page that is not shown.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/dataset/data_source.h"

namespace platform {

class FieldDataLink : public TDataLink {
 public:
  explicit FieldDataLink(QWidget* control) : control_(control) {}

  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(std::string name);
  // The field, while the dataset is open and has it.
  TField* Field() const { return field_; }
  // The control may change the field: the link is not read-only, the field can be modified.
  bool CanModify() const;
  // Puts the dataset into edit mode when it browses; true when the field may be changed now.
  bool EditField();
  bool IsModified() const { return modified_; }
  void Modified() { modified_ = true; }
  // Forgets the pending value and shows the field again.
  void Reset();

  std::function<void()> OnDataChange;     // show the field
  std::function<void()> OnEditingChange;  // the dataset entered or left edit mode
  std::function<void()> OnUpdateData;     // write the pending value into the field
  std::function<void()> OnActiveChange;   // the dataset opened or closed

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void FocusControl(TField* field) override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;

 private:
  void UpdateField();

  QPointer<QWidget> control_;
  std::string field_name_;
  TField* field_ = nullptr;
  bool modified_ = false;
};

}  // namespace platform
