/*
 * Shows the text of the list record that has the current key and lets the user pick another by
 * drop-down table, arrow keys or typing. The key lives in the linked field when there is a data
 * source, else in own_value_. ReadList copies the list's keys and texts into rows_ before each
 * drop-down, arrow step or search, and the table's row numbers index rows_ while it is open. The
 * user's choices all end in Choose, which writes the key, shows its text and calls OnClick. Work
 * that may fail runs inside RunHandler, whose false result means it did not complete.
 */
#include "platform/ui/db_lookup_combo.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMargins>
#include <QMouseEvent>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/dataset/dataset.h"
#include "platform/locale/cp1252.h"
#include "platform/ui/application.h"
#include "platform/ui/qt_text.h"

namespace platform {
namespace {

// Lists the kinds that SameKey compares by value; keys of other kinds are compared as text.
bool IsNumber(VarType type) {
  switch (type) {
    case VarType::kSmallint:
    case VarType::kInteger:
    case VarType::kWord:
    case VarType::kInt64:
    case VarType::kDouble:
    case VarType::kCurrency:
      return true;
    default:
      return false;
  }
}

// Keys of different integer kinds (a smallint field and an integer field) are the same key.
bool SameKey(const Variant& a, const Variant& b) {
  // Two missing keys count as the same, and a missing key never equals a present one, so an empty
  // value can match a list row whose key is null.
  if (a.IsNullOrEmpty() || b.IsNullOrEmpty()) return a.IsNullOrEmpty() && b.IsNullOrEmpty();
  if (IsNumber(a.Type()) && IsNumber(b.Type())) return a.AsDouble() == b.AsDouble();
  return a.AsString() == b.AsString();
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  // The length test comes first, as a shorter text cannot hold the prefix. In a single-byte code
  // page the byte count is the character count, so cutting there never splits a letter.
  return text.size() >= prefix.size() &&
         Cp1252CompareText(std::string_view(text).substr(0, prefix.size()), prefix) == 0;
}

std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> parts;
  std::string part;
  // The added semicolon closes the last name. Empty parts are dropped, so "A;;B" gives A and B and
  // an empty string gives no names; spaces are kept.
  for (char c : names + ";") {
    if (c == ';') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  return parts;
}

// Shared by all the boxes, while each box has its own search_. It is not valid until the first
// typed key starts it.
QElapsedTimer& SearchClock() {
  static QElapsedTimer clock;
  return clock;
}

}  // namespace

DBLookupComboBox::DBLookupComboBox(QWidget* parent) : QFrame(parent), DataAware(this), list_link_(*this) {
  setFrameShape(QFrame::StyledPanel);
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  display_ = new QLineEdit(this);
  display_->setReadOnly(true);
  // Neither the text nor the button takes the focus, so the box itself keeps it and receives the
  // keys.
  display_->setFocusPolicy(Qt::NoFocus);
  display_->setFrame(false);
  display_->installEventFilter(this);
  button_ = new QToolButton(this);
  button_->setArrowType(Qt::DownArrow);
  button_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(display_);
  layout->addWidget(button_);
  connect(button_, &QToolButton::clicked, this, [this] {
    if (DroppedDown()) {
      CloseUp(false);
    } else {
      DropDown();
    }
  });

  // The popup flag makes this a window of its own, yet the box stays its parent and deletes it.
  popup_ = new QFrame(this, Qt::Popup);
  popup_->setFrameShape(QFrame::Box);
  auto* popup_layout = new QVBoxLayout(popup_);
  popup_layout->setContentsMargins(0, 0, 0, 0);
  table_ = new QTableWidget(popup_);
  table_->horizontalHeader()->hide();
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setShowGrid(false);
  table_->installEventFilter(this);
  popup_layout->addWidget(table_);
  connect(table_, &QTableWidget::cellClicked, this, [this](int row) { ChooseRow(row); });

  link_.OnDataChange = [this] { ShowValue(); };
  link_.OnActiveChange = [this] { ShowValue(); };
}

// Adds up everything around the text. With a text of 60 pixels, no text margins, a button of 20
// and a frame of 1, it is 60 + 5 + 20 + 2 + 2 = 89.
int DBLookupComboBox::WidthToShow(std::string_view text) const {
  const QMargins text_margins = display_->textMargins();
  const QMargins layout_margins = layout()->contentsMargins();
  // A line edit keeps 2 px a side around its text, and one more for the cursor.
  const int shown =
      display_->fontMetrics().horizontalAdvance(ToQt(text)) + text_margins.left() + text_margins.right() + 2 * 2 + 1;
  return shown + button_->sizeHint().width() + layout_margins.left() + layout_margins.right() + 2 * frameWidth();
}

// The link was given this box, so it is taken off its source while the box's other members still
// exist.
DBLookupComboBox::~DBLookupComboBox() { list_link_.SetDataSource(nullptr); }

void DBLookupComboBox::SetListSource(TDataSource* source) {
  list_link_.SetDataSource(source);
  ShowValue();
}

void DBLookupComboBox::SetListField(std::string names) {
  list_fields_ = SplitNames(names);
  ShowValue();
}

void DBLookupComboBox::SetListFieldIndex(int index) {
  // Not checked here: readers treat a negative index as 0, and an index past the list fields shows
  // no text.
  list_field_index_ = index;
  ShowValue();
}

void DBLookupComboBox::SetHint(std::string_view hint) { setToolTip(ToQt(hint)); }

Variant DBLookupComboBox::KeyValue() const {
  if (link_.DataSource() == nullptr) return own_value_;
  TField* field = link_.Field();
  // A data source without a usable field gives null; own_value_ is not used as a substitute.
  return field != nullptr ? field->Value() : Variant::Null();
}

void DBLookupComboBox::SetKeyValue(const Variant& value) {
  if (link_.DataSource() == nullptr) {
    // An unset value is stored as null, so both cases read back alike.
    own_value_ = value.IsEmpty() ? Variant::Null() : value;
  } else if (TField* field = link_.Field()) {
    // A call from code raises an error when the field can't be edited, where a user's choice in
    // Choose only beeps.
    if (!link_.EditField()) DatabaseError(messages::kNotEditing);
    field->SetValue(value);
  }
  ShowValue();
}

std::string DBLookupComboBox::Text() const { return FromQt(display_->text()); }

void DBLookupComboBox::ShowValue() {
  std::string text;
  TDataSet* list = ListDataSet();
  Variant key = KeyValue();
  size_t shown = static_cast<size_t>(std::max(0, list_field_index_));
  if (list != nullptr && list->Active() && !key.IsNullOrEmpty() && !key_field_.empty() && shown < list_fields_.size()) {
    try {
      Variant found = list->Lookup(key_field_, key, list_fields_[shown]);
      if (!found.IsNullOrEmpty()) text = found.AsString();
    } catch (const std::exception&) {
      text.clear();  // a key of another kind than the list's: nothing to show
    }
  }
  display_->setText(ToQt(text));
  // Brings the start of a text longer than the box into view.
  display_->setCursorPosition(0);
}

void DBLookupComboBox::ReadList() {
  rows_.clear();
  TDataSet* list = ListDataSet();
  if (list == nullptr || !list->Active() || key_field_.empty()) return;
  TField& key = list->FieldByName(key_field_);
  std::vector<TField*> shown;
  for (const std::string& name : list_fields_) shown.push_back(&list->FieldByName(name));
  TBookmark mark = list->GetBookmark();
  // The walk moves the list's own current record, so controls bound to it are held still until the
  // record is back in place.
  list->DisableControls();
  try {
    for (list->First(); !list->Eof(); list->Next()) {
      Row row{key.Value(), {}};
      for (TField* field : shown) row.texts.push_back(field->DisplayText());
      rows_.push_back(std::move(row));
    }
    // An empty list has no bookmark and a record may have gone, so the return is made only when
    // the mark still holds.
    if (!mark.empty() && list->BookmarkValid(mark)) list->GotoBookmark(mark);
  } catch (...) {
    // Enabled on this path too, since each disabling needs its counterpart or the bound controls
    // would stay frozen.
    list->EnableControls();
    throw;
  }
  list->EnableControls();
}

std::string DBLookupComboBox::ListText(int row, int column) const {
  if (row < 0 || row >= ListCount()) return {};
  const std::vector<std::string>& texts = rows_[static_cast<size_t>(row)].texts;
  return column >= 0 && static_cast<size_t>(column) < texts.size() ? texts[static_cast<size_t>(column)] : std::string();
}

bool DBLookupComboBox::DroppedDown() const { return popup_->isVisible(); }

void DBLookupComboBox::DropDown() {
  if (DroppedDown() || !isEnabled()) return;
  // A list that can't be read leaves the popup closed.
  if (!RunHandler([this] { ReadList(); })) return;
  table_->clear();
  table_->setRowCount(ListCount());
  table_->setColumnCount(static_cast<int>(list_fields_.size()));
  Variant current = KeyValue();
  int current_row = -1;
  for (int r = 0; r < ListCount(); ++r) {
    // The table owns the items and deletes them when it is cleared for the next drop-down.
    for (int c = 0; c < table_->columnCount(); ++c) table_->setItem(r, c, new QTableWidgetItem(ToQt(ListText(r, c))));
    // The first row with the current key wins when the list repeats a key.
    if (current_row < 0 && SameKey(rows_[static_cast<size_t>(r)].key, current)) current_row = r;
  }
  table_->resizeColumnsToContents();
  if (current_row >= 0) table_->selectRow(current_row);
  int row_height = table_->verticalHeader()->defaultSectionSize();
  // At least one row and at most drop_down_rows_: with a limit of 7, a list of 3 shows 3 rows, one
  // of 20 shows 7, and an empty one shows a single blank row.
  int rows = std::clamp(ListCount(), 1, std::max(1, drop_down_rows_));
  popup_->resize(std::max(drop_down_width_ > 0 ? drop_down_width_ : width(), 40), rows * row_height + 4);
  popup_->move(mapToGlobal(QPoint(0, height())));
  popup_->show();
  // With the focus in the table, arrow keys move its row, while Enter and Escape arrive in
  // eventFilter.
  table_->setFocus(Qt::PopupFocusReason);
}

void DBLookupComboBox::CloseUp(bool accept) {
  if (!DroppedDown()) return;
  int row = table_->currentRow();
  popup_->hide();
  // The choice is made after the popup is hidden and before OnCloseUp, so that handler already
  // sees the new value. OnCloseUp runs when nothing was accepted, too.
  if (accept && row >= 0 && row < ListCount()) Choose(rows_[static_cast<size_t>(row)].key);
  RunHandler(OnCloseUp);
}

void DBLookupComboBox::ChooseRow(int row) {
  if (row < 0 || row >= ListCount()) return;
  // Remembered before hiding, so that OnCloseUp is called only if a popup was really closed.
  bool was_down = DroppedDown();
  popup_->hide();
  Choose(rows_[static_cast<size_t>(row)].key);
  if (was_down) RunHandler(OnCloseUp);
}

// A refused edit beeps and changes nothing; a failed write shows the stored value again. In both
// cases OnClick is not called. Picking the value already set does call it.
void DBLookupComboBox::Choose(const Variant& value) {
  if (link_.DataSource() != nullptr) {
    if (!link_.EditField()) {
      Application::Beep();
      return;
    }
    bool written = RunHandler([&] {
      if (TField* field = link_.Field()) field->SetValue(value);
    });
    if (!written) {
      ShowValue();
      return;
    }
  } else {
    own_value_ = value;
  }
  ShowValue();
  RunHandler(OnClick);
}

void DBLookupComboBox::SearchTyped(const QString& typed) {
  // Keys more than a second apart start a new search instead of extending the last one.
  if (!SearchClock().isValid() || SearchClock().elapsed() > 1000) search_.clear();
  SearchClock().restart();
  if (!RunHandler([this] { ReadList(); })) return;
  std::string wanted = FromQt(search_ + typed);
  size_t column = static_cast<size_t>(std::max(0, list_field_index_));
  for (const Row& row : rows_) {
    if (column < row.texts.size() && StartsWithNoCase(row.texts[column], wanted)) {
      // The typed text grows only on a match. With 1200 in the list, "1" finds a row, "x" beeps
      // and is forgotten, and a following "2" searches for "12".
      search_ += typed;
      Choose(row.key);
      return;
    }
  }
  Application::Beep();
}

void DBLookupComboBox::keyPressEvent(QKeyEvent* event) {
  RunHandler([&] {
    if (OnKeyDown) {
      KeyEvent key{event->key(), event->modifiers(), event->text(), false};
      QPointer<DBLookupComboBox> alive(this);
      RunHandler([&] { OnKeyDown(key); });
      // The handler may have deleted this box, so no member is touched before this test.
      if (alive.isNull()) return;
      if (key.handled) {
        event->accept();
        return;
      }
    }
    // The keypad flag is ignored, so Delete and the arrows on the keypad work like the others.
    bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (event->key() == Qt::Key_Delete && plain) {
      search_.clear();
      Choose(Variant::Null());
    } else if (event->key() == Qt::Key_F4 || (event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier)) {
      DropDown();
    } else if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) && plain) {
      if (!RunHandler([this] { ReadList(); })) return;
      Variant current = KeyValue();
      auto at = std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) { return SameKey(row.key, current); });
      int index = at == rows_.end() ? -1 : static_cast<int>(at - rows_.begin());
      // Without a matching row the index is -1, so Down gives 0 and Up gives max(0, -2) = 0: both
      // take the first row. Up on the first row and Down on the last change nothing.
      int next = event->key() == Qt::Key_Down ? index + 1 : std::max(0, index - 1);
      if (next < ListCount() && next != index) Choose(rows_[static_cast<size_t>(next)].key);
    } else if (!event->text().isEmpty() && event->text().front().isPrint() &&
               !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      SearchTyped(event->text());
    } else {
      // Leaves the event to the base class and skips the accept below, so a key not used here can
      // go on to the parent.
      QFrame::keyPressEvent(event);
      return;
    }
    event->accept();
  });
}

void DBLookupComboBox::mousePressEvent(QMouseEvent* event) {
  RunHandler([&] {
    QFrame::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    DropDown();
  });
}

bool DBLookupComboBox::eventFilter(QObject* watched, QEvent* event) {
  // The line edit covers most of the box and would take the press itself, so it is caught here;
  // returning true keeps it from setting a caret.
  if (watched == display_ && event->type() == QEvent::MouseButtonPress) {
    setFocus(Qt::MouseFocusReason);
    RunHandler([this] {
      if (DroppedDown()) {
        CloseUp(false);
      } else {
        DropDown();
      }
    });
    return true;
  }
  // Enter accepts the row, Escape and F4 close without choosing. Both go through CloseUp so that
  // OnCloseUp runs; the remaining keys pass on to the table.
  if (watched == table_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      RunHandler([this] { CloseUp(true); });
      return true;
    }
    if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_F4) {
      RunHandler([this] { CloseUp(false); });
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace platform
