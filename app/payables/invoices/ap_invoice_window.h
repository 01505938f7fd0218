// The AP invoice window ("frmAPInvoice", "AP Invoice"): enters and changes a vendor's invoice with
// its distribution over ledger accounts, and shows posted ones read-only. A document window of
// the kit (app/kit/document_window.h): the invoice list, the ledger's history and drill-downs make
// it through the window registry, the list copies through DocumentCopyTarget (the copy takes the
// vendor, and so its defaults, then the description, amount, discount percentage and lines; the
// invoice number stays to be typed).
//
// What must stay true:
//   - A saved unposted invoice has at least one line, and its lines add up to its amount exactly:
//     the GL total is the sum of the stored line amounts in 1/10,000 units, counted again from the
//     stored lines after every line change, never accumulated in floating point.
//   - Lines are stored as they are typed (the kit's detail lines), under a key that neither an
//     invoice nor a line has yet; Cancel puts back the lines as they were before the first change,
//     so a new or copied invoice that is cancelled leaves no line behind.
//   - A vendor's invoice number is its own: a second invoice with the same vendor and number is
//     refused ("Invoice no. already exists for this vendor").
//   - A posted invoice cannot be changed: its header refuses edit mode with the posted message,
//     and every line change goes through the header first.
//
// The save checks, in order: a vendor ("Field 'Vendor' must have a value"); the ledger period;
// lines ("GL Amounts have not been entered"); the lines adding up ("GL total is 60.00\r40.00 has
// yet to be allocated"); the vendor still there ("Vendor no longer exists"); the invoice number,
// the dates and the amount present; the vendor's invoice number unused.
#pragma once

#include "app/kit/documents/document_window.h"
#include "app/kit/entry/lookup_slots.h"
#include "app/kit/registry/window_opener.h"
#include "app/ledger/accounts/account_lines_window.h"
#include "platform/locale/number_text.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"

namespace kestal {

inline constexpr char kAPInvoicePostedMessage[] =
    "Posted invoices cannot be changed...\r\rTo undo an invoice after posting, you must \"reverse\" it (enter it "
    "again with the opposite amount). You can then remove the invoice and credit if desired by entering a \"dummy\" "
    "cheque for zero amount.";

class APInvoiceWindow : public AccountLinesWindow {
  Q_OBJECT

 public:
  explicit APInvoiceWindow(ApplicationContext& context);

  // The sum of the stored lines' amounts.
  platform::Currency GLTotal() const { return gl_total_; }
  LookupSlots& Vendors() const { return vendors_; }

  platform::Label* txtTerms = nullptr;
  platform::DBEdit* editInvoiceNo = nullptr;
  platform::DBEdit* editPurchaseOrderNo = nullptr;
  platform::DBEdit* editDescription = nullptr;
  platform::DBEdit* editInvoiceAmount = nullptr;
  platform::DBEdit* editPaidAmount = nullptr;
  platform::DBEdit* editDueDate = nullptr;
  platform::DBEdit* editDiscPC = nullptr;
  platform::DBEdit* editOwing = nullptr;
  platform::DBEdit* editDiscountDate = nullptr;
  platform::DBEdit* editDiscountAmount = nullptr;

 private:
  void LayOutHeader();
  void VendorChanged();
  void InvoiceDateChanged();
  void InvoiceAmountChanged();
  void RecomputeDiscount();
  void CheckLinesAndVendor();
  void CheckInvoiceNumber();
  void RecountTotal();
  void ShowVendor();

  LookupSlots& vendors_;
  platform::Currency gl_total_ = 0;
};

// Registers the invoice window under "frmAPInvoice": each make gives a new window.
void RegisterAPInvoiceWindow(WindowRegistry& windows);

}  // namespace kestal
