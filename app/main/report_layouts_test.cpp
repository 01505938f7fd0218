// Every report definition of the program laid out with the widest values its cells may print, and
// its pages read back: no printed text is cut at its column's edge, runs past its column or over
// another text.
//
// The widest values, by what a cell prints: a date its widest date in the cell's picture; an
// amount or a quantity -9,999,999.99 (the whole digits the money picture spells, in cents) through
// the cell's picture; a whole number eight digits; a stored text as many characters as its field
// holds. Texts are written as people type them: codes in capitals and digits, names and
// descriptions in words with capitals (a name of forty 'W's fits no sane layout). A value the
// report calculates takes the widest text it can make, from the table below.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/inventory/reports/inventory_reports.h"
#include "app/kit/core/command_table.h"
#include "app/kit/core/company_test_support.h"
#include "app/kit/core/document_parts.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/party_texts.h"
#include "app/kit/core/report_definition.h"
#include "app/kit/core/report_rows.h"
#include "app/kit/lists/data_list_window.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/defined_report.h"
#include "app/ledger/reports/general_ledger_report.h"
#include "app/ledger/reports/trial_balance_report.h"
#include "app/ledger/statement_amounts.h"
#include "app/ledger/statements/financial_statement_report.h"
#include "app/main/modules.h"
#include "app/payables/ap_cheque_report.h"
#include "app/payables/order_documents.h"
#include "app/payables/reports/ap_reports.h"
#include "app/payables/reports/po_reports.h"
#include "app/receivables/invoice_print_texts.h"
#include "app/receivables/invoices/ar_invoice_report.h"
#include "app/receivables/reports/ar_reports.h"
#include "app/receivables/sales_analysis/sales_reports.h"
#include "app/salesorders/order_document_reports.h"
#include "app/salesorders/reports/quantity_available.h"
#include "app/salesorders/reports/sales_order_reports.h"
#include "app/schema/company_schema.h"
#include "platform/locale/date_calendar.h"
#include "platform/report/report.h"
#include "platform/report/report_band.h"
#include "platform/report/report_element.h"
#include "platform/report/report_faces.h"
#include "platform/report/report_pages.h"
#include "platform/report/report_text.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"

namespace kestal {
namespace {

using platform::Variant;

// Text as people type it, cut to a field's length.
std::string Typed(const std::string& pattern, int length) {
  std::string text;
  while (static_cast<int>(text.size()) < length) text += pattern;
  text.resize(static_cast<size_t>(length));
  while (!text.empty() && text.back() == ' ') text.back() = 'x';
  return text;
}
// The company numbers its vendors, customers, documents and cheques by counters: codes are digits.
std::string Code(int length) { return Typed("1234567890", length); }
std::string Words(int length) { return Typed("Westmoreland Hardware Mining Supplies ", length); }

// A stored text is a code when its field says it numbers or names by a short key.
bool IsCode(const FieldSchema& field) {
  const std::string& name = field.name;
  return field.size <= 10 || name.ends_with("No") || name.ends_with("Code");
}

// The lines of an address as a document prints them: the name, then the printed address lines,
// which hold 35 characters as a party's address line does.
void AddAddressLines(std::map<std::string, Variant>& widest, const std::string& prefix, const std::string& name) {
  widest[prefix + "1"] = Variant(name);
  for (int line = 2; line <= 5; ++line) widest[prefix + std::to_string(line)] = Variant(Words(35));
}

// The widest values the receivables' and the sales orders' reports and documents calculate: looked-up
// names as their fields hold them, and the widest of the texts they choose from.
const std::map<std::string, Variant>& SalesWidest() {
  static const std::map<std::string, Variant> widest = [] {
    std::map<std::string, Variant> values = {
        {"Title", Variant("Credit Note")},
        {"StatusText", Variant("Completed")},
        {"Status", Variant("Completed")},
        {"Freight", Variant("Prepaid/Charge")},
        {"Terms", Variant(PrintedTerms(false, 12.75, 999, 0))},
        {"Tax1DescriptionRate", Variant(TaxDescriptionRate(Words(20), 14.975))},
        {"Tax2DescriptionRate", Variant(TaxDescriptionRate(Words(20), 14.975))},
        {"Tax1Text", Variant(TaxDescriptionRate(Words(20), 14.975))},
        {"Tax2Text", Variant(TaxDescriptionRate(Words(20), 14.975))},
        {"ApplicableTaxCodes", Variant(Code(3))},
        {"ItemNo", Variant(Code(20))},
        {"ItemNoShown", Variant(Code(20))},
        {"LineDescription", Variant(Words(40))},
        {"ItemText", Variant(Words(40))},
        // An invoice's own description, or an item's.
        {"DescriptionShown", Variant(Words(60))},
        {"CustomerName", Variant(Words(40))},
        {"CustomerNamePhone", Variant(Words(40) + "   " + Code(20))},
        {"FullName", Variant(Words(30) + " " + Words(30))},
        {"CurrencyName", Variant(Words(20))},
        {"WarehouseName", Variant(Words(20))},
        {"CarrierName", Variant(Words(20))},
        // A message, in sentences.
        {"CustomerMessage", Variant(Typed("Thank you for your order: every delivery is insured. ", 200))},
        // Days since an invoice's date: one of more than twenty years is long written off.
        {"Age", Variant(9999)},
        {"TotalsCaption", Variant("Report Totals:")},
        {"TaxTotalLines", Variant(Words(20) + " @ 14.975%   (9,999,999.99)   " + Words(20) + "\n" + Words(20) +
                                  " @ 14.975%   (9,999,999.99)   " + Words(20))},
    };
    AddAddressLines(values, "SoldTo", Words(40));
    AddAddressLines(values, "ShipTo", Words(40));
    AddAddressLines(values, "Address", Code(10) + "   " + Words(40));
    return values;
  }();
  return widest;
}

// The widest values the reports calculate.
const std::map<std::string, Variant>& CalculatedWidest() {
  static const std::map<std::string, Variant> widest = {
      {"NotPosted", Variant("Not Posted")},
      {"InvoiceLabel", Variant("99999999 invoices   (9,999,999.99)")},
      {"ChequeLabel", Variant("99999999 cheques   (9,999,999.99)")},
      {"CurrencyCaption", Variant(Words(20) + ":")},
      // Counts of a period's documents: a million is beyond any company this program keeps.
      {"Invoices", Variant(9999999)},
      {"Cheques", Variant(9999999)},
      {"QuantityP", Variant(-9999999.99)},
      {"OpeningBalance", Variant(-9999999.99)},
      {"Balance", Variant(-9999999.99)},
      {"TypeText", Variant("Mfg Receipt")},
  };
  return widest;
}

// A city line as a party's address prints it, each part as long as its field holds.
std::string WidestCityLine() { return Words(35) + ", " + Words(20) + "     " + Code(10); }

// The widest values the ledger's, the payables' and the stock reports calculate: names and lines
// looked up in other tables as long as those fields hold, and texts made of codes.
const std::map<std::string, Variant>& LookedUpWidest() {
  static const std::map<std::string, Variant> widest = [] {
    std::map<std::string, Variant> values = {
        {"AccountTypeName", Variant("Liability")},
        {"SourceType", Variant("AR Pmt")},
        {"TransDescriptionPlus", Variant(Words(60) + " for " + Words(40) + " (" + Code(10) + ")")},
        {"AmountLine", Variant("****9,999,999.99 " + Words(20))},
        {"Payee2", Variant(Words(35))},
        {"Payee3", Variant(WidestCityLine())},
        {"Payee4", Variant(Words(20))},
        {"InvoiceNo", Variant(Code(10))},
        {"VendorName", Variant(Words(40))},
        {"WarehouseName", Variant(Words(20))},
        {"CarrierName", Variant(Words(20))},
        {"CurrencyName", Variant(Words(20))},
        {"Description", Variant(Words(40))},
        {"VItemNo", Variant(Code(20))},
        {"StatusText", Variant("Work Sheet")},
        {"Status", Variant("Work Sheet")},
        {"Freight", Variant("Prepaid/Charge")},
        {"Terms", Variant("Terms: 99.99% 999   Net 999   Delay 999")},
        {"Orders", Variant(9999999)},
        {"Name", Variant(Words(40))},
        {"ItemQtyOnHand", Variant(-9999999.99)},
        {"Receipts", Variant(-9999999.99)},
        {"Adjustments", Variant(-9999999.99)},
        {"Sales", Variant(-9999999.99)},
        {"ClosingBalance", Variant(-9999999.99)},
    };
    // The lines of a party's address box: its name, two address lines, the city line, the country.
    const std::vector<std::string> address = {Words(40), Words(35), WidestCityLine(), WidestCityLine(), Words(20)};
    for (const char* prefix : {"Vendor", "ShipTo"}) {
      const std::vector<std::string> names = BoxLineNames(prefix);
      for (size_t line = 0; line < names.size(); ++line) values[names[line]] = Variant(address.at(line));
    }
    return values;
  }();
  return widest;
}

// A 96-per-inch device, as the report layer measures on.
QImage& Device() {
  static QImage device = [] {
    QImage image(1, 1, QImage::Format_RGB32);
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    return image;
  }();
  return device;
}

double WidthIn(const QFont& font, const QString& text) {
  return QFontMetricsF(font, &Device()).horizontalAdvance(text);
}

double WidthIn(const CellFont& font, const std::string& text) {
  return WidthIn(platform::ReportFaces::Installed().Font(platform::ReportFont{.size = font.size, .bold = font.bold}),
                 platform::ReportQString(text));
}

bool IsDatePicture(const std::string& format) {
  return !format.empty() && format.find_first_of("#0") == std::string::npos;
}

// Where a definition's values come from: the company tables its sources read.
std::vector<const TableSchema*> TablesOf(const RecordSource& source) {
  std::vector<const TableSchema*> tables;
  if (const TableSchema* table = FindCompanyTable(source.table)) tables.push_back(table);
  const QString sql = QString::fromStdString(source.sql);
  static const QRegularExpression word(R"(\b[A-Za-z]\w*\b)");
  for (auto match = word.globalMatch(sql); match.hasNext();) {
    if (const TableSchema* table = FindCompanyTable(match.next().captured().toStdString())) {
      if (std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(table);
    }
  }
  return tables;
}

class WidestValues {
 public:
  explicit WidestValues(const ReportDefinition& definition) {
    tables_ = TablesOf(definition.source);
    if (definition.sub_detail) {
      for (const TableSchema* table : TablesOf(definition.sub_detail->source)) tables_.push_back(table);
    }
  }

  // The widest value `cell` may print; records what it cannot tell.
  Variant Of(const ReportCell& cell) {
    const FieldSchema* field = nullptr;
    for (const TableSchema* table : tables_) {
      if ((field = table->FindField(cell.name)) != nullptr) break;
    }
    if (IsDatePicture(cell.format) || (field != nullptr && field->type == platform::ftDate)) return WidestDate(cell);
    if (!cell.format.empty()) return Variant(-9999999.99);
    if (const auto found = CalculatedWidest().find(cell.name); found != CalculatedWidest().end()) {
      return found->second;
    }
    if (const auto found = SalesWidest().find(cell.name); found != SalesWidest().end()) return found->second;
    if (field == nullptr) {
      if (const auto found = LookedUpWidest().find(cell.name); found != LookedUpWidest().end()) return found->second;
      unknown.insert(cell.name);
      return {};
    }
    switch (field->type) {
      case platform::ftString:
        return Variant(IsCode(*field) ? Code(field->size) : Words(field->size));
      case platform::ftCurrency:
      case platform::ftFloat:
        return Variant(-9999999.99);
      case platform::ftInteger:
      case platform::ftSmallint:
      case platform::ftAutoInc:
        return Variant(99999999);
      case platform::ftMemo:
        // A memo holds any length: a note of a few lines, as the lists' rows write one.
        return Variant(Words(160));
      default:
        unknown.insert(cell.name);
        return {};
    }
  }

  std::set<std::string> unknown;

 private:
  static Variant WidestDate(const ReportCell& cell) {
    Variant widest;
    double widest_width = -1;
    for (int month = 1; month <= 12; ++month) {
      const Variant date = Variant::FromDateTime(platform::EncodeDate(2028, month, 28));
      const double width = WidthIn(cell.font, CellText(cell, date));
      if (width > widest_width) {
        widest = date;
        widest_width = width;
      }
    }
    return widest;
  }

  std::vector<const TableSchema*> tables_;
};

// One row of every band of the definition, each value as wide as it gets; a report of documents
// prints them as one document.
ReportRows WidestRows(const ReportDefinition& definition, WidestValues& widest) {
  std::vector<const RowBand*> bands;
  if (definition.documents) bands = {&definition.documents->continued, &definition.documents->page_footer};
  for (const GroupLevel& group : definition.groups) {
    for (const RowBand& band : group.header) bands.push_back(&band);
  }
  for (const RowBand& band : definition.detail) bands.push_back(&band);
  if (definition.sub_detail) {
    for (const auto* level :
         {&definition.sub_detail->header, &definition.sub_detail->lines, &definition.sub_detail->footer}) {
      for (const RowBand& band : *level) bands.push_back(&band);
    }
  }
  for (auto group = definition.groups.rbegin(); group != definition.groups.rend(); ++group) {
    for (const RowBand& band : group->footer) bands.push_back(&band);
  }
  for (const RowBand& band : definition.summary) bands.push_back(&band);
  ReportRows rows;
  for (const RowBand* band : bands) {
    ReportRow row{.band = band, .values = {}, .document = definition.documents ? 0 : -1};
    for (const ReportCell& cell : band->cells) {
      const bool value = cell.kind == ReportCell::Kind::kValue || cell.kind == ReportCell::Kind::kSum;
      Variant shown = value ? widest.Of(cell) : Variant();
      // A wrapped text in words of its own: a value cut short elsewhere never reads as its first line.
      if (cell.wrap && shown.Type() == platform::VarType::kString) {
        shown = Variant(Typed("Quarry Junction Oxbow Freight ", static_cast<int>(shown.AsString().size())));
      }
      row.values.push_back(std::move(shown));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The texts of the rows' values that print whole (`wrapped` false) or wrapped into lines.
std::multiset<std::string> ValueTexts(const ReportRows& rows, bool wrapped) {
  std::multiset<std::string> texts;
  for (const ReportRow& row : rows) {
    for (size_t i = 0; i < row.values.size(); ++i) {
      const ReportCell& cell = row.band->cells[i];
      if ((cell.kind == ReportCell::Kind::kValue || cell.kind == ReportCell::Kind::kSum) && cell.wrap == wrapped) {
        texts.insert(CellText(cell, row.values[i]));
      }
    }
  }
  return texts;
}

// The fixed texts of the rows' bands: a letterhead's name reads like the start of a longer value
// but is no cut one.
std::set<std::string> FixedTexts(const ReportRows& rows) {
  std::set<std::string> texts;
  for (const ReportRow& row : rows) {
    for (const ReportCell& cell : row.band->cells) {
      if (cell.kind == ReportCell::Kind::kText) texts.insert(cell.name);
    }
  }
  return texts;
}

bool StartsOneOf(const std::multiset<std::string>& texts, const std::string& start) {
  return std::any_of(texts.begin(), texts.end(), [&start](const std::string& text) { return text.starts_with(start); });
}

struct Ink {
  std::string text;
  QRectF box;   // the text's box
  QRectF seen;  // where its letters are
};

std::vector<Ink> InkOf(const platform::ReportPages& pages, int index) {
  std::vector<Ink> inks;
  for (const platform::ReportPage::Text& text : pages.Page(index).Texts()) {
    if (text.text.trimmed().isEmpty()) continue;
    const QFontMetricsF metrics(pages.StyleFont(text.style), &Device());
    const double width = metrics.horizontalAdvance(text.text);
    double left = text.box.left();
    if (text.alignment == platform::ReportAlignment::kRight) left = text.box.right() - width;
    if (text.alignment == platform::ReportAlignment::kCenter) left = text.box.center().x() - width / 2;
    inks.push_back({platform::ReportStringOf(text.text), text.box,
                    QRectF(left, text.box.top(), width, std::min(text.box.height(), metrics.height()))});
  }
  return inks;
}

// What is wrong with the laid-out pages: texts cut, past their boxes, or over each other; `whole`
// are the values' texts that print whole, `wrapped` those broken into lines, `fixed` the texts no value gave.
std::vector<std::string> LayoutFaults(const platform::ReportPages& pages, const std::multiset<std::string>& whole,
                                      const std::multiset<std::string>& wrapped,
                                      const std::set<std::string>& fixed = {}) {
  constexpr double kTolerance = 0.5;
  std::vector<std::string> faults;
  for (int page = 0; page < pages.Count(); ++page) {
    const std::vector<Ink> inks = InkOf(pages, page);
    for (size_t i = 0; i < inks.size(); ++i) {
      const Ink& ink = inks[i];
      // A wrapped code or number is never broken in two (it would read as two): a start of one,
      // half of it or more, printed alone.
      for (const std::string& text : wrapped) {
        if (text.find(' ') == std::string::npos && text.size() > ink.text.size() && text.starts_with(ink.text) &&
            2 * ink.text.size() >= text.size() && !whole.contains(ink.text) && !wrapped.contains(ink.text)) {
          faults.push_back("\"" + text + "\" is broken inside a word after \"" + ink.text + "\"");
          break;
        }
      }
      if (!whole.contains(ink.text) && !fixed.contains(ink.text) && !StartsOneOf(wrapped, ink.text)) {
        for (const std::string& text : whole) {
          if (text.size() > ink.text.size() && text.starts_with(ink.text)) {
            faults.push_back("\"" + text + "\" is cut to \"" + ink.text + "\"");
            break;
          }
        }
      }
      if (ink.seen.left() < ink.box.left() - kTolerance || ink.seen.right() > ink.box.right() + kTolerance) {
        faults.push_back("\"" + ink.text + "\" runs past its column");
      }
      for (size_t j = i + 1; j < inks.size(); ++j) {
        const QRectF over = ink.seen.intersected(inks[j].seen);
        if (over.width() > kTolerance && over.height() > kTolerance) {
          faults.push_back("\"" + ink.text + "\" and \"" + inks[j].text + "\" print over each other");
        }
      }
    }
  }
  return faults;
}

std::vector<std::string> LayoutFaults(const platform::ReportPages& pages, const ReportRows& rows) {
  return LayoutFaults(pages, ValueTexts(rows, false), ValueTexts(rows, true), FixedTexts(rows));
}

struct DefinitionCase {
  std::string name;
  std::function<ReportDefinition(ApplicationContext&)> define;
};

std::vector<DefinitionCase> EveryDefinition() {
  std::vector<DefinitionCase> cases = {
      {"Trial Balance",
       [](ApplicationContext& context) {
         return TrialBalanceDefinition(context, {.period = 12, .year = 2028, .period_caption = "Period: 12/2028"});
       }},
      {"General Ledger",
       [](ApplicationContext& context) {
         return GeneralLedgerDefinition(
             context,
             {.period = 12, .year = 2028, .period_caption = "Period: 12/2028", .totals_caption = "Period 12 Totals:"});
       }},
      {"Open Payables",
       [](ApplicationContext&) {
         return OpenPayablesDefinition(
             {.currency_id = 1, .currency_name = Words(20), .vendor_id = 1, .vendor_name = Words(40)});
       }},
      {"AP History",
       [](ApplicationContext&) {
         return APHistoryDefinition({.currency_id = 1,
                                     .currency_name = Words(20),
                                     .vendor_id = 1,
                                     .vendor_name = Words(40),
                                     .year = 2028,
                                     .period = 12});
       }},
      {"Purchase Order Status",
       [](ApplicationContext& context) { return PurchaseOrderStatusDefinition(context.Database(), {}); }},
      {"Purchase Order Detail",
       [](ApplicationContext& context) { return PurchaseOrderDetailDefinition(context.Database(), {}); }},
      {"Purchase Orders",
       [](ApplicationContext& context) {
         return PurchaseOrderReport(context.Database(), Letterhead::Of(context.Company()), kUnprintedPurchaseOrders);
       }},
      {"AP Cheques", [](ApplicationContext& context) { return APChequeReport(context, {.bank_id = 1}); }},
      {"Aged Trial Balance",
       [](ApplicationContext& context) {
         return AgedTrialBalanceDefinition(context, {.as_of = platform::EncodeDate(2028, 12, 28)});
       }},
      {"AR History",
       [](ApplicationContext&) {
         return ARHistoryDefinition({.currency_id = 1,
                                     .currency_name = Words(20),
                                     .customer_id = 1,
                                     .customer_name = Words(40),
                                     .year = 2028,
                                     .period = 12});
       }},
      {"AR Statements",
       [](ApplicationContext& context) {
         return StatementsDefinition(context, {.as_of = platform::EncodeDate(2028, 12, 28)});
       }},
      {"AR Invoices",
       [](ApplicationContext& context) {
         return ARInvoiceReport(context, ARInvoicePrintSettings::Of(context), kUnprintedInvoices);
       }},
      {"Sales Invoice Register",
       [](ApplicationContext& context) {
         return SalesInvoiceRegisterDefinition(context, {.year = 2028, .period = 12});
       }},
      {"Quantity Available", [](ApplicationContext& context) { return QuantityAvailableDefinition(context, {}); }},
      {"Picking Slips",
       [](ApplicationContext& context) {
         return PickingSlipReport(context.Database(), Letterhead::Of(context.Company()), kUnprintedPickingSlips);
       }},
      {"Bills of Lading",
       [](ApplicationContext& context) {
         return BillOfLadingReport(context.Database(), Letterhead::Of(context.Company()), kUnprintedBillsOfLading);
       }},
      {"Quote",
       [](ApplicationContext& context) {
         return QuoteReport(context.Database(), Letterhead::Of(context.Company()), 1, Words(60));
       }},
  };
  for (size_t format = 0; format < ColumnFormatNames().size(); ++format) {
    cases.push_back({"Financial Statement: " + ColumnFormatNames()[format], [format](ApplicationContext& context) {
                       return StatementDefinition(
                           context, {.period = 12, .year = 2028, .format = static_cast<ColumnFormat>(format)});
                     }});
  }
  for (const SalesReportEntry& entry : SalesReportEntries()) {
    if (entry.report == SalesReport::kInvoiceRegister) continue;
    cases.push_back({entry.caption, [report = entry.report](ApplicationContext&) {
                       return SalesByDefinition(report, {.year = 2028, .period = 12});
                     }});
  }
  for (const InventoryReportEntry& entry : InventoryReportEntries()) {
    cases.push_back({entry.title, [report = entry.report](ApplicationContext& context) {
                       return InventoryReportDefinition(context, report, {.year = 2028, .period = 12});
                     }});
  }
  for (SalesOrderReport report :
       {SalesOrderReport::kOrderStatus, SalesOrderReport::kOrderDetail, SalesOrderReport::kBackordersByItem}) {
    cases.push_back(
        {"Sales order report " + std::to_string(static_cast<int>(report)),
         [report](ApplicationContext& context) { return SalesOrderReportDefinition(context, report, {}); }});
  }
  return cases;
}

// The company's letterhead as long as its fields hold.
class ReportLayoutsTest : public testing::Test, protected kit_testing::ScratchCompany {
 protected:
  ReportLayoutsTest()
      : ScratchCompany({{"CompanyName", Variant(Words(40))},
                        {"AddressLine1", Variant(Words(40))},
                        {"AddressLine2", Variant(Words(40))},
                        {"AddressLine3", Variant(Words(40))}}) {}
};

// The reports whose columns are still to be sized for their widest values; each is laid out all the
// same, and must keep failing until it is sized (then it leaves this list).
const std::set<std::string>& NotYetSized() {
  static const std::set<std::string> reports = {};
  return reports;
}

TEST_F(ReportLayoutsTest, NoReportCutsOrOverprintsTheWidestValuesItsFieldsHold) {
  for (const DefinitionCase& c : EveryDefinition()) {
    SCOPED_TRACE(c.name);
    if (NotYetSized().contains(c.name)) {
      const ReportDefinition definition = c.define(*context_);
      WidestValues widest(definition);
      const ReportRows rows = WidestRows(definition, widest);
      RowsLayout layout(definition, rows, platform::ReportPaper::kLetter);
      EXPECT_FALSE(widest.unknown.empty() && LayoutFaults(*layout.Report().Prepare(), rows).empty())
          << c.name << " is sized now: take it off the list";
      continue;
    }
    const ReportDefinition definition = c.define(*context_);
    WidestValues widest(definition);
    const ReportRows rows = WidestRows(definition, widest);
    for (const std::string& name : widest.unknown) ADD_FAILURE() << c.name << ": no widest value known for " << name;
    RowsLayout layout(definition, rows, platform::ReportPaper::kLetter);
    const std::shared_ptr<const platform::ReportPages> pages = layout.Report().Prepare();
    for (const std::string& fault : LayoutFaults(*pages, rows)) ADD_FAILURE() << c.name << ": " << fault;
  }
}

// The lists' reports, printed by each list's Print command over one row of every company table
// holding the widest values its fields hold; the rows link to each other (every key 1), so a
// list's looked-up names are as wide as they get too.
class ListReportLayoutsTest : public ReportLayoutsTest {
 protected:
  ListReportLayoutsTest() {
    FillProgram(commands_, windows_);
    context_->windows = &windows_;
    context_->commands = &commands_;
    for (const TableSchema& table : CompanyTables()) {
      if (table.name != "Company") AddRow(table.name, WidestRow(table));
    }
  }
  ~ListReportLayoutsTest() override { platform::Application::Instance().FreeAllForms(); }

  static kit_testing::CompanyValues WidestRow(const TableSchema& table) {
    kit_testing::CompanyValues values;
    for (const FieldSchema& field : table.fields) {
      const std::string& name = field.name;
      switch (field.type) {
        case platform::ftString:
          values.emplace_back(name, Variant(IsCode(field) ? Code(field.size) : Words(field.size)));
          break;
        case platform::ftMemo:
          values.emplace_back(name, Variant(Words(160)));
          break;
        case platform::ftSmallint:
        case platform::ftInteger:
        case platform::ftAutoInc:
          if (name.ends_with("ID") || field.type == platform::ftSmallint) {
            values.emplace_back(name, Variant(1));
          } else if (name.find("Year") != std::string::npos) {
            values.emplace_back(name, Variant(2028));
          } else if (name.find("Period") != std::string::npos) {
            values.emplace_back(name, Variant(12));
          } else {
            values.emplace_back(name, Variant(99999999));
          }
          break;
        case platform::ftFloat:
        case platform::ftCurrency:
          values.emplace_back(name, Variant(-9999999.99));
          break;
        case platform::ftDate:
          values.emplace_back(name, Variant::FromDateTime(platform::EncodeDate(2028, 5, 28)));
          break;
        case platform::ftBoolean:
          values.emplace_back(name, Variant(true));
          break;
        default:
          break;
      }
    }
    return values;
  }

  CommandTable commands_;
  WindowRegistry windows_;
};

// The texts of the report's values over its rows: those its detail band wraps apart.
struct ListValueTexts {
  std::multiset<std::string> whole;
  std::multiset<std::string> wrapped;
};

ListValueTexts ValueTextsOf(platform::Report& report) {
  std::set<std::string> wrapping;
  if (const platform::ReportBand* detail = report.Band(platform::ReportBandKind::kDetail)) {
    for (const auto& element : detail->Elements()) {
      const auto* text = dynamic_cast<const platform::ReportDataText*>(element.get());
      if (text != nullptr && text->WordWrap()) wrapping.insert(text->FieldName());
    }
  }
  ListValueTexts texts;
  platform::TDataSet& data = *report.DataSet();
  for (data.First(); !data.Eof(); data.Next()) {
    for (const auto& field : data.Fields()) {
      const std::string text = field->IsBlob() ? field->Text() : field->DisplayText();
      (wrapping.contains(field->FieldName()) ? texts.wrapped : texts.whole).insert(text);
    }
  }
  return texts;
}

// The lists' reports still to be sized, as NotYetSized.
const std::set<std::string>& NotYetSizedLists() {
  static const std::set<std::string> reports = {};
  return reports;
}

TEST_F(ListReportLayoutsTest, NoListReportCutsOrOverprintsTheWidestValuesItsFieldsHold) {
  std::set<std::string> tried;
  for (const Command& command : commands_.Commands()) {
    if (windows_.KindOf(command.form) != WindowKind::kList || tried.contains(command.form)) continue;
    SCOPED_TRACE(command.form);
    tried.insert(command.form);
    // A list that opens only on a record of another window (the bank book) is left out.
    auto* list = dynamic_cast<DataListWindow*>(OpenWindow(*context_, command.form));
    if (list == nullptr) continue;
    context_->on_preview = [&](platform::Report& report) {
      const std::shared_ptr<const platform::ReportPages> pages = report.Prepare();
      const ListValueTexts texts = ValueTextsOf(report);
      EXPECT_FALSE(texts.whole.empty()) << report.Title() << " prints none of the widest rows";
      const std::vector<std::string> faults = LayoutFaults(*pages, texts.whole, texts.wrapped);
      if (NotYetSizedLists().contains(report.Title())) {
        EXPECT_FALSE(faults.empty()) << report.Title() << " is sized now: take it off the list";
        return;
      }
      for (const std::string& fault : faults) ADD_FAILURE() << report.Title() << ": " << fault;
    };
    {
      // A list without a report says so in a message.
      platform::ModalScript script;
      script.Answer(platform::mrOk);
      list->Print();
    }
    list->close();
  }
  context_->on_preview = nullptr;
}

}  // namespace
}  // namespace kestal
