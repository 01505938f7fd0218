/*
 * Narrows one invoice table twice: a range picks the party and a record test picks among its
 * invoices. Read sets what both depend on, the party and the two id sets, and has the table
 * filtered again, so the look-up and Numbers see the same rows.
 */
#include "app/kit/documents/offered_invoices.h"

#include <utility>

namespace kestal {

OfferedInvoices::OfferedInvoices(ApplicationContext& context, ReadTables& read, cairn::TCairnTable& lines,
                                 InvoiceSource source, std::function<bool(platform::TDataSet& invoice)> owing)
    : source_(std::move(source)), owing_(std::move(owing)) {
  invoices_ = &read.Keep(context.NewTable(source_.table));
  ApplyFieldList(*invoices_, nullptr, context, read);
  invoices_->SetIndexName(source_.index);
  invoices_->SetReadOnly(true);
  events_ = std::make_unique<DataSetEvents>(*invoices_);
  events_->AddRecordTest([this](platform::TDataSet& invoice) { return Offered(invoice); });
  invoices_->SetFiltered(true);
  invoices_->Open();
  // Party 0 is the value party_ starts with, so Read may skip the range whenever its party equals
  // party_.
  invoices_->SetRange({platform::Variant(0)}, {platform::Variant(0)});
  // A look-up field changes its table only while its own table is closed.
  const bool open = lines.Active();
  if (open) lines.Close();
  lines.FieldByName("InvoiceNo").SetLookupDataSet(invoices_);
  if (open) lines.Open();
}

OfferedInvoices::~OfferedInvoices() = default;

void OfferedInvoices::Read(int32_t party, std::set<int32_t> on_this, std::set<int32_t> on_others) {
  on_this_ = std::move(on_this);
  on_others_ = std::move(on_others);
  if (party != party_) {
    invoices_->SetRange({platform::Variant(party)}, {platform::Variant(party)});
    party_ = party;
  }
  // Filtered anew: the record test reads the sets just taken.
  invoices_->SetFiltered(false);
  invoices_->SetFiltered(true);
  invoices_->First();
}

bool OfferedInvoices::Offered(platform::TDataSet& invoice) const {
  const platform::TField& key = invoice.FieldByName(source_.key_field);
  const int32_t id = key.IsNull() ? 0 : key.AsInteger();
  // This document's set is asked first: an id in both sets, say 7, is offered, and neither
  // on_others_ nor owing_ is asked about it.
  if (on_this_.count(id) != 0) return true;
  if (on_others_.count(id) != 0) return false;
  return owing_(invoice);
}

std::vector<std::string> OfferedInvoices::Numbers() {
  std::vector<std::string> numbers;
  for (invoices_->First(); !invoices_->Eof(); invoices_->Next()) {
    numbers.push_back(invoices_->FieldByName("InvoiceNo").AsString());
  }
  // The walk left the table at its end, and the look-up reads this same table.
  invoices_->First();
  return numbers;
}

}  // namespace kestal
