// ChequeListWindow: a list of cheques, the vendors' (payables) or the customers' (receivables
// payments), on the document list (document_list_window.h).
//
// Beside a document list's commands it offers "&Reconciled", which flips the current cheque's
// flag, posted or not, and saves it (the mark follows the current cheque whenever a menu holding
// it shows), and the view "&Outstanding" (Ctrl+O: the cheques not reconciled). Its filter chooses
// a party, a currency and "Posted" ("Yes", "No", "All"): cheques keep no currency, so the currency
// is a test of each row (its party's currency; a cheque without a party has none and is left
// out; a row whose party cannot be read passes) beside the filter text, which the report applies
// too. A delete refuses a posted cheque.
//
// A module says its columns, sorts, find and report through the list window, what a document
// list says (DocumentListSetup), and its filter's parties and currencies through ChequeListSetup.
#pragma once

#include <string>
#include <string_view>

#include "app/kit/core/field_formats.h"
#include "app/kit/lists/document_list_window.h"
#include "platform/ui/menus.h"

namespace kestal {

// What a cheque list says of its filter.
struct ChequeListSetup {
  std::string filter_caption;   // "AP Cheques Filter"
  LookupTable parties;          // the vendors: their table keeps a party's currency
  LookupTable currencies;       // keyed by "CurrencyID"
  bool currency_first = false;  // the dialog shows the currency above the party
};

class ChequeListWindow : public DocumentListWindow {
  Q_OBJECT

 public:
  ChequeListWindow(ApplicationContext& context, std::string_view form_name, std::string title,
                   std::string_view table_name, const FieldList* fields, std::string_view index_name,
                   DocumentListSetup documents, ChequeListSetup setup);

  // "&Reconciled": the current cheque's flag inverted and saved.
  void ToggleReconciled();

  platform::MenuItem* mnuOutstanding = nullptr;
  platform::MenuItem* mnuReconciled = nullptr;

 private:
  void ShowReconciled();

  ChequeListSetup setup_;
};

}  // namespace kestal
