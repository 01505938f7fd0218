// "Print Purchase Orders" ("frmPurchaseOrdersPrint"): the kit's document print dialog over the
// printed purchase order (app/payables/order_documents.h). Made for the batch (every order on
// order not printed yet); opened with an `OrderID` it prints that one order whatever its status,
// captioned "Print Purchase Order <no.>", or "Reprint Purchase Order <no.>" when it was printed
// before (a reprint marks nothing). The orders list opens it by its form name. The dialog starts
// with two copies, collated; it refuses while a purchase order window is open; the orders table
// is locked while the orders print and are marked, and released however the run ends.
//
// What must stay true: the orders marked printed are exactly those whose pages printed, each
// marked only after the user said they printed; a lone work sheet is never marked; No marks
// nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/documents/document_print_dialog.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/marked_documents.h"
#include "app/payables/orders/purchase_order_fields.h"
#include "platform/dataset/dataset.h"

namespace kestal {

// The orders' side of the print run: what to print, their pages and their marks.
class PurchaseOrderPrinter : public DocumentPrinter {
 public:
  explicit PurchaseOrderPrinter(ApplicationContext& context);

  // The dialog's `POrder` table, which MarkPrinted writes while it is locked.
  cairn::TCairnTable& Table() const { return orders_.Table(); }

  // The one order `order` is on in place of the batch (a work sheet prints unmarked).
  void Select(const platform::TDataSet& order);
  int CountToPrint() const;
  // The orders the last Print printed, in their order.
  const std::vector<int32_t>& Printed() const { return orders_.Printed(); }

  std::shared_ptr<const platform::ReportPages> Print() override;
  bool Marks() override { return !work_sheet_; }
  void MarkPrinted() override { orders_.MarkPrinted(); }

 private:
  ReportDefinition Report() const;

  ApplicationContext& context_;
  MarkedDocuments orders_;
  std::string condition_;
  bool work_sheet_ = false;
};

// Opened with an "OrderID": that order alone (see the file comment).
class PurchaseOrdersPrint : public OwnedPrinterDialog<PurchaseOrderPrinter> {
  Q_OBJECT

 public:
  explicit PurchaseOrdersPrint(ApplicationContext& context);
};

// Registers the dialog under kPurchaseOrdersPrintForm.
void RegisterPurchaseOrdersPrint(WindowRegistry& windows);

}  // namespace kestal
