/*
 * Binds Qt widgets to a dataset field through the callbacks of link_. OnDataChange pulls the field
 * into the widget, and OnUpdateData, where a control sets it, pushes the widget's content back.
 * User changes first ask link_.EditField() and are dropped with a beep when it refuses. Edits and
 * memos write when link_.UpdateRecord() runs on leaving; check boxes and radio groups write on the
 * click, and the image writes directly. RunHandler wraps the writes, and its false result makes
 * the control keep the focus or take back the choice.
 */
#include "platform/ui/db_controls.h"

#include <QFile>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QSignalBlocker>

#include "platform/dataset/db_errors.h"
#include "platform/dataset/field_classes.h"
#include "platform/ui/application.h"
#include "platform/ui/qt_text.h"

namespace platform {
namespace {

// Accepts null, so callers can pass link_.Field() unchecked; a control without a field is
// left-aligned.
Qt::Alignment AlignmentOf(const TField* field) {
  return QtAlignment(field != nullptr ? field->Alignment() : taLeftJustify);
}

// A key that changes the text of an edit or a memo.
bool ChangesText(const QKeyEvent& event) {
  // These come before the modifier test below: Ctrl+V carries Ctrl and would be turned away there.
  if (event.matches(QKeySequence::Paste) || event.matches(QKeySequence::Cut) || event.matches(QKeySequence::Undo) ||
      event.matches(QKeySequence::Redo) || event.matches(QKeySequence::DeleteEndOfWord) ||
      event.matches(QKeySequence::DeleteStartOfWord)) {
    return true;
  }
  if (event.key() == Qt::Key_Backspace || event.key() == Qt::Key_Delete) return true;
  // Other Ctrl and Alt combinations, such as Ctrl+C, must not put the dataset into edit mode.
  if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  // Return, Enter and Tab carry control characters that isPrint() rejects, so they are named.
  // Arrow keys have no text, and front() needs the isEmpty() test before it.
  return !event.text().isEmpty() && (event.text().front().isPrint() || event.key() == Qt::Key_Return ||
                                     event.key() == Qt::Key_Enter || event.key() == Qt::Key_Tab);
}

// Windows line ends in the field, Qt's in the control.
std::string ToFieldLines(const std::string& text) {
  // Expects bare '\n' as the control gives it: "a\nb" becomes "a\r\nb". A '\r' already present
  // would be kept and doubled.
  std::string result;
  for (char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

}  // namespace

// ---- DBText

DBText::DBText(QWidget* parent) : QLabel(parent), DataAware(this) {
  link_.OnDataChange = [this] {
    TField* field = link_.Field();
    setAlignment(AlignmentOf(field));
    setText(field != nullptr ? ToQt(field->DisplayText()) : QString());
  };
}

std::string DBText::Text() const { return FromQt(text()); }

// ---- DBEdit

DBEdit::DBEdit(QWidget* parent) : Edit(parent), DataAware(this) {
  // Field data, edit state and active state can each switch the box between display and edit text,
  // so all three events end in ShowField().
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnEditingChange = [this] { ShowField(); };
  link_.OnActiveChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] { WriteField(); };
  // Qt emits textEdited for the user's changes but not for setText(), so ShowField() never marks
  // the link as modified and the setText() below does not come back here.
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (!link_.Editing()) {
      // Text changed without a key (pasted with the mouse): the dataset must edit first.
      QString typed = displayText();
      int cursor = cursorPosition();
      if (!link_.EditField()) {
        Application::Beep();
        ShowField();
        return;
      }
      setText(typed);
      setCursorPosition(cursor);
    }
    link_.Modified();
  });
}

void DBEdit::SetReadOnly(bool read_only) {
  link_.SetReadOnly(read_only);
  SetReadOnlyLook(read_only);
}

// Uses focused_ and not hasFocus(): the flag stays true while a pop-up or another window has the
// focus, so a refresh in between still shows the edit text.
bool DBEdit::Editing() const { return focused_ && link_.CanModify(); }

void DBEdit::ShowField() {
  TField* field = link_.Field();
  setAlignment(AlignmentOf(field));
  if (field == nullptr) {
    SetEditMask("");
    setText(QString());
    return;
  }
  if (field->DataType() == ftString || field->DataType() == ftFixedChar || field->DataType() == ftWideString) {
    SetMaxLength(field->Size());
  }
  QString shown;
  if (Editing()) {
    if (Mask().Empty() != field->EditMask().empty()) SetEditMask(field->EditMask());
    shown = ToQt(Mask().Empty() ? field->Text() : Mask().Fit(field->Text()));
  } else {
    // The mask goes before the display text comes in: "05 Jan 24" would not fit a mask like
    // "99/99/00".
    if (!Mask().Empty()) SetEditMask("");
    shown = ToQt(field->DisplayText());
  }
  // The same text again keeps the caret and the selection (entering edit mode re-shows it).
  if (shown != displayText()) {
    setText(shown);
    ShowStart(*this);
  }
}

// Called through OnUpdateData. An incomplete mask raises the error before the field is touched, so
// the field keeps its old value.
void DBEdit::WriteField() {
  TField* field = link_.Field();
  if (field == nullptr) return;
  if (!MaskComplete()) DatabaseError(kInvalidMaskInput);
  // A mask in which nothing was typed is written as an empty string, not as its blanks and
  // separators.
  std::string text = Mask().Empty() || !Mask().IsBlank(FromQt(displayText())) ? Text() : std::string();
  field->SetText(text);
}

void DBEdit::DefaultKeyPress(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // Escape is consumed while there is typed text to take back, so that the same key does not
    // also reach the window's cancel button.
    if (link_.IsModified()) {
      link_.Reset();
      selectAll();
      event->accept();
      return;
    }
    event->ignore();  // on to the window: its cancel button
    return;
  }
  // Edit mode must be entered before the base class inserts the character. The box still matches
  // the field then, so the refresh leaves text and caret alone.
  if (ChangesText(*event) && !link_.EditField()) {
    Application::Beep();
    event->accept();
    return;
  }
  Edit::DefaultKeyPress(event);
}

void DBEdit::focusInEvent(QFocusEvent* event) {
  RunHandler([&] {
    // Back from a pop-up over the box (its context menu, a drop-down) or from another window, the
    // box not left meanwhile: it shows what was typed in it before, which is not in the field yet.
    if (!focused_) {
      // Set before ShowField(), which reads it through Editing(). Selecting comes last because
      // setting the text drops the selection.
      focused_ = true;
      ShowField();
      if (event->reason() != Qt::PopupFocusReason) selectAll();
    }
    Edit::focusInEvent(event);
  });
}

void DBEdit::focusOutEvent(QFocusEvent* event) {
  if (!MovesBetweenControls(*event) || !focused_) {
    Edit::focusOutEvent(event);
    return;
  }
  // The write must come before focused_ is cleared: ShowField() would otherwise replace the typed
  // text with the field's old one. On refusal focused_ stays true, so coming back does not reload
  // the field.
  if (!RunHandler([this] { link_.UpdateRecord(); })) {
    // The field refused the text: back into the control to mend it.
    selectAll();
    setFocus(Qt::OtherFocusReason);
    return;
  }
  focused_ = false;
  ShowField();
  Edit::focusOutEvent(event);
}

// ---- DBCheckBox

DBCheckBox::DBCheckBox(std::string_view caption, QWidget* parent) : QCheckBox(ToQt(caption), parent), DataAware(this) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] {
    if (TField* field = link_.Field()) field->SetAsBoolean(isChecked());
  };
}

void DBCheckBox::ShowField() {
  TField* field = link_.Field();
  // AsBoolean() is not asked of a null field. setChecked() does not pass through nextCheckState(),
  // so showing a record is not taken for a click.
  setChecked(field != nullptr && !field->IsNull() && field->AsBoolean());
}

// Qt calls this for a user's click. The base class flips the box only after edit mode is granted;
// the inner RunHandler catches a refused write here, so the box can return to the field's value.
void DBCheckBox::nextCheckState() {
  RunHandler([&] {
    if (!link_.EditField()) {
      Application::Beep();
      return;
    }
    QCheckBox::nextCheckState();
    link_.Modified();
    if (!RunHandler([this] { link_.UpdateRecord(); })) ShowField();
  });
}

// ---- DBRadioGroup

DBRadioGroup::DBRadioGroup(std::string_view caption, QWidget* parent) : RadioGroup(caption, parent), DataAware(this) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] {
    if (TField* field = link_.Field()) field->SetText(Value());
  };
}

void DBRadioGroup::SetValues(std::vector<std::string> values) {
  // New values can make the same field text match another item, so the choice is worked out again.
  values_ = std::move(values);
  ShowField();
}

// With captions "Average" and "FIFO" and the one value "1", item 0 gives "1" and item 1 falls back
// to "FIFO". Index -1, no choice, gives "".
std::string DBRadioGroup::ValueOf(int index) const {
  if (index < 0 || index >= ItemCount()) return {};
  if (static_cast<size_t>(index) < values_.size()) return values_[static_cast<size_t>(index)];
  return FromQt(ItemButton(index)->text());
}

std::string DBRadioGroup::Value() const { return ValueOf(ItemIndex()); }

// The first match wins when values repeat; a text matching no item, or no field, clears the choice
// with -1.
void DBRadioGroup::ShowField() {
  TField* field = link_.Field();
  std::string text = field != nullptr ? field->Text() : std::string();
  int chosen = -1;
  for (int i = 0; i < ItemCount() && field != nullptr; ++i) {
    if (ValueOf(i) == text) {
      chosen = i;
      break;
    }
  }
  ShowChoice(chosen);
}

// False refuses the choice. The value comes from the offered index, not from Value(), which reads
// the current ItemIndex().
bool DBRadioGroup::AcceptChoice(int index) {
  if (!link_.EditField()) {
    Application::Beep();
    return false;
  }
  link_.Modified();
  TField* field = link_.Field();
  return RunHandler([&] {
    if (field != nullptr) field->SetText(ValueOf(index));
  });
}

// ---- DBMemo

DBMemo::DBMemo(QWidget* parent) : Memo(parent), DataAware(this) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] {
    if (TField* field = link_.Field()) field->SetAsString(ToFieldLines(Text()));
  };
  // Unlike textEdited, textChanged also fires for setPlainText(), so showing_ keeps a refresh from
  // counting as typing.
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!showing_) link_.Modified();
  });
}

void DBMemo::SetReadOnly(bool read_only) {
  link_.SetReadOnly(read_only);
  SetReadOnlyLook(read_only);
}

void DBMemo::ShowField() {
  TField* field = link_.Field();
  QString shown = field != nullptr ? MessageToQt(field->AsString()) : QString();
  // Setting the same text again would lose the caret and the undo history.
  if (shown == toPlainText()) return;
  showing_ = true;
  setPlainText(shown);
  showing_ = false;
}

void DBMemo::keyPressEvent(QKeyEvent* event) {
  RunHandler([&] {
    if (ChangesText(*event) && !link_.EditField()) {
      Application::Beep();
      event->accept();
      return;
    }
    Memo::keyPressEvent(event);
  });
}

// Qt brings both pastes and drops here, including those made with the mouse, which keyPressEvent()
// never sees.
void DBMemo::insertFromMimeData(const QMimeData* source) {
  RunHandler([&] {
    if (!link_.EditField()) {
      Application::Beep();
      return;
    }
    Memo::insertFromMimeData(source);
  });
}

void DBMemo::focusOutEvent(QFocusEvent* event) {
  // A pop-up or another window skips the write, as the test short-circuits. On refusal the base
  // class is not told of the focus loss.
  if (MovesBetweenControls(*event) && !RunHandler([this] { link_.UpdateRecord(); })) {
    setFocus(Qt::OtherFocusReason);
    return;
  }
  Memo::focusOutEvent(event);
}

// ---- DBImage

DBImage::DBImage(QWidget* parent) : Image(parent), DataAware(this) {
  SetStretch(true);
  // No OnUpdateData is needed: LoadPicture() and ClearPicture() write the field themselves.
  link_.OnDataChange = [this] { ShowField(); };
}

void DBImage::ShowField() {
  TField* field = link_.Field();
  QPixmap picture;
  if (field != nullptr && !field->IsNull()) {
    std::string bytes = field->AsString();
    picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size()));
  }
  // Covers a missing or null field as well as bytes Qt cannot decode.
  if (picture.isNull()) {
    clear();
  } else {
    SetPicture(picture);
  }
}

bool DBImage::LoadPicture(const std::string& path) {
  QFile file(PathToQt(path));
  if (!file.open(QIODevice::ReadOnly)) return false;
  QByteArray bytes = file.readAll();
  // The bytes are decoded before edit mode is asked for, so a bad file leaves the dataset's state
  // alone. The decoded picture is thrown away; the field gets the file's own bytes.
  if (QPixmap().loadFromData(bytes) == false || !link_.EditField()) return false;
  if (TField* field = link_.Field())
    field->SetAsString(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
  return true;
}

void DBImage::ClearPicture() {
  if (!link_.EditField()) return;
  if (TField* field = link_.Field()) field->Clear();
}

}  // namespace platform
