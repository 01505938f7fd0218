// DocumentListWindow: a list of documents with lines (vouchers, invoices, payments, cheques,
// receipts, adjustments, shipments, orders), on the list window (list_window.h).
//
// The list stands on its documents by their key and opens them in the module's entry window (New,
// Edit and, where offered, "&Copy": the current document copied into a new window). A delete asks
// "Delete <document> '<no.>'?" and removes the document with its lines in one transaction; it
// refuses a posted document, read again under its record lock ("Unable to delete <document>
// '<no.>'...\rIt has already been posted"). A module with refusals of its own says them in
// CheckDelete through DeleteRefusal, and calls this list's check where the posted one applies.
// A list of postable documents offers "&Post..." and, on closing, the module's posting
// (ListWindow::UsePosting), followed by the posting it names next (the ledger's, after a module's
// own). A list whose documents name a party offers the party's window (AddPartyCommand) and, in
// the pop-up menu, "Phone" and "E-Mail" of that party (AddPartyPhoneAndMail); the list owns
// those items for every module that offers them.
//
// "&Copy" and "&Post..." are the list's first records commands; the module adds its own commands,
// view marks, follower, phone and mail after them, in the order its menus show them. Its find
// dialog is a document find (UseDocumentFind) or one of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/kit/core/application_context.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/record_references.h"
#include "app/kit/lists/document_find_dialog.h"
#include "app/kit/lists/drill_down.h"
#include "app/kit/lists/list_window.h"
#include "platform/ui/menus.h"

namespace kestal {

// The posting a list of postable documents offers.
struct DocumentPosting {
  std::string form;          // the module's posting dialog: "frmInvReceiptsPost"
  std::string then = {};     // the posting offered after it: "frmJVsPost" (empty: none)
  bool on_tool_bar = false;  // the tool bar and the pop-up menu repeat "&Post..."
};

// How the delete's question and refusals name a document.
struct DocumentName {
  std::string word;          // "receipt"
  std::string number_field;  // "ReceiptNo": the document's number
};

// What a document list says beyond its columns, sorts, filter, find and report.
struct DocumentListSetup {
  DependentRows lines;     // {"IRecDet", "ReceiptID"}: deleted with their document, whose key they hold
  std::string entry_form;  // "frmInvReceipt"
  DocumentName name;       // {"receipt", "ReceiptNo"}
  int visible_rows = 12;
  bool copy = false;          // "&Copy" offered (with the tool bar and the pop-up menu)
  DocumentPosting posting{};  // no form: the documents are not posted from the list
};

// The command that opens the current document's party in its window.
struct PartyCommand {
  std::string caption;          // "&Vendor"
  std::string form;             // "frmVendor"
  SourceAccess access;          // the party's access check
  std::string key_field;        // "VendorID": the document's party
  std::string name_field = {};  // "VendorName": the party's name, as the dialer is given it
};

class DocumentListWindow : public ListWindow {
  Q_OBJECT

 public:
  // The list of `table_name` (see ListWindow), with what `setup` says.
  DocumentListWindow(ApplicationContext& context, std::string_view form_name, std::string title,
                     std::string_view table_name, const FieldList* fields, std::string_view index_name,
                     DocumentListSetup setup);

  // "&Copy": a new document copied from the current one, in the entry window.
  virtual void Copy();
  // The party command: the current document's party in its window.
  void OpenParty();
  // Opened with the argument "OrderID", a list of documents taken from orders shows that order's
  // documents (TakenFromOrders); other arguments as ListWindow takes them.
  void TakeArguments(const WindowArguments& arguments) override;
  // The find dialog by master and number (document_find_dialog.h), made on first use and named
  // after the list: "<list's form name>Find".
  void UseDocumentFind(DocumentFindSetup find);

  // The party command and the party's phone and mail (nullptr while the list offers none).
  platform::MenuItem* mnuParty = nullptr;
  PhoneAndMail mnuPhoneAndMail{};

 protected:
  // Documents taken from orders (receipts from purchase orders, shipments from sales orders): the
  // list opened with the argument "OrderID" shows that order's documents, by its key (two orders
  // may share a number), and once a document is deleted `recount` counts its order's claim again.
  void TakenFromOrders(std::function<void(int32_t order_id)> recount);
  // The party command (mnuParty), placed as a view command the pop-up menu repeats.
  void AddPartyCommand(PartyCommand party);
  // "Phone" and "E-Mail" of the party command's party (mnuPhoneAndMail), by its name field and
  // the documents' "Phone" and "EMail"; placed in the pop-up menu where the module's order puts
  // them.
  void AddPartyPhoneAndMail();
  // The current document's number, as the delete names it.
  std::string NumberText() const;
  std::string DeleteQuestion() override;
  // The posted refusal (and the order of a document taken from one, recounted after the delete).
  void CheckDelete() override;
  // "Unable to delete <document> '<no.>'...\r<reason>" of the current document.
  std::string DeleteRefusal(std::string_view reason) const;

 private:
  std::string form_name_;  // as registered (the window's own name may carry a suffix)
  DocumentListSetup setup_;
  PartyCommand party_;
  std::function<void(int32_t order_id)> recount_order_;
  int32_t deleted_order_ = 0;
};

}  // namespace kestal
