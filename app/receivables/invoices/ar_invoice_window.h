// The AR invoice window ("frmARInvoice", "AR Invoice"): enters and changes a customer's invoice
// with its item lines and taxes, and shows posted ones and those of shipments read-only. A
// document window of the kit (app/kit/document_window.h).
//
// What must stay true:
//   - The invoice's amount, its three taxable buckets and both taxes are what its stored lines
//     count (invoice_taxes.h), counted again from the lines after every line change and whenever
//     the customer (and so the taxes) changes, never kept as increments; the taxes label shows
//     them on every record shown. An invoice without lines amounts to 0 once its customer is
//     chosen; deleting its last line leaves it no amount. A line whose codes would need a fourth bucket is refused
//     before it is stored ("Too many taxes...").
//   - Prices are in the invoice's currency: a line needs the customer first, the item's price is
//     converted at the currency's rate when the item is chosen, and the customer cannot change to
//     one of another currency while lines exist.
//   - A printed invoice whose lines, customer, amount or taxes change is no longer printed, so the
//     next print run gives the customer the copy that will be posted.
//   - Invoice numbers are unique: the draw steps past numbers invoices hold, and a typed number
//     another invoice holds is refused ("Invoice no. already exists").
//   - A posted invoice, or one a shipment made, cannot be changed.
//
// Keys: Enter in the lines goes from the price straight to the override description (the counted
// amount is passed), and from the amount or the override description to the next line; Shift+Tab
// out of the lines goes back to the warehouse.
//
// The save checks, in order: a customer; the ledger period; lines ("Items have not been
// entered"); the customer still there ("Customer no longer exists"); the warehouse still there
// ("Warehouse no longer exists"); the number unused.
#pragma once

#include "app/kit/controls/lookup_source.h"
#include "app/kit/core/form_names.h"
#include "app/kit/documents/document_window.h"
#include "app/kit/entry/lookup_slots.h"
#include "app/kit/registry/window_opener.h"
#include "app/receivables/invoice_taxes.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"

namespace kestal {

inline constexpr char kARInvoicePostedMessage[] =
    "Posted invoices cannot be changed...\r\rTo undo an invoice after posting, you must \"reverse\" it (enter it "
    "again with the opposite amount). You can then remove the invoice and credit if desired by entering a \"dummy\" "
    "payment for zero amount.";
inline constexpr char kShipmentInvoiceFixed[] = "Invoices created by sales order shipments cannot be changed";
inline constexpr char kCustomerOfAnotherCurrency[] =
    "The invoice's lines are priced in its currency: choose a customer of the same currency, or delete the lines "
    "first";

class ARInvoiceWindow : public DocumentWindow {
  Q_OBJECT

 public:
  explicit ARInvoiceWindow(ApplicationContext& context);

  // What the stored lines count to, as last counted.
  const SaleTotals& Totals() const { return totals_; }
  LookupSlots& Customers() const { return customers_; }

  platform::Label* txtShipToAddress = nullptr;
  platform::Label* txtTerms = nullptr;
  platform::Label* txtCurrencyName = nullptr;
  platform::Label* lblTaxes = nullptr;
  platform::DBEdit* editInvoiceNo = nullptr;
  platform::DBEdit* editPurchaseOrderNo = nullptr;
  platform::DBEdit* editDescription = nullptr;
  platform::DBEdit* editInvoiceAmount = nullptr;
  platform::DBEdit* editPaidAmount = nullptr;
  platform::DBEdit* editOwing = nullptr;
  platform::DBCheckBox* chkPrinted = nullptr;
  platform::DBLookupComboBox* cboWarehouse = nullptr;

  static constexpr int kItemColumn = 1;
  static constexpr int kDescriptionColumn = 2;
  static constexpr int kPriceColumn = 3;
  static constexpr int kAmountColumn = 4;
  static constexpr int kOverrideColumn = 5;

 private:
  void LayOutHeader();
  void EnterAlongLine(platform::KeyEvent& key);
  void NewInvoice();
  void CustomerChanged();
  // The customer `customer_id` names (located in the read table), or null when it names none.
  cairn::TCairnTable* Customer(const platform::TField& customer_id);
  void CheckCustomerCurrency(platform::TField& customer_id);
  void ItemChanged(platform::TField& item);
  void ValidateItem(platform::TField& item);
  void CheckLine();
  void CopiedLine(cairn::TCairnTable& line, cairn::TCairnTable& item);
  // What a recount follows: a record shown (nothing is written), its lines changed, or its
  // customer changed.
  enum class Recounted { kShown, kLines, kCustomer };
  void Recount(Recounted after);
  void ShowCustomer();
  void ShowTaxes();
  void CheckSaved();
  double ExchangeRate();
  ChargedTax Charged(int n) const;

  LookupSlots& customers_;
  LookupSource warehouses_;  // the warehouse list's, shared with the checks
  SaleTotals totals_;
  int32_t next_seq_ = 1;
};

// Registers the invoice window under "frmARInvoice": each make gives a new window.
void RegisterARInvoiceWindow(WindowRegistry& windows);

}  // namespace kestal
