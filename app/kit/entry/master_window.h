// MasterWindow: the entry window of a master record (a code such as a customer type, a carrier or
// a warehouse, a salesman, an account, a currency, a bank), its fields on pages with OK and Cancel
// at the foot.
//
// What holds for every master: a new record's key is drawn as the largest + 1 when it is saved,
// and drawn again when another copy saved that key meanwhile (the key's message is shown only
// when that keeps failing), unless the module draws it from a control record when the record
// starts (a customer, an item: a key another record holds is then refused with the message); the
// caption is the record's name, "New <caption>" while a new record
// has none, kept current as the record and its state change; the window opens on its first page,
// its first field focused.
//
// A module says its table and name field, its pages (AddFormPage) and fields (AddName for the
// name's edit), its required fields and checks, then Finish with its key. What else the record's state shows (a greyed
// choice, link buttons) goes in an override of ShowRecordState, which calls this one first.
#pragma once

#include <QFormLayout>
#include <string>
#include <string_view>

#include "app/kit/entry/entry_window.h"
#include "platform/ui/range_controls.h"

namespace kestal {

class MasterWindow : public EntryWindow {
  Q_OBJECT

 public:
  // Where a new record's key comes from (see the file comment).
  enum class NewKey { kDrawnOnSave, kFromControlRecord };

  // The master table `table_name` presented by `fields`; the record is named by `name_field`
  // (RecordName).
  MasterWindow(ApplicationContext& context, std::string_view form_name, std::string_view caption,
               std::string_view table_name, const FieldList* fields, std::string name_field);

  platform::PageControl* pages = nullptr;
  // The edit of the record's name field (RecordName), when the window has one.
  platform::DBEdit* name = nullptr;

 protected:
  // A page of the window under `caption`, laid out as a form.
  QFormLayout* AddFormPage(std::string_view caption);
  // The name field's edit (`name`) under "Name:" in `form`, a value required of it under `label`
  // ("Field '<label>' must have a value").
  void AddName(QFormLayout* form, std::string label);
  // Lays out the pages with OK and Cancel at the foot, at `width` (at 96 dpi; 0: as laid out)
  // and the height the fields take; draws the key `key_field` on save, a clash that keeps
  // failing refused with `key_message` at `first`, the control focused when the window opens.
  void Finish(std::string key_field, QWidget* first, std::string key_message, int width = 0,
              NewKey new_key = NewKey::kDrawnOnSave);
  // The record's name as the caption shows it: its name field by default.
  virtual std::string RecordName() const;
  virtual void ShowRecordState();

 private:
  std::string new_caption_;
  std::string name_field_;
};

}  // namespace kestal
