// The rows a report prints, computed from its records without windows, so that tests check them
// as data and the layout only places them (report_definition.h says which band prints when and
// what each shows).
//
// Records are what the report's sources read (report_source.h reads them from the company):
// master records in print order, each with its sub-detail records. RowsOf walks them once and
// answers the rows in print order, each naming its band and holding one value per cell of it:
// the record's value, a sum or a running balance for value and sum cells, nothing for fixed text
// and rules. Rows point into the definition they were computed from, which must outlive them.
//
// In a report of documents each document's rows begin with the rows of its continuation band and
// its page footer, which the layout keeps for the document's pages instead of printing them in
// turn, and every row names the document it belongs to.
#pragma once

#include <string>
#include <vector>

#include "app/kit/core/report_definition.h"
#include "platform/dataset/variant.h"

namespace kestal {

// A record of a level: its values in the order of its source's value names.
struct ReportRecord {
  std::vector<platform::Variant> values = {};
  std::vector<ReportRecord> lines = {};  // the sub-detail's records of a master record
};

struct ReportRow {
  const RowBand* band = nullptr;
  std::vector<platform::Variant> values = {};  // one per cell of the band
  int document = -1;                           // a report of documents: the document's place among them, from 0
};

using ReportRows = std::vector<ReportRow>;

// The rows of `records` (master records in print order) as `definition` prints them. Raises
// std::logic_error when a cell, condition, key, link or balance names a value its level does not
// have, or when a report of documents has groups.
ReportRows RowsOf(const ReportDefinition& definition, const std::vector<ReportRecord>& records);

// A row as text, for reading rows as data: the band's name, then the text of each cell that
// prints one ("Account: 1000 | Cash | 1,250.00").
std::string RowText(const ReportRow& row);
std::vector<std::string> RowTexts(const ReportRows& rows);

}  // namespace kestal
