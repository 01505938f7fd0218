// OfferedInvoices: the invoices a document that applies payments to invoices (a cheque, a
// customer's payment) offers on its lines.
//
// They are the party's invoices in number order: every invoice this document applies, none that
// another unposted document applies (an invoice is paid by one document at a time), and of the
// others those the module's test passes (still owing). They live in a read-only table of the
// window's own, limited to the party by a range on the invoices' party-and-number index and
// filtered by that rule; the line table's "InvoiceNo" look-up reads them, so a line shows and
// takes only an offered invoice. Read takes the document's applications afresh (after a save,
// a party change, a change of lines) and stands on the first invoice offered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/dataset_events.h"
#include "app/kit/core/field_formats.h"
#include "engine/components/cairn_table.h"

namespace kestal {

struct InvoiceSource {
  std::string table;      // "APInv"
  std::string index;      // the party's invoices in number order: "VendorIDInvoiceNo"
  std::string key_field;  // "APInvoiceID"
};

class OfferedInvoices {
 public:
  // `read` keeps the invoices' table; `lines` is the document's line table, whose "InvoiceNo"
  // look-up is turned to the offered invoices. `owing` is the module's test of an invoice
  // neither on this document nor on another.
  OfferedInvoices(ApplicationContext& context, ReadTables& read, cairn::TCairnTable& lines, InvoiceSource source,
                  std::function<bool(platform::TDataSet& invoice)> owing);
  ~OfferedInvoices();
  OfferedInvoices(const OfferedInvoices&) = delete;
  OfferedInvoices& operator=(const OfferedInvoices&) = delete;

  // The party's invoices offered anew, given those this document applies and those other
  // unposted documents apply.
  void Read(int32_t party, std::set<int32_t> on_this, std::set<int32_t> on_others);
  // The numbers of the invoices offered, in their order.
  std::vector<std::string> Numbers();
  cairn::TCairnTable& Table() const { return *invoices_; }

 private:
  bool Offered(platform::TDataSet& invoice) const;

  InvoiceSource source_;
  std::function<bool(platform::TDataSet&)> owing_;
  cairn::TCairnTable* invoices_ = nullptr;
  std::unique_ptr<DataSetEvents> events_;
  std::set<int32_t> on_this_, on_others_;
  int32_t party_ = 0;  // the party the invoices are limited to
};

}  // namespace kestal
