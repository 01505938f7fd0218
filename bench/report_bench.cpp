// Generating a long report: 50,000 detail rows in 1,000 groups of 50 (each group on its own
// page, as statements and documents are), with a group header, a group footer summing two
// amounts, a summary, and a page footer with the page number, the page count and the time of
// printing. Timed to pages (the page list the preview shows) and to a PDF file (the pages
// generated and written), reported as pages per second. The dataset is an in-memory one, so
// the time is the report layer's and Qt's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_size.h"
#include "offscreen_main.h"
#include "platform/dataset/dataset_test_support.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"

namespace {

using platform::ReportBand;
using platform::ReportBandKind;
using platform::ReportBox;
using platform::ReportDataText;
using platform::ReportLabel;
using platform::ReportSum;
using platform::ReportSystemData;
using platform::Variant;

// Set at run time, not compile time. Fixture() builds the report only when a benchmark first calls
// it, by which time this constant is initialised.
const int kGroups = bench_support::Sized<int>(1'000, 20);
constexpr int kRowsPerGroup = 50;
// Two sections: the second puts negative amounts in parentheses. The Amount column and both Amount
// sums share it, so details and totals read alike.
constexpr const char* kMoney = "#,###,##0.00#;(#,###,##0.00#)";

struct LongReport {
  LongReport() {
    std::vector<std::vector<Variant>> rows;
    rows.reserve(kGroups * kRowsPerGroup);
    for (int group = 1; group <= kGroups; ++group) {
      for (int row = 1; row <= kRowsPerGroup; ++row) {
        // Numbers the rows without a gap across groups: group 1 gives 1 to 50, and group 2, row 1
        // gives 1 * 50 + 1 = 51.
        const int n = (group - 1) * kRowsPerGroup + row;
        // Every value follows from n, so each run prints the same data. For n = 51 the quantity is
        // 0 + 0.5 = 0.5, the amount 63.75 - 300 = -236.25 and the date number 40051. Amounts range
        // from -300 to 948.75, so both sections of kMoney are used.
        rows.push_back({group, "I" + std::to_string(n), "Description of item " + std::to_string(n), n % 17 + 0.5,
                        (n % 1000) * 1.25 - 300, Variant::FromDateTime(40000 + n % 365)});
      }
    }
    // The columns must stand in the order of the values pushed above, which carry no names. The
    // text widths leave room at full size: "Description of item 50000" takes 25 of its 40
    // characters.
    dataset = platform::testing_support::MakeDataSet({{"GroupNo", platform::ftInteger},
                                                      {"ItemNo", platform::ftString, 10},
                                                      {"Description", platform::ftString, 40},
                                                      {"Quantity", platform::ftFloat},
                                                      {"Amount", platform::ftCurrency},
                                                      {"Date", platform::ftDate}},
                                                     rows);
    // The display formats belong to the field classes, hence the casts. A cast to a reference
    // throws std::bad_cast if the field is of another class.
    dynamic_cast<platform::TFloatField&>(dataset->FieldByName("Amount")).SetDisplayFormat(kMoney);
    dynamic_cast<platform::TDateTimeField&>(dataset->FieldByName("Date")).SetDisplayFormat("dd mmm yy");

    report.SetTitle("Long Report");
    report.SetDataSet(dataset.get());
    report.SetPaper(platform::ReportPaper::kLetter);
    ReportBand& title = report.AddBand(ReportBandKind::kTitle);
    title.SetHeight(30);
    title.Add<ReportSystemData>(ReportBox{0, 0, 400, 24}, ReportSystemData::Kind::kTitle).SetFont({.size = 16});
    ReportBand& header = report.AddBand(ReportBandKind::kColumnHeader);
    header.SetHeight(20);
    header.Add<platform::ReportShape>(ReportBox{0, 0, 760, 2}, platform::ReportShape::Kind::kHorizontalLine, 2);
    const char* captions[] = {"Item no.", "Description", "Date", "Quantity", "Amount"};
    // The same left edges as the detail boxes below; move a column in both places.
    const double lefts[] = {0, 80, 380, 460, 560};
    for (int i = 0; i < 5; ++i) {
      header.Add<ReportLabel>(ReportBox{lefts[i], 2, 90, 16}, captions[i]).SetFont({.bold = true});
    }
    // The rows were built in ascending GroupNo, so the 50 rows of a group are adjacent and each
    // number forms a single group.
    platform::ReportGroup& group = report.AddGroup("GroupNo");
    ReportBand& group_header = group.AddHeader();
    group_header.SetHeight(16);
    group_header.SetForceNewPage(true);
    group_header.Add<ReportLabel>(ReportBox{0, 0, 60, 14}, "Group");
    group_header.Add<ReportDataText>(ReportBox{60, 0, 60, 14}, *dataset, "GroupNo");
    ReportBand& detail = report.AddBand(ReportBandKind::kDetail);
    // With the header's 16 and the footer's 20, a group needs 50 * 18 + 36 = 936 units of height.
    // Changing any of these can change how many pages a group takes, and so the page counts.
    detail.SetHeight(18);
    detail.Add<ReportDataText>(ReportBox{0, 0, 80, 14}, *dataset, "ItemNo");
    detail.Add<ReportDataText>(ReportBox{80, 0, 300, 14}, *dataset, "Description");
    detail.Add<ReportDataText>(ReportBox{380, 0, 80, 14}, *dataset, "Date");
    detail.Add<ReportDataText>(ReportBox{460, 0, 80, 14}, *dataset, "Quantity")
        .SetAlignment(platform::ReportAlignment::kRight);
    detail.Add<ReportDataText>(ReportBox{560, 0, 100, 14}, *dataset, "Amount")
        .SetAlignment(platform::ReportAlignment::kRight);
    ReportBand& group_footer = group.AddFooter();
    group_footer.SetHeight(20);
    group_footer.Add<ReportLabel>(ReportBox{300, 2, 100, 14}, "Group Total:");
    // For group 1 the quantities add up to 408 + 50 * 0.5 = 433.
    group_footer.Add<ReportSum>(ReportBox{460, 2, 80, 14}, "Quantity").SetAlignment(platform::ReportAlignment::kRight);
    // Group 1 comes to 1,275 * 1.25 - 50 * 300 = -13,406.25, a negative total shown in
    // parentheses.
    ReportSum& amount = group_footer.Add<ReportSum>(ReportBox{560, 2, 100, 14}, "Amount");
    amount.SetDisplayFormat(kMoney);
    amount.SetAlignment(platform::ReportAlignment::kRight);
    ReportBand& summary = report.AddBand(ReportBandKind::kSummary);
    summary.SetHeight(20);
    summary.Add<ReportLabel>(ReportBox{300, 2, 100, 14}, "Report Total:");
    // Sums the same field as the group footer, but from the summary band, so over the whole
    // report. At 50,000 rows that is 50 cycles of 324,375, or 16,218,750.
    ReportSum& total = summary.Add<ReportSum>(ReportBox{560, 2, 100, 14}, "Amount");
    total.SetDisplayFormat(kMoney);
    total.SetAlignment(platform::ReportAlignment::kRight);
    ReportBand& footer = report.AddBand(ReportBandKind::kPageFooter);
    footer.SetHeight(20);
    footer.Add<ReportSystemData>(ReportBox{0, 2, 300, 14}, ReportSystemData::Kind::kDateTime, "Printed at ");
    footer.Add<ReportSystemData>(ReportBox{600, 2, 60, 14}, ReportSystemData::Kind::kPageNumber, "Page ");
    // The total is known only once the last page has been laid out, so this text depends on the
    // whole report, unlike the page number beside it.
    footer.Add<ReportSystemData>(ReportBox{660, 2, 60, 14}, ReportSystemData::Kind::kPageCount, "of ");
  }

  // Declared before the report, which is given a bare pointer to it: members are destroyed in
  // reverse order, so the report goes first.
  std::unique_ptr<platform::testing_support::VectorDataSet> dataset;
  platform::Report report;
};

// Both benchmarks share one report, built on the first call. They call this ahead of their timed
// loops, so building the rows and bands is not measured, and the same report is prepared again in
// every iteration.
LongReport& Fixture() {
  static LongReport fixture;
  return fixture;
}

// Takes the pages of all iterations together. The first counter divides them by the iterations to
// give pages per report; the second is divided by the measured time, which is processor time
// unless a benchmark asks for real time. Call it after the loop, when the iteration count is
// final.
void CountPages(benchmark::State& state, int64_t pages) {
  state.counters["pages"] = static_cast<double>(pages) / static_cast<double>(state.iterations());
  state.counters["pages_per_second"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}

void ReportToPages(benchmark::State& state) {
  LongReport& fixture = Fixture();
  int64_t pages = 0;
  for (auto _ : state) {
    auto prepared = fixture.report.Prepare();
    pages += prepared->Count();
    // Keeps the compiler from dropping work whose result is otherwise hardly used.
    benchmark::DoNotOptimize(prepared);
  }
  CountPages(state, pages);
}

void ReportToPdf(benchmark::State& state) {
  LongReport& fixture = Fixture();
  // The process id keeps two runs at the same time from writing to one file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("report_bench_" + std::to_string(getpid()) + ".pdf")).string();
  int64_t pages = 0;
  for (auto _ : state) {
    // Prepared afresh in each iteration, so the time covers generating the pages as well as
    // writing them.
    auto prepared = fixture.report.Prepare();
    if (!platform::WriteReportPdf(*prepared, path)) state.SkipWithError("no pages");
    pages += prepared->Count();
  }
  // The size of the file as the last iteration left it, read after the timed loop and before the
  // file is removed.
  state.counters["pdf_bytes"] = static_cast<double>(std::filesystem::file_size(path));
  std::filesystem::remove(path);
  CountPages(state, pages);
}

// A fixed count replaces the library's own search for one, so each benchmark makes exactly three
// reports.
BENCHMARK(ReportToPages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ReportToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return bench_support::RunOffscreen(argc, argv, "report_bench"); }
