/*
 * Builds the windows' controls as thin layers over Qt widgets. Text is converted on its way into
 * Qt and converted back when read, and Qt signals and events end in handler members run through
 * RunHandler. Signals that also fire for program changes are used for values, so setting one runs
 * the same handler as typing or clicking. Where one action raises several signals or passes
 * through a silent update, a guard (quiet_, isEditable(), checked) keeps the handler to one run.
 * Handlers may delete their control, so code that goes on after one first asks a QPointer.
 */
#include "platform/ui/controls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCollator>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QScopedValueRollback>
#include <algorithm>

#include "platform/locale/cp1252.h"
#include "platform/ui/application.h"
#include "platform/ui/menus.h"
#include "platform/ui/qt_text.h"

namespace platform {
namespace {

// "&&" is an "&", a single "&" marks the access key: the caption as shown without a buddy.
QString WithoutAccessKey(const QString& caption) {
  QString shown;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    // The character after an "&" is copied without being looked at, so "A&&B" gives "A&B" and
    // "&Name:" gives "Name:". An "&" at the very end marks nothing and stays.
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
    shown += caption[i];
  }
  return shown;
}

// The button-face look of a read-only control, or the window look of an editable one.
void ApplyReadOnlyLook(QWidget& control, bool read_only) {
  // The control's own palette is changed in one colour, so its other colours survive. The new
  // colour comes from the application's palette, so switching back gives the standard look
  // whatever was set before.
  QPalette palette = control.palette();
  QPalette standard = QApplication::palette(&control);
  palette.setColor(QPalette::Base, read_only ? standard.color(QPalette::Button) : standard.color(QPalette::Base));
  control.setPalette(palette);
  // ClickFocus takes the control out of the tab order but still lets the mouse focus it, to select
  // and copy its text.
  control.setFocusPolicy(read_only ? Qt::ClickFocus : Qt::StrongFocus);
}

}  // namespace

void ShowStart(QLineEdit& box) {
  if (!box.hasFocus()) box.setCursorPosition(0);
}

// ---- Label

Label::Label(std::string_view caption, QWidget* parent) : QLabel(parent) { SetCaption(caption); }

void Label::SetCaption(std::string_view caption) {
  // The caption is kept as given, because the shown text may have lost its "&" and could not be
  // turned back once a buddy is set.
  caption_ = std::string(caption);
  ShowCaption();
}

void Label::SetFocusControl(QWidget* control) {
  // The buddy has to be set first: ShowCaption reads it to decide whether the "&" stays in the
  // text.
  setBuddy(control);
  ShowCaption();
}

void Label::ShowCaption() {
  QString caption = ToQt(caption_);
  // QLabel treats "&" as a marker only when it has a buddy; without one it would draw the
  // character itself.
  setText(buddy() != nullptr ? caption : WithoutAccessKey(caption));
}

// ---- Buttons and panels

Button::Button(std::string_view caption, QWidget* parent) : QPushButton(ToQt(caption), parent) {
  connect(this, &QPushButton::clicked, this, [this] {
    QPointer<Button> alive(this);
    // The order matters: the handler may delete the button, so alive is tested before
    // modal_result_ is read. A failed handler leaves the window without a result, which keeps it
    // open.
    if (!RunHandler(OnClick) || alive.isNull() || modal_result_ == mrNone) return;
    if (auto* form = qobject_cast<Form*>(window())) form->SetModalResult(modal_result_);
  });
}

std::string Button::Caption() const { return FromQt(text()); }

void Button::SetCaption(std::string_view caption) { setText(ToQt(caption)); }

void Button::SetHint(std::string_view hint) { setToolTip(ToQt(hint)); }

SpeedButton::SpeedButton(std::string_view caption, QWidget* parent) : QToolButton(parent) {
  setText(ToQt(caption));
  // A click leaves the focus where it is, so an edit beside the button does not run its OnExit.
  setFocusPolicy(Qt::NoFocus);
  setAutoRaise(true);
  connect(this, &QToolButton::clicked, this, [this] { RunHandler(OnClick); });
}

void SpeedButton::SetHint(std::string_view hint) { setToolTip(ToQt(hint)); }

Panel::Panel(QWidget* parent) : QFrame(parent) { setFrameShape(QFrame::StyledPanel); }

void Panel::mouseDoubleClickEvent(QMouseEvent* event) {
  QFrame::mouseDoubleClickEvent(event);
  RunHandler(OnDblClick);
}

// ---- Edit

Edit::Edit(QWidget* parent) : QLineEdit(parent) {
  // textChanged also fires for SetText, which textEdited would not; setting the text the box
  // already holds fires nothing.
  connect(this, &QLineEdit::textChanged, this, [this] { RunHandler(OnChange); });
}

std::string Edit::Text() const {
  if (mask_.Empty()) return FromQt(text());
  // With an input mask, Qt's text() leaves out the blanks, and positions would shift;
  // displayText() keeps each character in its place for TextOf.
  return mask_.TextOf(FromQt(displayText()));
}

void Edit::SetText(std::string_view text) {
  setText(ToQt(mask_.Empty() ? std::string(text) : mask_.Fit(text)));
  ShowStart(*this);
}

void Edit::SetHint(std::string_view hint) { setToolTip(ToQt(hint)); }

void Edit::ShowPaths() {
  constexpr int kPathCharacters = 48;
  // Two characters are added to the 48: at an average width of 7 pixels the minimum is 336 + 14 =
  // 350.
  setMinimumWidth(fontMetrics().averageCharWidth() * kPathCharacters + 2 * fontMetrics().averageCharWidth());
}

void Edit::SetReadOnlyLook(bool read_only) {
  setReadOnly(read_only);
  ApplyReadOnlyLook(*this, read_only);
}

// Qt's selectionStart() is -1 without a selection, so the caret stands in for an empty one.
int Edit::SelStart() const { return hasSelectedText() ? selectionStart() : cursorPosition(); }

void Edit::SetEditMask(std::string_view mask) {
  // Read before mask_ changes, since Text() interprets the box by the current mask. SetText then
  // fits the same text into the new mask, or puts it back plain when the mask is empty.
  std::string text = Text();
  mask_ = EditMask(mask);
  setInputMask(mask_.Empty() ? QString() : ToQt(mask_.QtInputMask()));
  SetText(text);
}

bool Edit::MaskComplete() const { return mask_.Empty() || mask_.IsComplete(FromQt(displayText())); }

// When the menus get the key, the line edit never sees the event and cannot claim it for its own
// editing, as it would Ctrl+Insert for copying.
bool Edit::event(QEvent* event) { return LeaveShortcutToMenus(*this, *event) || QLineEdit::event(event); }

void Edit::keyPressEvent(QKeyEvent* event) {
  // The outer RunHandler also covers what DefaultKeyPress throws. The inner ones hold an exception
  // at its handler: unless that handler had set handled, the key still goes on.
  RunHandler([&] {
    // A key event that comes back here while a replaced key is being typed skips the handlers, so
    // they do not see the same key twice.
    if (replaying_) {
      DefaultKeyPress(event);
      return;
    }
    KeyEvent key{event->key(), event->modifiers(), event->text(), false};
    QPointer<Edit> alive(this);
    if (OnKeyDown) {
      RunHandler([&] { OnKeyDown(key); });
      if (alive.isNull() || key.handled) return;
    }
    // Backspace and Return carry text too, but control characters, so isPrint() keeps them from
    // OnKeyPress.
    if (!key.text.isEmpty() && key.text.front().isPrint() && OnKeyPress) {
      // Taken after OnKeyDown, so only a change made by OnKeyPress counts as a replacement; a text
      // altered in OnKeyDown alone is not typed.
      QString typed = key.text;
      RunHandler([&] { OnKeyPress(key); });
      if (alive.isNull() || key.handled) return;
      if (key.text != typed) {
        // The line edit inserts the text of the event, not its key code, so a handler that turns
        // "," into "." gets "." typed.
        QKeyEvent replaced(QEvent::KeyPress, key.key, key.modifiers, key.text, event->isAutoRepeat());
        QScopedValueRollback replaying(replaying_, true);
        DefaultKeyPress(&replaced);
        return;
      }
    }
    DefaultKeyPress(event);
  });
}

void Edit::keyReleaseEvent(QKeyEvent* event) {
  QLineEdit::keyReleaseEvent(event);
  if (OnKeyUp) {
    KeyEvent key{event->key(), event->modifiers(), event->text(), false};
    RunHandler([&] { OnKeyUp(key); });
  }
}

bool MovesBetweenControls(const QFocusEvent& event) {
  // Tab, a click and a call of setFocus() count as moves; a popup opening and a window being
  // activated or deactivated do not.
  return event.reason() != Qt::PopupFocusReason && event.reason() != Qt::ActiveWindowFocusReason;
}

void Edit::focusInEvent(QFocusEvent* event) {
  // Qt's own handling comes first: it selects the whole text on Tab, and would otherwise undo a
  // selection made in OnEnter.
  QLineEdit::focusInEvent(event);
  if (MovesBetweenControls(*event)) RunHandler(OnEnter);
}

void Edit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // The focus has already moved on when OnExit runs, so a handler that refuses the value has to
  // call setFocus() to get it back.
  if (MovesBetweenControls(*event)) RunHandler(OnExit);
}

void CaretToFirstFree(QLineEdit& box, const EditMask& mask, const QMouseEvent& click) {
  // A selection is left alone because setCursorPosition() would drop it.
  if (mask.Empty() || click.button() != Qt::LeftButton || box.hasSelectedText()) return;
  const int free = mask.FirstFree(FromQt(box.displayText()));
  // With the first free position at 3, a click at 8 moves the caret to 3 and a click at 1 leaves
  // it there. A negative value moves nothing.
  if (free >= 0 && box.cursorPosition() > free) box.setCursorPosition(free);
}

void Edit::mousePressEvent(QMouseEvent* event) {
  // The base class places the caret from the click; only then is there a position to correct.
  QLineEdit::mousePressEvent(event);
  CaretToFirstFree(*this, mask_, *event);
}

void Edit::mouseDoubleClickEvent(QMouseEvent* event) {
  QLineEdit::mouseDoubleClickEvent(event);
  RunHandler(OnDblClick);
}

// ---- Memo

Memo::Memo(QWidget* parent) : QPlainTextEdit(parent) {
  connect(this, &QPlainTextEdit::textChanged, this, [this] { RunHandler(OnChange); });
}

bool Memo::event(QEvent* event) { return LeaveShortcutToMenus(*this, *event) || QPlainTextEdit::event(event); }

std::string Memo::Text() const { return FromQt(toPlainText()); }

void Memo::SetText(std::string_view text) { setPlainText(MessageToQt(text)); }

void Memo::SetWordWrap(bool wrap) {
  setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  // Wrapped lines end at the edge of the memo, so a horizontal bar would have nothing to scroll.
  setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

void Memo::SetReadOnlyLook(bool read_only) {
  setReadOnly(read_only);
  ApplyReadOnlyLook(*this, read_only);
}

// ---- Choices

CheckBox::CheckBox(std::string_view caption, QWidget* parent) : QCheckBox(ToQt(caption), parent) {
  connect(this, &QCheckBox::toggled, this, [this] { RunHandler(OnClick); });
}

void CheckBox::SetHint(std::string_view hint) { setToolTip(ToQt(hint)); }

RadioButton::RadioButton(std::string_view caption, QWidget* parent) : QRadioButton(ToQt(caption), parent) {
  connect(this, &QRadioButton::toggled, this, [this](bool checked) {
    // A change in a set of radio buttons toggles two of them; the one going off stays silent.
    if (checked) RunHandler(OnClick);
  });
}

RadioGroup::RadioGroup(std::string_view caption, QWidget* parent) : QGroupBox(ToQt(caption), parent) {
  grid_ = new QGridLayout(this);
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    // Moving from item 2 to item 0 raises two signals: the one for button 2 going off ends here,
    // the one for button 0 goes on. quiet_ stops the signals ShowChoice causes itself.
    if (!checked || id == item_index_ || quiet_) return;
    // item_index_ still holds the old choice while AcceptChoice is asked, which is what lets a
    // refusal put it back.
    if (!AcceptChoice(id)) {
      ShowChoice(item_index_);
      return;
    }
    item_index_ = id;
    RunHandler(OnClick);
  });
}

void RadioGroup::ShowChoice(int index) {
  quiet_ = true;
  if (index < 0 || index >= ItemCount()) {
    // No choice: an exclusive group keeps one checked unless exclusivity is lifted for a moment.
    group_->setExclusive(false);
    // The buttons go off while the group is not exclusive; an exclusive group would keep its
    // checked button on.
    for (QRadioButton* button : buttons_) button->setChecked(false);
    group_->setExclusive(true);
    index = -1;
  } else {
    buttons_[static_cast<size_t>(index)]->setChecked(true);
  }
  // Cleared after the last setChecked(), or the signals of this update would ask AcceptChoice and
  // run OnClick.
  quiet_ = false;
  item_index_ = index;
}

void RadioGroup::SetItems(const std::vector<std::string>& items) {
  // Deleting a button also takes it out of the group and the grid. The choice is reset to -1
  // without running OnClick.
  for (QRadioButton* button : buttons_) delete button;
  buttons_.clear();
  item_index_ = -1;
  for (size_t i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(ToQt(items[i]), this);
    // The id equals the position in buttons_; the idToggled handler stores it as item_index_ and
    // ShowChoice uses that as an index.
    group_->addButton(button, static_cast<int>(i));
    buttons_.push_back(button);
  }
  Arrange();
}

void RadioGroup::SetColumns(int columns) {
  // At least one column, as Arrange divides by this.
  columns_ = std::max(1, columns);
  Arrange();
}

void RadioGroup::Arrange() {
  int count = ItemCount();
  // Rounded up, and filled column by column: 5 items in 2 columns give (5 + 1) / 2 = 3 rows, so
  // items 0 to 2 stand in the first column and item 4 in row 1 of the second.
  int rows = (count + columns_ - 1) / columns_;
  for (int i = 0; i < count; ++i)
    grid_->addWidget(buttons_[static_cast<size_t>(i)], i % std::max(1, rows), i / std::max(1, rows));
}

void RadioGroup::SetItemIndex(int index) {
  if (index < 0 || index >= ItemCount()) {
    if (item_index_ < 0) return;
    // ShowChoice is silent, so clearing the choice has to ask and notify by itself.
    if (!AcceptChoice(-1)) return;
    ShowChoice(-1);
    RunHandler(OnClick);
    return;
  }
  // Asking, storing and OnClick happen in the idToggled handler that this sets off.
  if (index != item_index_) buttons_[static_cast<size_t>(index)]->setChecked(true);
}

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
  connect(this, &QComboBox::currentIndexChanged, this, [this] {
    // Picking from the list of an editable box raises both signals; testing isEditable() in each
    // lets only one run OnChange.
    if (!isEditable()) RunHandler(OnChange);
  });
  connect(this, &QComboBox::editTextChanged, this, [this] {
    if (isEditable()) RunHandler(OnChange);
  });
}

void ComboBox::SetItems(const std::vector<std::string>& items) {
  // clear() and the first addItem() both change the current index and would run OnChange halfway
  // through the refill.
  QSignalBlocker quiet(this);
  int index = currentIndex();
  clear();
  for (const std::string& item : items) addItem(ToQt(item));
  // The choice is kept by position, not by text: index 4 stays 4 in a list of five but becomes -1
  // in a list of three.
  setCurrentIndex(index < count() ? index : -1);
}

std::string ComboBox::Item(int index) const { return FromQt(itemText(index)); }

std::string ComboBox::Text() const { return FromQt(currentText()); }

void ComboBox::SetText(std::string_view text) {
  if (isEditable()) {
    setEditText(ToQt(text));
    ShowStart(*lineEdit());
  } else {
    // MatchFixedString ignores letter case. A text not in the list gives -1, which clears the
    // choice.
    setCurrentIndex(findText(ToQt(text), Qt::MatchFixedString));
  }
}

void ComboBox::SetHint(std::string_view hint) { setToolTip(ToQt(hint)); }

bool ComboBox::DroppedDown() const { return view() != nullptr && view()->isVisible(); }

void ComboBox::keyPressEvent(QKeyEvent* event) {
  if (delete_clears_ && !isEditable() && event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    // The index change runs OnChange, unless nothing was chosen.
    setCurrentIndex(-1);
    event->accept();
    return;
  }
  QComboBox::keyPressEvent(event);
}

ListBox::ListBox(QWidget* parent) : QListWidget(parent) {
  connect(this, &QListWidget::itemClicked, this, [this] { RunHandler(OnClick); });
  connect(this, &QListWidget::itemDoubleClicked, this, [this] { RunHandler(OnDblClick); });
}

void ListBox::SetSorted(bool sorted) {
  sorted_ = sorted;
  // Sorting rewrites the list, so the current row is lost. Turning sorting off leaves the present
  // order, as the earlier one is not kept.
  if (sorted_) SetItems(Items());
}

void ListBox::SetItems(const std::vector<std::string>& items) {
  QStringList texts;
  for (const std::string& item : items) texts << ToQt(item);
  if (sorted_) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so texts that differ only in letter case keep the order they were given in.
    std::stable_sort(texts.begin(), texts.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
  }
  clear();
  addItems(texts);
}

std::vector<std::string> ListBox::Items() const {
  std::vector<std::string> items;
  for (int i = 0; i < count(); ++i) items.push_back(Item(i));
  return items;
}

std::string ListBox::Item(int index) const {
  QListWidgetItem* entry = item(index);
  // Qt returns null for an index outside the list, which reads as an empty text.
  return entry != nullptr ? FromQt(entry->text()) : std::string();
}

int ListBox::IndexOf(std::string_view text) const {
  for (int i = 0; i < count(); ++i) {
    if (Cp1252SameText(Item(i), text)) return i;
  }
  return -1;
}

}  // namespace platform
