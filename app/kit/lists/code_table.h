// CodeTable: a master that is only a name (a customer type, a carrier), entered in a window of
// one field and listed by name, as one description of both windows.
//
// Besides what every master keeps (master_window.h, master_list.h): the name must have a value
// ("Field '<label>' must have a value"); the list shows the names alone, in the name's index,
// and offers no Find; a code some row of another table still names cannot be deleted; the
// list's report reads its own query, whatever the list shows.
//
// A module describes its table once (a function answering its CodeTable) and names the pair
// through it: `using CarrierWindow = CodeWindowOf<Carriers>;` and `using CarriersList =
// CodeListOf<Carriers>;`, registered by RegisterCodeTable.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/record_references.h"
#include "app/kit/entry/master_window.h"
#include "app/kit/lists/master_list.h"
#include "app/kit/registry/window_registry.h"
#include "app/kit/reports/report_design.h"
#include "platform/ui/db_controls.h"

namespace kestal {

struct CodeTable {
  std::string_view list_form;
  std::string_view entry_form;
  std::string title;         // the list's ("Customer Types")
  std::string_view caption;  // the window's ("Customer Type")
  std::string_view table_name;
  const FieldList* fields = nullptr;
  std::string key_field;    // drawn as the largest + 1 when a new code is saved
  std::string key_message;  // a key clash that keeps failing ("Carrier already exists")
  std::string name_field;
  std::string name_index;                   // the list's order
  std::string name_label;                   // in "Field '<label>' must have a value"
  std::string name_box;                     // the name's edit, by object name
  int window_width = 0;                     // at 96 dpi: wide enough for a whole name
  platform::GridColumn column;              // the name's column in the list
  std::vector<RecordReference> references;  // the rows that keep a code from being deleted
  std::function<ReportDesign()> report;
};

class CodeWindow : public MasterWindow {
  Q_OBJECT

 public:
  CodeWindow(ApplicationContext& context, const CodeTable& codes);

  platform::DBEdit* name = nullptr;
};

// The master list's description of a code table's list.
MasterTable CodeListTable(const CodeTable& codes);

template <const CodeTable& (*Codes)()>
class CodeWindowOf : public CodeWindow {
 public:
  explicit CodeWindowOf(ApplicationContext& context) : CodeWindow(context, Codes()) {}
};

template <const CodeTable& (*Codes)()>
class CodeListOf : public MasterList<CodeWindowOf<Codes>> {
 public:
  explicit CodeListOf(ApplicationContext& context) : MasterList<CodeWindowOf<Codes>>(context, CodeListTable(Codes())) {
    this->HideFind();
    this->RefuseWhileNamed(Codes().references);
    this->SetReport(Codes().report);
  }

 protected:
  void PrintDesign(ReportDesign design) override { PrintReport(this->Context(), std::move(design)); }
};

// Registers the list and the window under their form names.
template <const CodeTable& (*Codes)()>
void RegisterCodeTable(WindowRegistry& windows) {
  windows.AddList<CodeListOf<Codes>>(std::string(Codes().list_form));
  windows.AddEntry<CodeWindowOf<Codes>>(std::string(Codes().entry_form));
}

}  // namespace kestal
