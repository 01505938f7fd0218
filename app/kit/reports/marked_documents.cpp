/*
 * Reads the records a definition selects, lays them out as pages, and later sets a flag on the
 * table rows whose keys were read. Print leaves the keys in printed_ and MarkPrinted works through
 * them, so MarkPrinted follows the Print it marks. Another Print replaces the keys.
 */
#include "app/kit/reports/marked_documents.h"

#include <utility>

#include "app/kit/core/report_source.h"
#include "app/kit/reports/defined_report.h"

namespace kestal {

std::shared_ptr<const platform::ReportPages> DocumentPages(ApplicationContext& context,
                                                           const ReportDefinition& definition,
                                                           const std::vector<ReportRecord>& records) {
  RowsLayout layout(definition, RowsOf(definition, records), PaperOf(context));
  return layout.Report().Prepare();
}

MarkedDocuments::MarkedDocuments(ApplicationContext& context, std::string_view table, std::string key, std::string flag)
    : context_(context), table_(context.NewTable(table)), key_(std::move(key)), flag_(std::move(flag)) {
  context.AttachEditError(*table_);
  table_->Open();
}

int MarkedDocuments::Count(const ReportDefinition& definition) const {
  return static_cast<int>(ReadRecords(context_, definition).size());
}

std::shared_ptr<const platform::ReportPages> MarkedDocuments::Print(const ReportDefinition& definition) {
  // One read serves both the keys and the pages, so the keys kept match the documents laid out
  // even if the company's records change meanwhile.
  const std::vector<ReportRecord> records = ReadRecords(context_, definition);
  printed_.clear();
  // Each record needs at least one value, its first being an integer key.
  for (const ReportRecord& record : records) printed_.push_back(record.values.front().AsInteger());
  return DocumentPages(context_, definition, records);
}

void MarkedDocuments::MarkPrinted() {
  table_->Refresh();
  for (const int32_t key : printed_) {
    if (!table_->Locate(key_, platform::Variant(key), {})) continue;
    table_->Edit();
    table_->FieldByName(flag_).SetAsBoolean(true);
    table_->Post();
  }
}

}  // namespace kestal
