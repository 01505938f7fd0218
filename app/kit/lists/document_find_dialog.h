// DocumentFindDialog: the find dialog of a list of documents, which finds a document by its master
// (a vendor, a customer: a number box and its name list, number_name_box.h) and by its number.
//
// OK closes a dropped-down name list and, when the number box holds a number no master is chosen
// for, runs the box's leaving check ("Vendor no. '<text>' not found"). Then it locates, exactly,
// in the list's rows as they are filtered and ordered:
//   master and number   both ("VendorID;InvoiceNo"); not found: the number focused and selected,
//                       "<Document> '<number>' not found for '<name>'";
//   number only         the number; not found: the same focus, "<Document> '<number>' not found";
//   master only         the master's first document; not found: the master's number focused and
//                       selected, "No <documents> found for '<name>'";
//   nothing             no search.
// Found (or with nothing to find) the dialog closes, the list on the document found. Closing in
// any way clears the master and the number and focuses the master's number box.
#pragma once

#include <string>

#include "app/kit/controls/number_name_box.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/lists/data_list_window.h"
#include "app/kit/lists/find_dialog.h"
#include "platform/ui/controls.h"

namespace kestal {

// How the messages name the documents.
struct DocumentWords {
  std::string document;   // "Invoice"
  std::string documents;  // "invoices"
};

// What a list's document find says. The master is a record of `master`, whose key field is the
// list's field of that name; a typed number no master has is refused as the look-up words it
// ("Vendor no. '<text>' not found"). The document's number is located in the list's
// `number_field`.
struct DocumentFindSetup {
  std::string form_name = {};  // "frmAPInvoicesFind" (a document list names it after itself)
  std::string caption;         // "Find Invoice"
  LookupTable master;          // the vendors
  std::string number_field;    // "InvoiceNo"
  DocumentWords words;
  std::string master_label = {};  // empty: the master's word, "Vendor:"
  std::string number_label = {};  // empty: the document's number, "Invoice no.:"
};

class DocumentFindDialog : public FindDialog {
  Q_OBJECT

 public:
  DocumentFindDialog(DataListWindow& list, DocumentFindSetup setup);

  NumberNameBox& Master() const { return *master_; }
  platform::Edit& Number() const { return Input(0); }

  void FindTyped() override;

 private:
  bool Locate(const std::string& fields, const platform::Variant& values);

  std::string master_field_;
  std::string number_field_;
  DocumentWords words_;
  NumberNameBox* master_ = nullptr;
};

}  // namespace kestal
