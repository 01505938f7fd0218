#include "app/kit/controls/control_row.h"

#include <QHBoxLayout>
#include <QWidget>

namespace kestal {

QWidget* ControlRow(QWidget* parent, std::initializer_list<QWidget*> controls) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  bool first = true;
  for (QWidget* control : controls) {
    control->setParent(row);
    layout->addWidget(control, first ? 1 : 0);
    first = false;
  }
  return row;
}

QHBoxLayout* PackedRow(std::initializer_list<QWidget*> controls) {
  auto* row = new QHBoxLayout;
  for (QWidget* control : controls) {
    if (control != nullptr) row->addWidget(control);
  }
  row->addStretch();
  return row;
}

}  // namespace kestal
