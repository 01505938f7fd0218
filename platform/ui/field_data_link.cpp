/*
 * Keeps a control's field pointer and modified flag in step with the dataset and passes the
 * dataset's notices on to the control's handlers. Opening, closing, a layout change or a new field
 * name looks the field up again, while a record change only redisplays it. Modified marks a
 * pending value, and UpdateData does nothing without that mark.
 */
#include "platform/ui/field_data_link.h"

#include <QStackedWidget>
#include <QTabWidget>

namespace platform {

void FieldDataLink::SetFieldName(std::string name) {
  field_name_ = std::move(name);
  UpdateField();
}

bool FieldDataLink::CanModify() const { return !ReadOnly() && field_ != nullptr && field_->CanModify(); }

bool FieldDataLink::EditField() {
  if (!CanModify()) return false;
  return Edit();
}

void FieldDataLink::Reset() { RecordChanged(nullptr); }

void FieldDataLink::UpdateField() {
  TField* field = nullptr;
  if (Active() && !field_name_.empty()) field = DataSet()->FindField(field_name_);
  // Null while the dataset is closed or no name is set, so CanModify then refuses.
  field_ = field;
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

void FieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void FieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void FieldDataLink::LayoutChanged() { UpdateField(); }

void FieldDataLink::RecordChanged(TField* field) {
  // Null stands for the whole record, which is how Reset gets past this check.
  if (field != nullptr && field != field_) return;
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

void FieldDataLink::UpdateData() {
  if (!modified_) return;
  if (field_ != nullptr && OnUpdateData) OnUpdateData();
  // Cleared only after the handler returns, so if it throws the value stays pending.
  modified_ = false;
}

void FieldDataLink::FocusControl(TField* field) {
  if (field == nullptr || field != field_ || control_.isNull()) return;
  // Pages that hide the control come to the front, outermost first.
  std::vector<std::pair<QStackedWidget*, QWidget*>> pages;
  // Climbs from the control to its window, so inner pages are collected first and the loop below
  // runs backwards.
  for (QWidget* child = control_; child != nullptr && !child->isWindow(); child = child->parentWidget()) {
    if (auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget())) pages.emplace_back(stack, child);
  }
  for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
    // A page control keeps its tabs in step only when asked itself.
    if (auto* tabs = qobject_cast<QTabWidget*>(it->first->parentWidget())) {
      tabs->setCurrentWidget(it->second);
    } else {
      it->first->setCurrentWidget(it->second);
    }
  }
  control_->setFocus(Qt::OtherFocusReason);
}

}  // namespace platform
