// LookupSlots: key fields of an entry window's header that name a record of another table (an
// account, a vendor, an item), each typed as that record's number.
//
// Each slot is a key field with, on one row, a box showing the number of the record the key
// names, a look-up list that chooses the record by name (Delete empties it), and a button that
// opens the other table's list window by its form name (through the context, with its access
// check) standing on the slot's record, or on the first one when the slot names none.
//
// Leaving a box whose text differs from the record's number sets the key: an empty text clears
// it, a number found sets its record, any other raises "<what> '<text>' not found" with the box
// focused ("<number_what> '<text>' not found" where the table names a number word: "Vendor no.").
// Escape in a box puts a number typed over back (holding the record's number, the box lets
// Escape go on to the window, which closes as Cancel closes it). Setting a key to a record that does not exist raises
// "<what> not found", or the table's own `key_not_found` words (a null passes). The other table
// is read anew for each check, so a record deleted meanwhile is seen. Every box follows its key
// when the record changes, and is read-only while the document is posted.
//
// A slot may follow rules of its own (SlotRules), checked before the rest:
//   fixed while lines  while the document has stored lines its key is not changed: leaving the box
//                      with another number, choosing another record in the list, or Delete in it
//                      raise the module's message ("Vendor cannot be changed unless invoices are
//                      removed first"), the box focused;
//   suspended          a record whose flag of that name is true is refused: typed in the box,
//                      "<number_what> '<text>' has been suspended" (the box focused); set
//                      otherwise, "<what> '<number>: <name>' has been suspended", the name being
//                      the first of the list's fields.
// A master reference of a document (the vendor of an invoice) is such a slot; the module adds its
// field as required ("Field 'Vendor' must have a value", the box focused) and checks at the save
// that the record still exists (CheckStillExists).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/core/field_formats.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/data_source.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_lookup_combo.h"

namespace kestal {

class EntryRecord;

// A slot's own rules (see the file comment); none by default.
struct SlotRules {
  std::string fixed_while_lines = {};  // the refusal while the document has lines; empty: none
  std::string suspended_field = {};    // "Suspended"; empty: no test
};

class LookupSlots {
 public:
  LookupSlots(EntryRecord& window, LookupTable table);
  ~LookupSlots();
  LookupSlots(const LookupSlots&) = delete;
  LookupSlots& operator=(const LookupSlots&) = delete;

  // Adds a slot over `key_field`: its box, look-up list and button on one row (made on
  // `parent`), named after the box "editX" as "cboX" and "btnX".
  QWidget* Add(QWidget* parent, const std::string& key_field, const std::string& box_name, SlotRules rules = {});
  // The same for a record chosen by its name in the list (a warehouse, a carrier): the box, which
  // would only repeat the name, is hidden.
  QWidget* AddNamed(QWidget* parent, const std::string& key_field, const std::string& box_name);
  platform::Edit& Box(const std::string& key_field) const;
  platform::DBLookupComboBox& List(const std::string& key_field) const;
  platform::SpeedButton& Button(const std::string& key_field) const;
  // The button: the other table's list shown on the slot's record.
  void OpenList(const std::string& key_field);

  // What leaving the box does (see the file comment).
  void ExitBox(const std::string& key_field);
  // A key of 0 or null focuses the box (its tab page shown) and raises `message`.
  void Require(const std::string& key_field, const std::string& message);
  // A key that names no record (a null passes unless `required`) focuses the box (its tab page
  // shown) and raises "<what> no longer exists".
  void CheckStillExists(const std::string& key_field, bool required);

 private:
  struct Slot {
    std::string key_field;
    platform::Edit* box;
    platform::DBLookupComboBox* list;
    platform::SpeedButton* button;
    SlotRules rules;
    bool read_only_while_posted;
  };
  const Slot& Find(const std::string& key_field) const;
  std::string NumberOf(const platform::TField& key);
  bool Exists(int32_t id);
  // The record of `id` (read afresh) is suspended by the slot's rule.
  bool Suspended(const Slot& slot);
  // The slot is fixed now: its rule names a refusal and the document has lines.
  bool Fixed(const Slot& slot) const;
  void Validate(const Slot& slot, platform::TField& key);
  void ShowNumbers(platform::TField* changed);
  // The word before a typed number in a refusal.
  const std::string& NumberWhat() const;

  EntryRecord& window_;
  LookupTable lookup_;
  std::unique_ptr<cairn::TCairnTable> records_;
  // The look-up lists read their own copy, so their reading never moves the checks'.
  std::unique_ptr<cairn::TCairnTable> listed_;
  platform::TDataSource listed_source_;
  std::vector<Slot> slots_;
};

}  // namespace kestal
