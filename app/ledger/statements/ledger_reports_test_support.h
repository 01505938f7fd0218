// What the tests of the ledger's reports and of the statement designer share: the sample company
// of a day in February 2025 with its vouchers posted (so its history and period totals hold
// December 2024, January and February 2025), its budgets and its two statements; the company's
// totals read straight from the tables for the tests' own computations; and the PDF of a
// report read back as lines of words.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "app/ledger/voucher_poster.h"
#include "app/sample/sample_company.h"
#include "app/sample/sample_dates.h"
#include "app/sample/sample_writer.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"

namespace kestal::ledger_report_testing {

using platform::Currency;

// The day the sample is made for, and the years its totals hold.
constexpr int kYear = 2025;
inline Day SampleDay() { return DayOf(kYear, 2, 15); }

// Opening balance (0) and the twelve periods of one account and year; empty amounts are 0.
using YearRow = std::array<Currency, 13>;

struct Account {
  int32_t id = 0;
  std::string number;
  std::string name;
  int type = 0;
};

// Money as the reports print it, written here apart from the program's formatting: thousands
// separated by commas, two decimals (a third only when it is not 0), a credit in parentheses.
inline std::string Shown(Currency amount) {
  const bool negative = amount < 0;
  const uint64_t units = negative ? 0 - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
  const uint64_t thousandths = (units + 5) / 10;
  std::string whole = std::to_string(thousandths / 1000);
  for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) whole.insert(static_cast<size_t>(at), ",");
  char decimals[8];
  const unsigned fraction = static_cast<unsigned>(thousandths % 1000);
  if (fraction % 10 == 0) {
    std::snprintf(decimals, sizeof decimals, ".%02u", fraction / 10);
  } else {
    std::snprintf(decimals, sizeof decimals, ".%03u", fraction);
  }
  const std::string text = whole + decimals;
  return negative ? "(" + text + ")" : text;
}

// The words of a text line (runs without spaces).
inline std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Every line of every page of a PDF file, as poppler lays the text out.
inline std::vector<std::string> PdfLines(const std::string& path) {
  std::vector<std::string> lines;
  const size_t pages = platform::testing_support::PdfPageSizes(path).size();
  for (size_t page = 1; page <= pages; ++page) {
    std::istringstream text(platform::testing_support::PdfPageText(path, static_cast<int>(page)));
    for (std::string line; std::getline(text, line);) {
      if (line.find_first_not_of(" \f") == std::string::npos) continue;
      // The PDF text gives the font's ligatures ("Oﬃce"); the tests compare plain letters.
      for (const auto& [ligature, letters] :
           {std::pair{"\uFB00", "ff"}, std::pair{"\uFB01", "fi"}, std::pair{"\uFB02", "fl"}, std::pair{"\uFB03", "ffi"},
            std::pair{"\uFB04", "ffl"}}) {
        for (size_t at = line.find(ligature); at != std::string::npos; at = line.find(ligature, at)) {
          line.replace(at, std::string_view(ligature).size(), letters);
        }
      }
      lines.push_back(line);
    }
  }
  return lines;
}

// A page of a PDF drawn into "<build folder>/<name>.png" for a reviewer to look at.
inline void DrawPdfPage(const std::string& pdf, int page, const std::string& name) {
  const std::string png = std::filesystem::current_path() / name;
  const std::string command = "pdftoppm -r 110 -png -singlefile -f " + std::to_string(page) + " -l " +
                              std::to_string(page) + " '" + pdf + "' '" + png + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

class SampleLedgerTest : public kit_testing::WindowTest {
 protected:
  SampleLedgerTest() : WindowTest({}, kit_testing::CompanyRow::kNone) {
    QuietSampleShell shell;
    WriteSampleData(
        SampleTarget{"mySession", "myDatabase"}, [] { return SampleDay(); }, shell);
    company_->Refresh();
    const PostingOutcome posted = PostUnposted<VoucherPoster>(*database_, [](const std::string&) { return false; });
    EXPECT_GT(posted.posted, 0) << "the sample's vouchers are posted";
    context_->windows = &windows_;
  }
  ~SampleLedgerTest() override { FreeWindows(); }  // before the registry the windows use

  // The rows of `GLActual` or `GLBudget` for a year, by account.
  std::map<int32_t, YearRow> YearRows(const std::string& table_name, int year) const {
    std::map<int32_t, YearRow> rows;
    auto table = OpenTable(table_name);
    for (table->First(); !table->Eof(); table->Next()) {
      if (table->FieldByName("GLYear").AsInteger() != year) continue;
      YearRow& row = rows[table->FieldByName("GLAccountID").AsInteger()];
      for (int slot = 0; slot <= 12; ++slot) {
        const platform::TField& field =
            table->FieldByName(slot == 0 ? std::string("OpeningBal") : "Amount" + std::to_string(slot));
        row[static_cast<size_t>(slot)] += field.IsNull() ? 0 : field.AsCurrency();
      }
    }
    return rows;
  }

  // The chart of accounts in account-number order.
  std::vector<Account> Accounts() const {
    std::map<std::string, Account> by_number;
    auto table = OpenTable("GLAccnt");
    for (table->First(); !table->Eof(); table->Next()) {
      Account account{table->FieldByName("GLAccountID").AsInteger(), table->FieldByName("GLAccount").AsString(),
                      table->FieldByName("AccountName").AsString(), table->FieldByName("AccountType").AsInteger()};
      by_number[account.number] = account;
    }
    std::vector<Account> accounts;
    for (auto& [number, account] : by_number) accounts.push_back(account);
    return accounts;
  }

  // Sets fields of one `GLActual` (or `GLBudget`) row, written straight into the table.
  void SetYearRow(const std::string& table_name, int32_t account_id, int year,
                  const std::vector<std::pair<std::string, platform::Variant>>& values) {
    auto table = OpenTable(table_name);
    if (table->Locate("GLAccountID;GLYear", platform::VarArrayOf({account_id, year}), {})) {
      table->Edit();
    } else {
      table->Append();
      table->FieldByName("GLAccountID").SetAsInteger(account_id);
      table->FieldByName("GLYear").SetAsInteger(year);
      table->FieldByName("ActualBudget").SetAsString(table_name == "GLBudget" ? "B" : "A");
    }
    for (const auto& [field, value] : values) table->FieldByName(field).SetValue(value);
    table->Post();
  }

  // The report the preview is handed, written into a PDF file of the test's folder.
  std::string PdfOfPreview(const std::string& name) {
    const std::string pdf = folder() + "/" + name + ".pdf";
    std::filesystem::remove(pdf);
    context_->on_preview = [pdf](platform::Report& report) {
      ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
    };
    return pdf;
  }

  WindowRegistry windows_;
};

}  // namespace kestal::ledger_report_testing
