// CallerFindDialog: the find dialog several lists share (one record kind found in a master list,
// a totals list and a count window alike).
//
// Made once and kept; each list that shows it says first who asks (its form name) and how it
// locates a record by the chosen key (SetCaller, which DataListWindow::UseCallerFind does before
// every showing). The record is chosen with a number box and its name list (number_name_box.h).
// OK closes a dropped-down list and runs the box's leaving check; with a record chosen it asks
// the caller to locate its key: when the caller has no row for it, "'" + the name shown + "'"
// + " not found" is raised and the dialog stays open; found, the dialog closes. With nothing
// chosen OK just closes. Closing (OK or Cancel) clears both boxes and focuses the number box, so
// every showing starts empty.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/kit/controls/number_name_box.h"
#include "app/kit/core/application_context.h"
#include "app/kit/core/field_formats.h"
#include "platform/dataset/variant.h"
#include "platform/ui/form.h"

namespace kestal {

// Moves the caller to its first row for the key; false when it has none.
using LocateKey = std::function<bool(const platform::Variant& key)>;

class CallerFindDialog : public platform::Form {
  Q_OBJECT

 public:
  // The records of `table`, chosen by number (`label` before the boxes); `not_found` words a
  // typed number no record has.
  CallerFindDialog(ApplicationContext& context, std::string_view form_name, std::string_view caption,
                   std::string_view label, LookupTable table, NotFoundMessage not_found);

  // Who asks, and how it locates a key: told before every showing.
  void SetCaller(std::string caller_name, LocateKey locate);
  const std::string& CallerName() const { return caller_name_; }
  NumberNameBox& Box() const { return *box_; }

  // The OK button's work (see the file comment).
  void FindChosen();

 private:
  std::string caller_name_;
  LocateKey locate_;
  NumberNameBox* box_ = nullptr;
};

}  // namespace kestal
