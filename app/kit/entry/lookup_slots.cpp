/*
 * Ties key fields of the header to number boxes and name lists over one look-up table. The table
 * is opened twice: records_ is moved about for searches, while listed_ feeds the lists, so a
 * search does not move them. A typed number goes through ExitBox into the key field, whose
 * Validate event checks the record, and the source's DataChange brings the number back to the box
 * through ShowNumbers. The position of records_ is shared by these methods, so a value needed
 * later has to be copied before the header is touched.
 */
#include "app/kit/entry/lookup_slots.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/kit/entry/detail_lines.h"
#include "app/kit/entry/entry_record.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/application.h"
#include "platform/ui/qt_text.h"

namespace kestal {

namespace {

// The longest text the records give the field, by its width on screen in `list`'s font; the
// records' position is kept.
std::string WidestText(platform::TDataSet& records, const std::string& field_name, const QWidget& list) {
  // The field follows the table's position, so it is fetched once and read anew for each record.
  const platform::TField& field = records.FieldByName(field_name);
  const QFontMetrics metrics = list.fontMetrics();
  std::string widest;
  int widest_width = 0;
  const platform::TBookmark mark = records.GetBookmark();
  for (records.First(); !records.Eof(); records.Next()) {
    std::string text = field.DisplayText();
    const int width = metrics.horizontalAdvance(platform::ToQt(text));
    // Compared in pixels, not letters: in a proportional font "WWW" can be wider than "iiiii". An
    // empty table leaves the result empty.
    if (width > widest_width) {
      widest_width = width;
      widest = std::move(text);
    }
  }
  if (!mark.empty() && records.BookmarkValid(mark)) records.GotoBookmark(mark);
  return widest;
}

}  // namespace

// The tables take their name from lookup_, since `table` has been moved from; lookup_ must
// therefore be declared before them in the class.
LookupSlots::LookupSlots(EntryRecord& window, LookupTable table)
    : window_(window),
      lookup_(std::move(table)),
      records_(window.Context().NewTable(lookup_.table)),
      listed_(window.Context().NewTable(lookup_.table)) {
  records_->Open();
  // Set before Open, so the lists open in name order; records_ is only searched and does without
  // it.
  listed_->SetIndexName(lookup_.name_index);
  listed_->Open();
  listed_source_.SetDataSet(listed_.get());
  // The handler holds `this`, so the window must clear its events before it destroys the slots, as
  // EntryWindow's destructor does.
  window_.HeaderSourceEvents().DataChange.Add([this](platform::TField* field) { ShowNumbers(field); });
}

// The slots' controls go with the window's children, after the slots.
LookupSlots::~LookupSlots() {
  // The controls live on for a while, so each callback holding `this` and each pointer to
  // listed_source_ is taken off them here.
  for (const Slot& slot : slots_) {
    slot.list->SetDataSource(nullptr);
    slot.list->SetListSource(nullptr);
    slot.button->OnClick = nullptr;
    slot.box->OnExit = nullptr;
    slot.box->OnKeyDown = nullptr;
  }
}

QWidget* LookupSlots::Add(QWidget* parent, const std::string& key_field, const std::string& box_name, SlotRules rules) {
  // "editCustomer" gives "cboCustomer" and "btnCustomer". A name shorter than four characters
  // makes substr throw.
  const std::string suffix = box_name.substr(4);  // after "edit"
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* box = new platform::Edit(row);
  box->setObjectName(QString::fromStdString(box_name));
  box->SetMaxLength(records_->FieldByName(lookup_.number_field).Size());
  auto* list = new platform::DBLookupComboBox(row);
  list->setObjectName(QString::fromStdString("cbo" + suffix));
  list->SetListSource(&listed_source_);
  list->SetKeyField(lookup_.key_field);
  list->SetListField(lookup_.list_fields);
  list->SetDropDownWidth(lookup_.drop_down_width);
  list->SetDataSource(&window_.HeaderSource());
  list->SetDataField(key_field);
  // No name the list can show is cut.
  const std::string shown_field = lookup_.list_fields.substr(0, lookup_.list_fields.find(';'));
  // Only the first list field counts: "Name;City" gives "Name", and without a ";" the whole text
  // is taken. The widths are read from records_, as a walk through listed_ would move the lists.
  if (!shown_field.empty()) list->setMinimumWidth(list->WidthToShow(WidestText(*records_, shown_field, *list)));
  auto* button = new platform::SpeedButton("...", row);
  button->setObjectName(QString::fromStdString("btn" + suffix));
  // The handlers capture the field's name and find the slot when they run, as a reference into
  // slots_ might not outlast the next Add.
  button->OnClick = [this, key_field] { OpenList(key_field); };
  layout->addWidget(box, 1);
  layout->addWidget(list, 2);
  layout->addWidget(button);
  slots_.push_back({key_field, box, list, button, std::move(rules), false});
  box->OnExit = [this, key_field] {
    // The refusal is shown here and does not travel on into the focus change that ran the handler.
    try {
      ExitBox(key_field);
    } catch (const std::exception& error) {
      platform::Application::Instance().HandleException(error);
    }
  };
  box->OnKeyDown = [this, key_field](platform::KeyEvent& key) {
    // Escape takes a number typed over back; over the record's own number it goes on to the
    // window, whose Cancel it presses.
    if (key.key != Qt::Key_Escape) return;
    // With 100 in the record and 205 typed, the first Escape puts 100 back and is used up; a
    // second finds both equal and passes on.
    const std::string number = NumberOf(window_.Header().FieldByName(key_field));
    if (Box(key_field).Text() == number) return;
    Box(key_field).SetText(number);
    key.handled = true;
  };
  window_.HeaderEvents().Validate(key_field).Add(
      [this, key_field](platform::TField& field) { Validate(Find(key_field), field); });
  // The header may already stand on its record when the slot is added, and then no DataChange
  // comes to fill the box.
  box->SetText(NumberOf(window_.Header().FieldByName(key_field)));
  return row;
}

void LookupSlots::OpenList(const std::string& key_field) {
  const platform::TField& key = window_.Header().FieldByName(key_field);
  // An empty key is passed as null rather than left out, so the list window gets the argument
  // either way.
  OpenWindow(window_.Context(), lookup_.list_form,
             {{lookup_.key_field, key.IsNull() ? platform::Variant::Null() : platform::Variant(key.AsInteger())}});
}

const LookupSlots::Slot& LookupSlots::Find(const std::string& key_field) const {
  for (const Slot& slot : slots_) {
    if (slot.key_field == key_field) return slot;
  }
  throw std::logic_error("No look-up slot " + key_field);
}

QWidget* LookupSlots::AddNamed(QWidget* parent, const std::string& key_field, const std::string& box_name) {
  QWidget* row = Add(parent, key_field, box_name);
  // The box is hidden, not left out, so the methods that reach it through its slot work unchanged.
  Box(key_field).setVisible(false);
  return row;
}

platform::Edit& LookupSlots::Box(const std::string& key_field) const { return *Find(key_field).box; }
platform::DBLookupComboBox& LookupSlots::List(const std::string& key_field) const { return *Find(key_field).list; }
platform::SpeedButton& LookupSlots::Button(const std::string& key_field) const { return *Find(key_field).button; }

void LookupSlots::ShowNumbers(platform::TField* changed) {
  const bool posted = window_.Posted();
  for (Slot& slot : slots_) {
    // A posted document's boxes are read-only; the module's own read-only boxes stay so.
    if (posted != slot.read_only_while_posted) {
      slot.box->SetReadOnlyLook(posted);
      slot.read_only_while_posted = posted;
    }
    // Null means that no single field is named, so every box is filled; otherwise the other boxes
    // keep what is typed in them.
    if (changed != nullptr && slot.key_field != changed->FieldName()) continue;
    slot.box->SetText(NumberOf(window_.Header().FieldByName(slot.key_field)));
  }
}

const std::string& LookupSlots::NumberWhat() const {
  return lookup_.number_what.empty() ? lookup_.what : lookup_.number_what;
}

// Reads the record records_ stands on, so the caller must have located it first: Validate does so
// through Exists, ExitBox by the number. A slot without a flag field, or a null flag, counts as
// not suspended.
bool LookupSlots::Suspended(const Slot& slot) {
  if (slot.rules.suspended_field.empty()) return false;
  const platform::TField& flag = records_->FieldByName(slot.rules.suspended_field);
  return !flag.IsNull() && flag.AsBoolean();
}

bool LookupSlots::Fixed(const Slot& slot) const {
  DetailLines* lines = window_.Detail();
  // The message doubles as the switch: an empty one leaves the key free to change however many
  // lines there are.
  return !slot.rules.fixed_while_lines.empty() && lines != nullptr && lines->LastLineNumber() > 0;
}

void LookupSlots::Validate(const Slot& slot, platform::TField& key) {
  if (Fixed(slot)) {
    slot.box->setFocus();
    throw std::runtime_error(slot.rules.fixed_while_lines);
  }
  // Clearing the key passes here; Require is the method that refuses an empty one.
  if (key.IsNull()) return;
  // Exists also leaves records_ on the record found, which the suspended check and its message
  // read.
  if (!Exists(key.AsInteger())) {
    throw std::runtime_error(lookup_.key_not_found.empty() ? lookup_.what + " not found" : lookup_.key_not_found);
  }
  if (Suspended(slot)) {
    const std::string name_field = lookup_.list_fields.substr(0, lookup_.list_fields.find(';'));
    throw std::runtime_error(lookup_.what + " '" + records_->FieldByName(lookup_.number_field).AsString() + ": " +
                             records_->FieldByName(name_field).AsString() + "' has been suspended");
  }
}

// Moves records_. A null key and a key with no record both give an empty text, so the box is then
// shown empty.
std::string LookupSlots::NumberOf(const platform::TField& key) {
  if (key.IsNull()) return {};
  if (!records_->Locate(lookup_.key_field, platform::Variant(key.AsInteger()), {})) return {};
  return records_->FieldByName(lookup_.number_field).AsString();
}

bool LookupSlots::Exists(int32_t id) {
  // Read anew, so a record deleted since the table was opened is not found.
  records_->Refresh();
  return records_->Locate(lookup_.key_field, platform::Variant(id), {});
}

void LookupSlots::ExitBox(const std::string& key_field) {
  const Slot& slot = Find(key_field);
  platform::TDataSet& header = window_.Header();
  platform::TField& key = header.FieldByName(key_field);
  const std::string text = slot.box->Text();
  // Leaving a box unchanged ends here, so tabbing through neither rereads the table nor puts the
  // header in edit.
  if (text == NumberOf(key)) return;
  if (Fixed(slot)) {
    slot.box->setFocus();
    throw std::runtime_error(slot.rules.fixed_while_lines);
  }
  if (text.empty()) {
    if (header.State() != platform::dsInsert) header.Edit();
    key.Clear();
    return;
  }
  // Read anew first, so a number added since, for instance in the window the button opens, is
  // found.
  records_->Refresh();
  if (!records_->Locate(lookup_.number_field, platform::Variant(text), {})) {
    slot.box->setFocus();
    throw std::runtime_error(NumberWhat() + " '" + text + "' not found");
  }
  if (Suspended(slot)) {
    slot.box->setFocus();
    throw std::runtime_error(NumberWhat() + " '" + text + "' has been suspended");
  }
  // Copied before the header is touched: Edit and the assignment can raise DataChange, and
  // ShowNumbers then moves records_ to another record.
  const int32_t id = records_->FieldByName(lookup_.key_field).AsInteger();
  if (header.State() != platform::dsInsert) header.Edit();
  key.SetAsInteger(id);
}

void LookupSlots::Require(const std::string& key_field, const std::string& message) {
  const platform::TField& key = window_.Header().FieldByName(key_field);
  // A key of 0 counts as missing here, as null does.
  if (key.IsNull() || key.AsInteger() == 0) {
    FocusShown(Find(key_field).box);
    throw std::runtime_error(message);
  }
}

void LookupSlots::CheckStillExists(const std::string& key_field, bool required) {
  const platform::TField& key = window_.Header().FieldByName(key_field);
  // An empty key passes only when it is optional; a required one gets the same message as a
  // deleted record.
  if (key.IsNull() && !required) return;
  if (key.IsNull() || !Exists(key.AsInteger())) {
    FocusShown(Find(key_field).box);
    throw std::runtime_error(lookup_.what + " no longer exists");
  }
}

}  // namespace kestal
