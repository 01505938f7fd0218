// The in-place editor of a data grid: a one-line edit laid over the current cell, with the
// cell's edit mask and length, and, for columns that have one, a button at its right: an
// ellipsis button that runs the grid's OnEditButtonClick, or a drop-down button that lists
// the column's pick list (a look-up column lists the values of its look-up dataset).
#pragma once

#include <QLineEdit>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/edit_mask.h"

class QListWidget;
class QToolButton;

namespace platform {

enum class EditorButton { kNone, kEllipsis, kDropDown };

class GridEditor : public QLineEdit {
  Q_OBJECT

 public:
  explicit GridEditor(QWidget* viewport);

  // Sets up the editor for a cell: its button, mask, length limit, alignment and text (not
  // modified afterwards).
  void Prepare(EditorButton button, const std::string& edit_mask, int max_length, Qt::Alignment alignment,
               const std::string& text);
  // The text to write into the field (a mask's text; empty when every position is blank).
  std::string FieldText() const;
  bool MaskComplete() const { return mask_.Empty() || mask_.IsComplete(DisplayedText()); }
  // Puts a text in as the field gave it (not a user's change).
  void Reload(const std::string& text);

  bool DroppedDown() const;
  // Shows the list of `items`, the one equal to the text highlighted.
  void DropDown(const std::vector<std::string>& items);
  // Closes the list; with accept, its highlighted item becomes the text (a user's change).
  void CloseUp(bool accept);

  // The ellipsis was pressed, the drop-down button was pressed (the grid then fills the list).
  std::function<void()> OnButtonClick;
  std::function<void()> OnDropDownRequest;
  // A user's change of the text (typed, pasted or chosen from the list).
  std::function<void()> OnUserChange;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::string DisplayedText() const;
  EditMask mask_;
  EditorButton button_kind_ = EditorButton::kNone;
  QToolButton* button_ = nullptr;
  QListWidget* list_ = nullptr;
};

}  // namespace platform
