// The receipts list ("Inventory Receipts", form "frmInvReceipts"), its filter ("Inventory
// Receipts Filter"), its find dialog ("Find Receipt") and its report ("Inventory Receipts").
//
// The list shows every receipt, newest first (by date, then number), or by receipt number or
// order number. New and Edit open the receipt window by its form name "frmInvReceipt". Delete
// asks "Delete receipt '<no.>'?", then, in one transaction under the receipt's record lock, reads
// it afresh, refuses a posted one ("Unable to delete receipt '<no.>'...\rIt has already been
// posted") and deletes its lines and the receipt; then the order's claim is counted again
// (receipt_records.h; a failure there is shown). "&Post..." and closing the list while unposted
// receipts exist open the posting dialog (kReceiptPosting). Vendor opens payables' vendor window on the receipt's
// vendor (disabled while payables registers none); Phone and E-Mail hand the vendor's phone and
// mail address, checked, to the dialer and the mail program (enabled while the vendor has one).
//
// The filter: a vendor, a warehouse and an order number, as "(VendorID = 12) AND (WarehouseID =
// 3) AND (PurchaseOrderNo = 'P-1')". Opened with the argument "OrderID" (payables' order list
// asks so for its order) the list shows that order's receipts, by key: two orders may share a
// number. The report prints the list's rows as filtered, always newest first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/kit/core/dataset_events.h"
#include "app/kit/documents/posting_dialog.h"
#include "app/kit/lists/document_list_window.h"
#include "app/kit/lists/find_dialog.h"
#include "app/kit/lists/list_window.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_design.h"
#include "platform/ui/menus.h"

namespace kestal {

// The receipt posting ("Post Inventory Receipts", form "frmInvReceiptsPost") over the receipt
// poster (receipt_poster.h): it refuses while the receipt window ("frmInvReceipt") is open in
// this copy, locks `IReceipt` ("Receipts"), `IBalance` ("Item Balance") and `Item` ("Item"), in
// that order, each behind its Retry/Cancel prompt, and posts the counted receipts one transaction
// each in `ReceiptID` order; a receipt another copy posted since the count is skipped, and one
// that is refused or fails stays unposted, each named with its reason in the closing message.
inline const PostingSetup kReceiptPosting =
    PostingOf({.entry_form = "frmInvReceipt", .entry_caption = "Inventory Receipt", .documents_word = "receipt(s)"});

class ReceiptsList : public DocumentListWindow {
  Q_OBJECT

 public:
  explicit ReceiptsList(ApplicationContext& context);

  void OpenVendor();
  void PhoneVendor();
  void MailVendor();
  void RefreshOnOpen() override { Refresh(); }

  platform::MenuItem* mnuVendor = nullptr;
  platform::MenuItem* mnuPhone = nullptr;
  platform::MenuItem* mnuEMail = nullptr;

 protected:
  void PrintDesign(ReportDesign design) override;

 private:
  std::string VendorText(const char* field) const;
  void EnableVendorItems();

  std::unique_ptr<DataSourceEvents> source_events_;
};

// "Find Receipt": a receipt number, found exactly as typed.
class ReceiptsFindDialog : public FindDialog {
  Q_OBJECT

 public:
  explicit ReceiptsFindDialog(ListWindow& list);
};

// The list's report: its rows as the list shows them, newest first.
ReportDesign ReceiptsReport();

// Registers the receipt window, the list and the posting dialog.
void RegisterReceiptWindows(WindowRegistry& windows);

}  // namespace kestal
