// A row of controls for one line of a window's form: the first one stretching, the others at
// their size (a box and its list button, a number and its dial button, city, state and code).
#pragma once

#include <initializer_list>

class QHBoxLayout;
class QWidget;

namespace kestal {

QWidget* ControlRow(QWidget* parent, std::initializer_list<QWidget*> controls);
// A row of controls at their own sizes, side by side from the left (a short box and its buttons);
// the nulls among them are left out. The caller places the layout.
QHBoxLayout* PackedRow(std::initializer_list<QWidget*> controls);

}  // namespace kestal
