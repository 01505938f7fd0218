// Copies of the program at work on one company at once, each a process of its own (this program
// started again with a copy's arguments), the way two users' copies share a company folder.
//
// The company is made by the company creator and holds 8 vendors over 4 currencies and 9
// accounts, 500 unposted AP invoices of 3 lines, and 500 purchase orders of 5 lines over 40
// items with one unposted receipt each, all written through the cursor before any copy starts.
// The AP invoice run reads vendors, currencies and accounts and writes invoices, vendor balances
// and vouchers; the receipt run reads vendors, currencies and vendor items and writes receipts,
// stock, history, items and orders: no table is written by both, and both read `Vendor` and
// `Currency`. Every commit is durable, as the posting frame's is.
//   BM_TwoRunsTogether: each run alone on a company of its own, then both at once on one company,
//     started together once both have taken their holds and chosen their documents. Reported:
//     alone_invoices_s and alone_receipts_s (the posting of each run alone), together_s (the
//     longer of the two postings at once), together_ratio = together_s / the longer alone, and
//     slowest_document_s, the longest any document of either run took at once, its waits
//     included (the target is at most 0.5 s). With at least two cores for the copies, runs that
//     never wait for each other take about as long together as the longer alone.
//   BM_SaveDuringRun: the AP invoice run in one copy while this copy, as a window does, saves a
//     vendor (a table the run only reads) every 20 ms: its row found, taken in edit, a field set
//     and posted. Reported: slowest_save_s (the target is at most 0.5 s), the saves made, and
//     slowest_document_s of the run.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/inventory/receipt_poster.h"
#include "app/kit/core/company_table.h"
#include "app/kit/core/posting_run.h"
#include "app/payables/ap_invoice_poster.h"
#include "bench_size.h"
#include "company_files.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "engine/cursor/local/local_kinds.h"
#include "purchase_rows.h"
#include "table_cursor.h"

extern char** environ;

namespace {

using bench_support::TableCursor;
using Clock = std::chrono::steady_clock;

const int32_t kDocuments = bench_support::Sized<int32_t>(500, 20);
constexpr int32_t kVendors = 8;
constexpr int32_t kItems = 40;
constexpr int32_t kVendorItems = 5;  // per vendor
constexpr char kCopyFlag[] = "--posting-copy";

double Seconds(Clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

// Writes the company's rows (see the file comment) into `database`, in one transaction.
void WriteCompany(cairn::LocalDatabase& database) {
  std::mt19937 random(4242);
  database.StartTransaction();
  bench_support::AppendAccounts(database, {1001, 1002, 1003, 1004, 1005, 1006, 2100, 2200, 4900});
  TableCursor currencies(database, "Currency");
  for (int32_t id = 1; id <= 4; ++id) {
    currencies.Clear();
    currencies.Set<int32_t>("CurrencyID", id);
    currencies.SetText("CurrencyName", "Currency " + std::to_string(id));
    currencies.Set<double>("ExchangeRate", id == 1 ? 1.0 : 0.75 + 0.25 * id);
    currencies.Set<int32_t>("GainLossExchangeGLAccntID", 4900);
    for (const char* account : {"APGLAccountID", "APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID"}) {
      currencies.Set<int32_t>(account, 2100);
    }
    currencies.cursor().AppendRecord(currencies.record());
  }
  TableCursor vendors(database, "Vendor");
  for (int32_t id = 1; id <= kVendors; ++id) {
    vendors.Clear();
    vendors.Set<int32_t>("VendorID", id);
    vendors.SetText("VendorNo", std::to_string(1000 + id));
    vendors.SetText("VendorName", "Vendor " + std::to_string(id));
    vendors.Set<int32_t>("CurrencyID", 1 + id % 4);
    vendors.cursor().AppendRecord(vendors.record());
  }
  TableCursor control(database, "JVCtl");
  control.Clear();
  control.Set<int32_t>("NextJVID", 1);
  control.Set<int32_t>("NextJVNumber", 1000);
  control.cursor().AppendRecord(control.record());
  TableCursor invoices(database, "APInv"), invoice_lines(database, "APInvDet");
  for (int32_t id = 1; id <= kDocuments; ++id) {
    const int32_t vendor = 1 + static_cast<int32_t>(random() % kVendors);
    int64_t amount = 0;
    for (int32_t seq = 1; seq <= 3; ++seq) {
      const int64_t line = 100 + static_cast<int64_t>(random() % 50'000'000);
      amount += line;
      invoice_lines.Clear();
      invoice_lines.Set<int32_t>("APInvoiceID", id);
      invoice_lines.Set<int32_t>("Seq", seq);
      invoice_lines.Set<int32_t>("GLAccountID", 1001 + static_cast<int32_t>(random() % 6));
      invoice_lines.Set<double>("GLAmount", bench_support::StoredMoney(line));
      invoice_lines.cursor().AppendRecord(invoice_lines.record());
    }
    invoices.Clear();
    invoices.Set<int32_t>("APInvoiceID", id);
    invoices.Set<int32_t>("VendorID", vendor);
    invoices.SetText("InvoiceNo", "V" + std::to_string(id));
    invoices.Set<double>("InvoiceAmount", bench_support::StoredMoney(amount));
    invoices.Set<double>("Owing", bench_support::StoredMoney(amount));
    invoices.Set<int16_t>("GLYear", 2026);
    invoices.Set<int16_t>("GLPeriod", static_cast<int16_t>(1 + id % 12));
    invoices.Set<int16_t>("Posted", 0);
    invoices.Set<int32_t>("CurrencyID", 1 + vendor % 4);
    invoices.cursor().AppendRecord(invoices.record());
  }
  bench_support::AppendItems(database, kItems, 1001);
  bench_support::AppendVendorItems(database, kVendors, kVendorItems, kItems);
  bench_support::OrdersWithReceipts orders(database);
  for (int32_t id = 1; id <= kDocuments; ++id) {
    const int32_t vendor = 1 + static_cast<int32_t>(random() % kVendors);
    std::vector<bench_support::OrderLine> lines;
    for (int32_t seq = 1; seq <= 5; ++seq) {
      const double ordered = 1 + static_cast<double>(random() % 40);
      const int32_t vitem = (vendor - 1) * kVendorItems + 1 + static_cast<int32_t>(random() % kVendorItems);
      lines.push_back({vitem, ordered, ordered, 100 + static_cast<int64_t>(random() % 500'000)});
    }
    orders.Append(id, vendor, 1, lines);
  }
  database.Commit();
}

// A company folder of the benchmark's own, written, and gone with the object (the copies' files
// in it too).
struct Company : bench_support::CompanyFiles {
  Company(cairn::TCairnSession& session, const std::string& name) : CompanyFiles(session, name) {
    WriteCompany(Local());
  }
};

// The components a copy of the program opens on a company folder.
struct ProgramCopy {
  explicit ProgramCopy(const std::string& folder) {
    cairn::RegisterLocalKinds();
    session.SetSessionName("copySession");
    database.SetSessionName("copySession");
    database.SetDatabaseName("copyDatabase");
    database.SetDirectory(folder);
    session.Open();
    database.Open();
  }
  cairn::DatasetComponents components;
  cairn::TCairnSession session;
  cairn::TCairnDatabase database;
};

// A copy's run: `kind` ("invoices", "receipts") in `folder`. Takes the run's holds and chooses its
// documents, writes `ready`, waits for `go`, posts, and writes to `out` how long its posting took,
// its slowest document and how many it posted.
int RunCopy(const std::string& kind, const std::string& folder, const std::string& ready, const std::string& go,
            const std::string& out) {
  ProgramCopy copy(folder);
  std::unique_ptr<kestal::DocumentPoster> poster;
  if (kind == "invoices") {
    poster = std::make_unique<kestal::APInvoicePoster>(copy.database);
  } else {
    poster = std::make_unique<kestal::ReceiptPoster>(copy.database);
  }
  const auto retry = [](const std::string&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
  };
  kestal::PostingHolds holds(copy.database, *poster, retry);
  const std::vector<int32_t> documents = poster->Unposted();
  std::ofstream(ready) << "ready";
  while (!std::filesystem::exists(go)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  const Clock::time_point start = Clock::now();
  Clock::time_point last = start;
  double slowest = 0;
  const kestal::PostingOutcome outcome = kestal::PostDocuments(copy.database, *poster, documents, [&] {
    const Clock::time_point now = Clock::now();
    slowest = std::max(slowest, Seconds(now - last));
    last = now;
  });
  std::ofstream(out) << Seconds(Clock::now() - start) << " " << slowest << " " << outcome.posted;
  return outcome.failures.empty() ? 0 : 1;
}

// Another copy of this program running RunCopy; waited for by Wait.
class Copy {
 public:
  Copy(const std::string& kind, const std::string& folder, const std::string& files)
      : ready_(files + ".ready"), out_(files + ".out") {
    const std::vector<std::string> args = {"/proc/self/exe", kCopyFlag, kind, folder, ready_, Go(folder), out_};
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("cannot start a copy");
    }
  }
  // The file that starts the copies of a company folder.
  static std::string Go(const std::string& folder) { return folder + "/go"; }
  void WaitReady() const {
    while (!std::filesystem::exists(ready_)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // The copy's posting time, slowest document and documents posted; throws when it failed.
  struct Result {
    double seconds = 0;
    double slowest = 0;
    int posted = 0;
  };
  Result Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    Result result;
    std::ifstream(out_) >> result.seconds >> result.slowest >> result.posted;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || result.posted != kDocuments) {
      throw std::runtime_error("a copy did not post every document");
    }
    return result;
  }

 private:
  std::string ready_;
  std::string out_;
  pid_t pid_ = -1;
};

// Runs the copies of `kinds` on one company at once, started together; their results in order.
std::vector<Copy::Result> RunTogether(const std::string& folder, const std::vector<std::string>& kinds) {
  std::vector<std::unique_ptr<Copy>> copies;
  for (size_t n = 0; n < kinds.size(); ++n) {
    copies.push_back(std::make_unique<Copy>(kinds[n], folder, folder + "/copy" + std::to_string(n)));
  }
  for (const auto& copy : copies) copy->WaitReady();
  std::ofstream(Copy::Go(folder)) << "go";
  std::vector<Copy::Result> results;
  for (const auto& copy : copies) results.push_back(copy->Wait());
  return results;
}

struct Components {
  Components() {
    cairn::RegisterLocalKinds();
    session.SetSessionName("benchSession");
    session.Open();
  }
  cairn::DatasetComponents components;
  cairn::TCairnSession session;
};

void BM_TwoRunsTogether(benchmark::State& state) {
  Components here;
  double alone_invoices = 0, alone_receipts = 0, together = 0, slowest = 0;
  for (auto _ : state) {
    {
      Company company(here.session, "InvoicesAlone");
      alone_invoices = RunTogether(company.folder.string(), {"invoices"}).at(0).seconds;
    }
    {
      Company company(here.session, "ReceiptsAlone");
      alone_receipts = RunTogether(company.folder.string(), {"receipts"}).at(0).seconds;
    }
    Company company(here.session, "Together");
    const std::vector<Copy::Result> both = RunTogether(company.folder.string(), {"invoices", "receipts"});
    together = std::max(both[0].seconds, both[1].seconds);
    slowest = std::max(both[0].slowest, both[1].slowest);
    state.SetIterationTime(together);
  }
  state.counters["alone_invoices_s"] = alone_invoices;
  state.counters["alone_receipts_s"] = alone_receipts;
  state.counters["together_s"] = together;
  state.counters["together_ratio"] = together / std::max(alone_invoices, alone_receipts);
  state.counters["slowest_document_s"] = slowest;
}
BENCHMARK(BM_TwoRunsTogether)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_SaveDuringRun(benchmark::State& state) {
  Components here;
  double slowest_save = 0, slowest_document = 0;
  int saves = 0;
  for (auto _ : state) {
    Company company(here.session, "SaveDuringRun");
    const std::string folder = company.folder.string();
    Copy run("invoices", folder, folder + "/run");
    run.WaitReady();
    auto vendors = kestal::OpenCompanyTable(company.database, "Vendor");
    std::ofstream(Copy::Go(folder)) << "go";
    const std::string done = folder + "/run.out";
    const Clock::time_point start = Clock::now();
    for (int save = 0; !std::filesystem::exists(done); ++save) {
      const Clock::time_point begun = Clock::now();
      vendors->Locate("VendorID", platform::Variant(1 + save % kVendors), {});
      vendors->Edit();
      vendors->FieldByName("VendorName").SetAsString("Saved " + std::to_string(save));
      vendors->Post();
      slowest_save = std::max(slowest_save, Seconds(Clock::now() - begun));
      ++saves;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    slowest_document = run.Wait().slowest;
    state.SetIterationTime(Seconds(Clock::now() - start));
  }
  state.counters["slowest_save_s"] = slowest_save;
  state.counters["saves"] = saves;
  state.counters["slowest_document_s"] = slowest_document;
}
BENCHMARK(BM_SaveDuringRun)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], kCopyFlag) == 0) return RunCopy(argv[2], argv[3], argv[4], argv[5], argv[6]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
