// The plain controls windows are built from: labels, buttons, edits, memos, check boxes, radio
// buttons and groups, combo and list boxes, panels.
//
// Texts are Windows-1252 (qt_text.h). Event handlers are std::function members run through
// RunHandler, so an exception in one is shown and EAbort ends it silently. OnChange and
// OnClick of choices fire on every change of the value, made by the user or by the program
// (a check box's OnClick runs when Checked is set), as the windows rely on.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/edit_mask.h"
#include "platform/ui/form.h"
#include "platform/ui/modal.h"

class QButtonGroup;
class QFocusEvent;
class QMouseEvent;
class QGridLayout;

namespace platform {

using NotifyEvent = std::function<void()>;
using KeyHandler = std::function<void(KeyEvent& key)>;

// A text the program put into a box shows from its start (a long path or name reads by its
// beginning), unless the box has the focus: there the user goes on where the caret is.
void ShowStart(QLineEdit& box);

// The focus moves from one control of a window to another (a control is entered or left). A
// message box, a dialog or another window that takes the focus for a while leaves the control
// that had it as it was (it is neither left nor entered again), and so does a popup list; else a
// box that refuses what it holds on leaving would refuse it again when its own message box shows.
bool MovesBetweenControls(const QFocusEvent& event);

// A click into a masked box right of the first position that holds nothing yet puts the caret
// there (at the start of an empty box): typing on from where the click left it would be dropped.
void CaretToFirstFree(QLineEdit& box, const EditMask& mask, const QMouseEvent& click);

// A label; "&" marks the access key of its buddy control ("&&" is an "&").
class Label : public QLabel {
  Q_OBJECT

 public:
  explicit Label(std::string_view caption = {}, QWidget* parent = nullptr);
  std::string Caption() const { return caption_; }
  void SetCaption(std::string_view caption);
  // The control that the access key focuses.
  void SetFocusControl(QWidget* control);

 private:
  void ShowCaption();
  std::string caption_;
};

// A push button. Its hint is its tool tip. A button with a modal result gives it to its window
// after OnClick ran without an exception (in a modal showing that closes the window).
class Button : public QPushButton {
  Q_OBJECT

 public:
  explicit Button(std::string_view caption = {}, QWidget* parent = nullptr);
  std::string Caption() const;
  void SetCaption(std::string_view caption);
  void SetHint(std::string_view hint);
  ModalResult GetModalResult() const { return modal_result_; }
  void SetModalResult(ModalResult result) { modal_result_ = result; }
  // Enter presses the default button of a dialog; Escape presses its cancel button.
  void SetDefaultButton(bool value) { setDefault(value); }
  void SetCancelButton(Form& form) { form.SetCancelButton(this); }
  // A button that takes no focus (toolbar buttons, buttons left out of the tab order).
  void SetTakesFocus(bool value) { setFocusPolicy(value ? Qt::StrongFocus : Qt::NoFocus); }

  NotifyEvent OnClick;

 private:
  ModalResult modal_result_ = mrNone;
};

// A flat button with a glyph or a short caption that never takes the focus (the calendar and
// picker buttons beside edits).
class SpeedButton : public QToolButton {
  Q_OBJECT

 public:
  explicit SpeedButton(std::string_view caption = {}, QWidget* parent = nullptr);
  void SetHint(std::string_view hint);
  NotifyEvent OnClick;
};

// A panel; a double-click runs OnDblClick (windows restore their remembered size so).
class Panel : public QFrame {
  Q_OBJECT

 public:
  explicit Panel(QWidget* parent = nullptr);
  NotifyEvent OnDblClick;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// A one-line edit: the length limit, the read-only look (the button-face colour and no tab
// stop), the selection, an edit mask, and the key and focus events.
//
// Keys reach OnKeyDown first (handled consumes the key), then, when the key types something,
// OnKeyPress (handled drops the key, a changed text is typed instead); OnKeyUp follows the
// release. With a mask, Text is the mask's text (edit_mask.h) and SetText fits the text into
// the mask; a click puts the caret no further right than the mask's first free position.
class Edit : public QLineEdit {
  Q_OBJECT

 public:
  explicit Edit(QWidget* parent = nullptr);
  std::string Text() const;
  void SetText(std::string_view text);
  int MaxLength() const { return maxLength() == 32767 ? 0 : maxLength(); }
  // 0: no limit.
  void SetMaxLength(int length) { setMaxLength(length > 0 ? length : 32767); }
  void SetHint(std::string_view hint);
  bool ReadOnlyLook() const { return isReadOnly(); }
  void SetReadOnlyLook(bool read_only);
  // A box for a folder: wide enough to show a usual path whole (about 48 characters).
  void ShowPaths();
  int SelStart() const;
  int SelLength() const { return static_cast<int>(selectedText().size()); }
  void SetSelection(int start, int length) { setSelection(start, length); }
  void SelectAll() { selectAll(); }

  const EditMask& Mask() const { return mask_; }
  // An empty mask removes it (the text stays as it reads).
  void SetEditMask(std::string_view mask);
  // Every required position of the mask is filled (or nothing at all is).
  bool MaskComplete() const;

  NotifyEvent OnChange;
  NotifyEvent OnEnter;
  NotifyEvent OnExit;
  NotifyEvent OnDblClick;
  KeyHandler OnKeyDown;
  KeyHandler OnKeyPress;
  KeyHandler OnKeyUp;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  // The key as the edit itself handles it (after the handlers).
  virtual void DefaultKeyPress(QKeyEvent* event) { QLineEdit::keyPressEvent(event); }

 private:
  EditMask mask_;
  bool replaying_ = false;
};

// A memo: several lines, word wrap on or off, scroll bars.
class Memo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit Memo(QWidget* parent = nullptr);
  std::string Text() const;
  void SetText(std::string_view text);
  bool WordWrap() const { return lineWrapMode() != QPlainTextEdit::NoWrap; }
  void SetWordWrap(bool wrap);
  void SetReadOnlyLook(bool read_only);
  NotifyEvent OnChange;

 protected:
  bool event(QEvent* event) override;
};

class CheckBox : public QCheckBox {
  Q_OBJECT

 public:
  explicit CheckBox(std::string_view caption = {}, QWidget* parent = nullptr);
  bool Checked() const { return isChecked(); }
  void SetChecked(bool checked) { setChecked(checked); }
  void SetHint(std::string_view hint);
  NotifyEvent OnClick;
};

class RadioButton : public QRadioButton {
  Q_OBJECT

 public:
  explicit RadioButton(std::string_view caption = {}, QWidget* parent = nullptr);
  bool Checked() const { return isChecked(); }
  void SetChecked(bool checked) { setChecked(checked); }
  NotifyEvent OnClick;
};

// A captioned group of radio buttons in columns, one of them chosen (or none: -1).
class RadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  explicit RadioGroup(std::string_view caption = {}, QWidget* parent = nullptr);
  void SetItems(const std::vector<std::string>& items);
  int ItemCount() const { return static_cast<int>(buttons_.size()); }
  void SetColumns(int columns);
  int ItemIndex() const { return item_index_; }
  void SetItemIndex(int index);
  QRadioButton* ItemButton(int index) const { return buttons_.at(static_cast<size_t>(index)); }
  // Runs when the chosen item changes.
  NotifyEvent OnClick;

 protected:
  // Asked before a new choice counts; false puts the previous choice back.
  virtual bool AcceptChoice(int index) {
    (void)index;
    return true;
  }
  // Shows a choice without asking or telling anyone.
  void ShowChoice(int index);

 private:
  void Arrange();
  QGridLayout* grid_ = nullptr;
  QButtonGroup* group_ = nullptr;
  std::vector<QRadioButton*> buttons_;
  int columns_ = 1;
  int item_index_ = -1;
  bool quiet_ = false;
};

// A combo box: a fixed list (the default) or an editable text with a list. Delete clears the
// choice of a fixed list when DeleteClears is set.
class ComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit ComboBox(QWidget* parent = nullptr);
  void SetItems(const std::vector<std::string>& items);
  std::string Item(int index) const;
  int ItemIndex() const { return currentIndex(); }
  void SetItemIndex(int index) { setCurrentIndex(index); }
  std::string Text() const;
  void SetText(std::string_view text);
  void SetEditable(bool editable) { setEditable(editable); }
  void SetHint(std::string_view hint);
  void SetDeleteClears(bool value) { delete_clears_ = value; }
  bool DroppedDown() const;
  void CloseUp() { hidePopup(); }
  // Runs when the choice or the text changes.
  NotifyEvent OnChange;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool delete_clears_ = false;
};

// A list box, sorted (by the locale, letter case ignored) or in the order of its items.
class ListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit ListBox(QWidget* parent = nullptr);
  void SetSorted(bool sorted);
  void SetItems(const std::vector<std::string>& items);
  std::vector<std::string> Items() const;
  std::string Item(int index) const;
  int ItemIndex() const { return currentRow(); }
  void SetItemIndex(int index) { setCurrentRow(index); }
  // The index of the item with that text (letter case ignored), or -1.
  int IndexOf(std::string_view text) const;
  NotifyEvent OnClick;
  NotifyEvent OnDblClick;

 private:
  bool sorted_ = false;
};

}  // namespace platform
