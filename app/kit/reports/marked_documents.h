// The documents of a print run that marks them printed (purchase orders, invoices, picking slips,
// bills of lading): a module's printer says its report of documents, its company table, the key
// and the flag, and this prints and marks.
//
// Print lays out the report over its records now and keeps the key of each document printed, the
// first value of its record; MarkPrinted, once the user said they printed, sets the flag on the
// row of each of those keys in the table as it is now (a row gone meanwhile is passed over). The
// table is the print dialog's: it is open from the start, with the context's edit errors, and the
// dialog locks it around the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/report_definition.h"
#include "app/kit/core/report_rows.h"
#include "engine/components/cairn_table.h"
#include "platform/report/report_pages.h"

namespace kestal {

// The pages of the report of documents `definition` over `records`, on the context's paper.
std::shared_ptr<const platform::ReportPages> DocumentPages(ApplicationContext& context,
                                                           const ReportDefinition& definition,
                                                           const std::vector<ReportRecord>& records);

class MarkedDocuments {
 public:
  MarkedDocuments(ApplicationContext& context, std::string_view table, std::string key, std::string flag);

  cairn::TCairnTable& Table() const { return *table_; }
  // The documents `definition` prints now.
  int Count(const ReportDefinition& definition) const;
  std::shared_ptr<const platform::ReportPages> Print(const ReportDefinition& definition);
  void MarkPrinted();
  // The keys of the documents the last Print printed, in their order.
  const std::vector<int32_t>& Printed() const { return printed_; }

 private:
  ApplicationContext& context_;
  std::unique_ptr<cairn::TCairnTable> table_;
  std::string key_, flag_;
  std::vector<int32_t> printed_;
};

}  // namespace kestal
