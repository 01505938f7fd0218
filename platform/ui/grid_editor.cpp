/*
 * Lays a line edit with an optional button and a popup list over a grid cell and reports to its
 * owner through callbacks. Prepare comes first for each cell, since reading and setting the text
 * go by the mask it stores. Text from the field enters through Reload, which reports no change;
 * typing and an accepted list item both end in OnUserChange. The owner answers OnDropDownRequest
 * by calling DropDown.
 */
#include "platform/ui/grid_editor.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QToolButton>
#include <algorithm>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/menus.h"
#include "platform/ui/qt_text.h"

namespace platform {

GridEditor::GridEditor(QWidget* viewport) : QLineEdit(viewport) {
  setFrame(false);
  hide();
  button_ = new QToolButton(this);
  // Without focus of its own, the button can be pressed while the caret stays in the edit.
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setCursor(Qt::ArrowCursor);
  button_->hide();
  connect(button_, &QToolButton::clicked, this, [this] {
    if (button_kind_ == EditorButton::kEllipsis) {
      if (OnButtonClick) OnButtonClick();
    } else if (DroppedDown()) {
      CloseUp(false);
    } else if (OnDropDownRequest) {
      OnDropDownRequest();
    }
  });
  list_ = new QListWidget(this);
  list_->setWindowFlags(Qt::Popup);
  list_->setFocusPolicy(Qt::NoFocus);
  // An open popup receives the keys, so Enter and Escape are caught in eventFilter.
  list_->installEventFilter(this);
  connect(list_, &QListWidget::itemClicked, this, [this] { CloseUp(true); });
  // Qt sends textEdited for the user's edits but not for setText, so Reload stays silent and
  // CloseUp has to call OnUserChange itself.
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (OnUserChange) OnUserChange();
  });
}

void GridEditor::Prepare(EditorButton button, const std::string& edit_mask, int max_length, Qt::Alignment alignment,
                         const std::string& text) {
  button_kind_ = button;
  button_->setVisible(button != EditorButton::kNone);
  button_->setText(button == EditorButton::kEllipsis ? QStringLiteral("...") : QString());
  button_->setArrowType(button == EditorButton::kDropDown ? Qt::DownArrow : Qt::NoArrow);
  mask_ = EditMask(edit_mask);
  // The mask is set before Reload, which fits the text to it.
  setInputMask(mask_.Empty() ? QString() : ToQt(mask_.QtInputMask()));
  setMaxLength(max_length > 0 ? max_length : 32767);
  setAlignment(alignment);
  setTextMargins(0, 0, button == EditorButton::kNone ? 0 : height(), 0);
  Reload(text);
}

std::string GridEditor::DisplayedText() const { return FromQt(displayText()); }

std::string GridEditor::FieldText() const {
  if (mask_.Empty()) return FromQt(text());
  return mask_.IsBlank(DisplayedText()) ? std::string() : mask_.TextOf(DisplayedText());
}

void GridEditor::Reload(const std::string& text) {
  // The same text again (the record entering edit mode, say) keeps the selection and the caret
  // the user has.
  QString shown = ToQt(mask_.Empty() ? text : mask_.Fit(text));
  if (shown != this->text()) setText(shown);
  setModified(false);
}

bool GridEditor::event(QEvent* event) { return LeaveShortcutToMenus(*this, *event) || QLineEdit::event(event); }

void GridEditor::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  int side = height();
  button_->setGeometry(width() - side, 0, side, side);
  if (button_kind_ != EditorButton::kNone) setTextMargins(0, 0, side, 0);
}

void GridEditor::mousePressEvent(QMouseEvent* event) {
  QLineEdit::mousePressEvent(event);
  CaretToFirstFree(*this, mask_, *event);
}

bool GridEditor::DroppedDown() const { return list_->isVisible(); }

void GridEditor::DropDown(const std::vector<std::string>& items) {
  list_->clear();
  for (const std::string& item : items) list_->addItem(ToQt(item));
  QList<QListWidgetItem*> same = list_->findItems(text(), Qt::MatchFixedString);
  // With no equal item the first row is highlighted, so Enter would choose that one.
  list_->setCurrentRow(same.isEmpty() ? 0 : list_->row(same.front()));
  int rows = std::clamp(list_->count(), 1, 7);
  // Twelve items show seven rows; at 20 pixels a row the list is 7 * 20 + 4 = 144 high.
  list_->resize(std::max(width(), 60), rows * list_->sizeHintForRow(0) + 4);
  list_->move(mapToGlobal(QPoint(0, height())));
  list_->show();
}

void GridEditor::CloseUp(bool accept) {
  // A second call after closing does nothing, so one choice is not reported twice.
  if (!DroppedDown()) return;
  list_->hide();
  QListWidgetItem* chosen = list_->currentItem();
  if (!accept || chosen == nullptr) return;
  setText(chosen->text());
  setModified(true);
  if (OnUserChange) OnUserChange();
}

bool GridEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      RunHandler([this] { CloseUp(true); });
      // Returning true keeps the key from the list, which would otherwise handle it as well.
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      RunHandler([this] { CloseUp(false); });
      return true;
    }
  }
  return QLineEdit::eventFilter(watched, event);
}

}  // namespace platform
