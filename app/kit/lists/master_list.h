// MasterList: the list of a master table (a customer, a vendor, an item, a salesman, an account, a
// code such as a customer type or a carrier), whose New and Edit open the master's entry window.
//
// What holds for every master list: it stands on the record by its key field; it first shows
// twelve rows; Delete asks "Delete '<name>'?" about the current record, and a refusal names the
// record the same way ("Unable to delete '<name>'...").
//
// A module says its form and title, its table (MasterTable), the entry window's form, its sort
// orders and columns, the field that names a record (NameRecordsBy), and what refuses a delete:
// the rows of other tables that still name the record (RefuseWhileNamed), or checks of its own
// (an override of CheckDelete). A record named otherwise than by one field ("<number>: <name>")
// overrides CurrentName instead. MasterList<Entry> keeps the entry window New, Edit or Copy made
// last, for the callers that go on with it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/core/record_references.h"
#include "app/kit/lists/list_window.h"

namespace kestal {

// The master table a list shows: the table and how its fields show, the key that finds a record
// again (an integer the entry window draws) and the index the list opens in.
struct MasterTable {
  std::string_view name;
  const FieldList* fields = nullptr;
  std::string key_field;
  std::string_view index;
};

class MasterListWindow : public ListWindow {
  Q_OBJECT

 public:
  // The list `form_name` titled `title` over `table`, whose New and Edit open the entry window
  // `entry_form`; `sort_orders` are its "&Sort by" choices (none: the table's index alone).
  MasterListWindow(ApplicationContext& context, std::string_view form_name, std::string title, const MasterTable& table,
                   std::string entry_form, std::vector<SortOrder> sort_orders = {});

 protected:
  // The current record's name in the delete question and its refusal: its field `name_field`
  // (NameRecordsBy), or what an override says.
  virtual std::string CurrentName() const;
  void NameRecordsBy(std::string name_field) { name_field_ = std::move(name_field); }
  // The current record's key.
  platform::Variant CurrentKey() const;
  // A delete is refused while a row of `references` names the record, the first one found
  // giving the reason.
  void RefuseWhileNamed(std::vector<RecordReference> references) { references_ = std::move(references); }

  std::string DeleteQuestion() override;
  void CheckDelete() override;

 private:
  std::string key_field_;
  std::string name_field_;
  std::vector<RecordReference> references_;
};

template <class Entry>
class MasterList : public MasterListWindow {
 public:
  using MasterListWindow::MasterListWindow;

  // The entry window New, Edit or Copy made last.
  Entry* LastEntry() const { return last_entry_; }

  // Copy: a new entry window with the current record's fields (Entry::CopyFrom says which, and
  // what a copy gets of its own), shown; the list shows the copy once it is saved.
  void Copy() {
    if (!Table().Active() || Table().IsEmpty()) return;
    Entry& entry = dynamic_cast<Entry&>(MakeEntryWindow());
    entry.OnSaved.Add([this](const platform::Variant& key) { ShowRecord(key); });
    entry.CopyFrom(Table());
    entry.Show();
  }

 protected:
  EntryWindow& MakeEntryWindow() override {
    last_entry_ = &dynamic_cast<Entry&>(ListWindow::MakeEntryWindow());
    return *last_entry_;
  }

 private:
  Entry* last_entry_ = nullptr;
};

}  // namespace kestal
