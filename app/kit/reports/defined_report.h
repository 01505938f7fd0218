// The one layout of report definitions (core/report_definition.h) over the report layer, and the
// report a module makes from its definition for one printing.
//
// RowsLayout turns a definition into a report of the report layer: the title band (the title in
// bold 14 points, centred over the body's width, and each subtitle line under it), the column
// header (a row of spanning captions when there are any, the columns' captions in bold, a rule),
// one band of the report layer for each band of the definition with its cells in their boxes,
// and the page footer. The report prints the computed rows in their order, each in its band with
// the band's value cells showing the row's values (CellText); the report layer breaks the pages.
// Paper: letter, or A4 when the context says the default printer uses it; portrait.
//
// A report of documents has no title, column header or "Printed at" footer: its page header is
// the continuation band and its page footer the documents' own, each showing the values of the
// document whose page it is. The first band of each document begins a new page; the continuation
// band prints only once a line of the document printed on an earlier page, and each time it
// prints the document's page number goes up by one. A report of documents without any prints no
// page.
//
// DefinedReport is a module's report as the report selection previews it: the module says its
// definition for the options set; each Prepare or Preview reads the company's records afresh,
// computes the rows and lays them out. A module's report with options is its definition function
// over an options struct, given once: ReportOfKind for a module's list of reports (one kind of
// its enum and the options chosen, as its selection window makes them), ReportWithOptions for a
// report whose options the module's own setters fill in, ReportOfDefinition for a definition
// with its options bound to it.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/report_definition.h"
#include "app/kit/core/report_rows.h"
#include "app/kit/reports/report_selection.h"
#include "platform/report/report.h"
#include "platform/report/report_element.h"

namespace kestal {

// Letter paper, or A4 when the context says the default printer uses it.
platform::ReportPaper PaperOf(const ApplicationContext& context);

class RowsLayout : private platform::ReportBandSequence {
 public:
  // `definition` must outlive the layout.
  RowsLayout(const ReportDefinition& definition, ReportRows rows, platform::ReportPaper paper);
  RowsLayout(const RowsLayout&) = delete;
  RowsLayout& operator=(const RowsLayout&) = delete;

  platform::Report& Report() { return report_; }
  const ReportRows& Rows() const { return rows_; }
  // A report of documents, after it was prepared: the pages each document took (a cheque's
  // overflow pages use up numbers).
  const std::vector<int>& DocumentPageCounts() const { return document_pages_; }

 private:
  struct Band {
    platform::ReportBand* band = nullptr;
    // Per cell; nullptr but for values, sums and page numbers.
    std::vector<platform::ReportValueText*> texts;
  };

  void LayTitle();
  void LayColumnHeader();
  void LayBands(const std::vector<RowBand>& bands, bool lines = false);
  void LayDocumentPages();
  // The band with a report-layer element per cell of `row_band`; the value, sum and page number
  // cells answer the texts each row sets.
  static Band LaidBand(platform::ReportBand& band, const RowBand& row_band);
  void SetTexts(const Band& laid, const ReportRow& row, int page) const;
  void Start() override;
  platform::ReportBand* Next() override;

  const ReportDefinition& definition_;
  ReportRows rows_;
  size_t next_ = 0;
  std::unordered_map<const RowBand*, Band> bands_;
  // A report of documents: its page bands, the row of each document's continuation band (its page
  // footer's follows), and where the run stands.
  Band continued_, page_footer_;
  std::vector<size_t> document_rows_;
  std::vector<int> document_pages_;
  int document_ = -1;       // of the band printing
  int page_document_ = -1;  // of the last band printed
  int document_page_ = 0;   // the page number within the document
  int footer_page_ = 0;     // the same for the page footer of the page being made
  int lines_printed_ = 0;   // of the document
  platform::Report report_;
};

class DefinedReport : public PreviewableReport {
 public:
  explicit DefinedReport(ApplicationContext& context) : context_(context) {}
  ~DefinedReport() override;

  // The rows the report prints now; valid until the next call of these three.
  const ReportRows& Rows();
  std::shared_ptr<const platform::ReportPages> Prepare();
  void Preview() override;

 protected:
  ApplicationContext& Context() const { return context_; }
  // The report for the options set.
  virtual ReportDefinition Define() = 0;

 private:
  RowsLayout& Lay();

  ApplicationContext& context_;
  std::unique_ptr<ReportDefinition> definition_;
  std::unique_ptr<RowsLayout> layout_;  // over `definition_`
};

// A report made from `define`, called anew for each printing (a definition keeps the state of its
// calculations, so no printing reuses another's).
class ReportOfDefinition : public DefinedReport {
 public:
  ReportOfDefinition(ApplicationContext& context, std::function<ReportDefinition()> define)
      : DefinedReport(context), define_(std::move(define)) {}

 protected:
  ReportDefinition Define() override { return define_(); }

 private:
  std::function<ReportDefinition()> define_;
};

// One of a module's reports, `kind`, with the options chosen for it; `define` makes the definition
// of both.
template <typename Kind, typename Options,
          ReportDefinition (*define)(ApplicationContext& context, Kind kind, const Options& options)>
class ReportOfKind : public DefinedReport {
 public:
  ReportOfKind(ApplicationContext& context, Kind kind, Options options)
      : DefinedReport(context), kind_(kind), options_(std::move(options)) {}

 protected:
  ReportDefinition Define() override { return define(Context(), kind_, options_); }

 private:
  Kind kind_;
  Options options_;
};

// A report of the definition `define` makes from the company and the options set.
template <typename Options>
class ReportWithOptions : public DefinedReport {
 public:
  using Definer = ReportDefinition (*)(ApplicationContext& context, const Options& options);
  ReportWithOptions(ApplicationContext& context, Definer define) : DefinedReport(context), define_(define) {}

 protected:
  ReportDefinition Define() override { return define_(Context(), options_); }

  Options options_ = {};

 private:
  Definer define_;
};

}  // namespace kestal
