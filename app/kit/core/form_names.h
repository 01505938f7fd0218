// The form names the modules' windows are registered and opened under: the address book by which
// one window opens another (window_registry.h, window_opener.h). A window of one module that opens
// a window of another spells the name once, here, so the two cannot drift apart; a module keeps
// no list of its own and no copy of another's. This is the one place where the kit names the
// modules' windows; it holds names only, no module's code.
#pragma once

namespace kestal {

// The ledger.
inline constexpr char kTotalsForm[] = "frmGLBalances";
inline constexpr char kBudgetForm[] = "frmGLBudget";
// The budget editor, which New and Edit of the budget list open.
inline constexpr char kBudgetEditorForm[] = "frmGLBudgetAccount";
inline constexpr char kHistoryForm[] = "frmGLHistory";
inline constexpr char kVoucherForm[] = "frmJV";
// The voucher posting, offered after the modules' postings that write vouchers.
inline constexpr char kVoucherPostingForm[] = "frmJVsPost";
inline constexpr char kAccountFindForm[] = "frmGLAccountsFind";
inline constexpr char kCurrenciesForm[] = "frmCurrencies";

// Payables.
inline constexpr char kVendorsForm[] = "frmVendors";
inline constexpr char kVendorForm[] = "frmVendor";
inline constexpr char kVendorContactForm[] = "frmVContact";
inline constexpr char kVendorsFilterForm[] = "frmVendorsFilter";
inline constexpr char kVendorsFindForm[] = "frmVendorsFind";
inline constexpr char kVendorInvoicesList[] = "frmAPInvoices";
inline constexpr char kVendorChequesList[] = "frmAPCheques";
inline constexpr char kAPChequesPrintForm[] = "frmAPChequesPrint";
inline constexpr char kVendorItemsForm[] = "frmVendorItems";
inline constexpr char kVendorItemForm[] = "frmVendorItem";
inline constexpr char kVendorItemsFindForm[] = "frmVendorItemsFind";
// The picker an order line chooses its vendor item in.
inline constexpr char kVendorItemSearchForm[] = "frmVendorItemSearch";
inline constexpr char kPurchaseOrdersForm[] = "frmPurchaseOrders";
inline constexpr char kPurchaseOrderForm[] = "frmPurchaseOrder";
// The open-order picker inventory receipts choose their order in.
inline constexpr char kPurchaseOrderPickerForm[] = "frmPurchaseOrderSearch";
inline constexpr char kPurchaseOrdersPrintForm[] = "frmPurchaseOrdersPrint";

// Receivables.
inline constexpr char kCustomersForm[] = "frmCustomers";
inline constexpr char kCustomerForm[] = "frmCustomer";
inline constexpr char kCustomersFindForm[] = "frmCustomersFind";
inline constexpr char kCustomerContactForm[] = "frmCContact";
inline constexpr char kSalesmenForm[] = "frmSalesmen";
inline constexpr char kSalesmanForm[] = "frmSalesman";
inline constexpr char kCustomerTypesForm[] = "frmCusTypes";
inline constexpr char kCustomerTypeForm[] = "frmCusType";
inline constexpr char kARInvoicesForm[] = "frmARInvoices";
inline constexpr char kARInvoiceForm[] = "frmARInvoice";
inline constexpr char kARInvoiceSetupForm[] = "frmARInvoiceSetup";
inline constexpr char kARInvoicesPrintForm[] = "frmARInvoicesPrint";
inline constexpr char kARPaymentsForm[] = "frmARPayments";
inline constexpr char kSalesHistoryForm[] = "frmSalesHistory";
inline constexpr char kSalesHistoryFilterForm[] = "frmSalesHistoryFilter";

// Inventory.
inline constexpr char kItemsForm[] = "frmItems";
inline constexpr char kItemForm[] = "frmItem";
inline constexpr char kItemsFindForm[] = "frmItemsFind";
inline constexpr char kItemSearchForm[] = "frmItemSearch";
inline constexpr char kStockTotalsForm[] = "frmInvTotals";
inline constexpr char kStockHistoryForm[] = "frmInvHistory";
inline constexpr char kAdjustmentsForm[] = "frmInvAdjustments";
inline constexpr char kAdjustmentForm[] = "frmInvAdjustment";
inline constexpr char kReceiptsForm[] = "frmInvReceipts";
inline constexpr char kReceiptForm[] = "frmInvReceipt";
inline constexpr char kPhysicalCountForm[] = "frmPhysicalCount";

// Sales orders.
inline constexpr char kSalesOrdersForm[] = "frmSalesOrders";
inline constexpr char kSalesOrderForm[] = "frmSalesOrder";
inline constexpr char kSalesOrderSearchForm[] = "frmSalesOrderSearch";
inline constexpr char kShipmentsForm[] = "frmShipments";
inline constexpr char kShipmentForm[] = "frmShipment";
// The bills of lading's print dialog, opened with a "ShipmentID" for one shipment's bill, without
// for every unprinted bill.
inline constexpr char kBillsOfLadingForm[] = "frmBillsOfLadingPrint";
inline constexpr char kCarriersForm[] = "frmCarriers";
inline constexpr char kCarrierForm[] = "frmCarrier";
inline constexpr char kSOReportsForm[] = "frmSOReports";

}  // namespace kestal
