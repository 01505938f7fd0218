// OrderListWindow: what the order lists of payables and sales orders share, on the document list
// (document_list_window.h).
//
// An order list shows its orders and opens them in the module's order window (New, Edit and
// "&Copy"). Its views, one at a time, are "&Outstanding" (Ctrl+O: the orders on order,
// "(OrderStatus = 2)") and the module's view of the orders not yet placed ("&Quotes", "&Work
// Sheets": "(OrderStatus = 1)"). Its filter chooses the party and one more look-up (a carrier, a
// warehouse), the filter text rebuilt whole in that order with the view: "(CustomerID = 7) AND
// (CarrierID = 2) AND (OrderStatus = 2)"; its find is the document find by party and order number
// ("Order", "orders"). It offers the party's window; the module places the command that opens the
// documents taken from an order (receipts, shipments) after it, then the party's "Phone" and
// "E-Mail" (AddPartyPhoneAndMail), in that order in the pop-up menu. Orders are not posted: a
// delete refuses an order documents were taken from, read again under its record lock, in the
// module's words.
#pragma once

#include <string>
#include <string_view>

#include "app/kit/core/field_formats.h"
#include "app/kit/lists/document_list_window.h"
#include "app/kit/lists/list_view_filter.h"
#include "platform/dataset/dataset.h"
#include "platform/ui/menus.h"

namespace kestal {

// The documents taken from an order (receipts from a purchase order, shipments from a sales order).
struct TakenDocuments {
  std::string count_field;                                      // "NumberOfShipments": how many the order has
  bool (*any)(int count) = nullptr;                             // the module's rule: whether that many forbid
  std::string (*refusal)(std::string_view order_no) = nullptr;  // the delete's refusal then
};

// What an order list says beyond its columns, sorts, commands and report.
struct OrderListSetup {
  std::string filter_caption;  // "Sales Orders Filter"
  std::string find_caption;    // "Find Sales Order"
  LookupTable parties;         // the filter's and the find's parties, under "<what>:"
  LookupTable others;          // the filter's second look-up: the carriers, under "<what>:"
  PartyCommand party;          // "&Customer" on the order's "CustomerID", named "CustomerName"
  ViewMark unplaced;           // {"&Quotes", "Ctrl+Q", "Quotes"}: its term is the kit's
  TakenDocuments taken;
};

class OrderListWindow : public DocumentListWindow {
  Q_OBJECT

 public:
  // The list of `table_name` (see DocumentListWindow), with what `setup` says.
  OrderListWindow(ApplicationContext& context, std::string_view form_name, std::string title,
                  std::string_view table_name, const FieldList* fields, std::string_view index_name,
                  DocumentListSetup documents, OrderListSetup setup);

  void RefreshOnOpen() override { Refresh(); }

  platform::MenuItem* mnuOutstanding = nullptr;
  platform::MenuItem* mnuUnplaced = nullptr;

 protected:
  // Whether documents were taken from `order` (a row of this list).
  bool HasTakenDocuments(const platform::TDataSet& order) const;
  void CheckDelete() override;

 private:
  OrderListSetup setup_;
};

}  // namespace kestal
