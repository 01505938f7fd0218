/*
 * Builds the definition of the cheque report from a selection: a query with its parameters, the
 * cells of the cheque face, the stub lines beneath it and the VOID face for forms that carry a
 * stub on. Values that no single column holds come from two callbacks, one run on a cheque row and
 * one on a stub row, and both look names and invoices up through one shared set of read tables. A
 * calculated value reaches paper only when the name set in a callback, the name in the
 * `calculated` list and the name of the cell agree.
 */
#include "app/payables/ap_cheque_report.h"

#include <memory>
#include <vector>

#include "app/kit/core/field_formats.h"
#include "app/kit/core/money.h"
#include "app/kit/core/party_texts.h"
#include "platform/locale/number_format.h"

namespace kestal {

namespace {

// The stock's geometry, in layout units (96 to the inch): the face is 3.82 inches high, a stub
// line 0.18 inches.
constexpr double kWidth = 746;
// This comes to 366.72 units. The lowest payee line ends at 290, so the whole face fits above the
// stub.
constexpr double kFaceHeight = 3.82 * 96;
constexpr double kStubLine = 0.18 * 96;
constexpr double kLine = 18;
constexpr CellFont kFont{.size = 10};

const CellBox kNumberBox{kWidth - 160, 12, 160, kLine};
const CellBox kAmountLineBox{24, 96, 520, kLine};
// The box runs from 446 to 576, which leaves 10 units before the amount box starts at 586 on the
// same line.
const CellBox kDateBox{kWidth - 300, 150, 130, kLine};
const CellBox kAmountBox{kWidth - 160, 150, 160, kLine};
// The payee's lines reach as far as the amount box above them: a city line with its province and
// postal code prints whole.
constexpr double kPayeeLeft = 48, kPayeeTop = 200, kPayeeWidth = 520;

// The inner join drops cheques without a vendor. The text ends in a line break because a WHERE
// clause is appended to it directly.
const char* const kSelect =
    "SELECT C.*, V.VendorNo, V.VendorName, V.AddressLine1, V.AddressLine2, V.City, V.StateProv, V.ZipCode, "
    "V.Country, V.CurrencyID FROM APCheq C \n"
    "INNER JOIN Vendor V ON C.VendorID = V.VendorID\n";

ReportCell Cell(ReportCell cell) {
  cell.font = kFont;
  return cell;
}
ReportCell Value(std::string name, CellBox box, CellAlignment alignment = CellAlignment::kLeft,
                 std::string format = {}) {
  return Cell(ReportCell{.name = std::move(name), .box = box, .alignment = alignment, .format = std::move(format)});
}
ReportCell Text(std::string text, CellBox box, CellAlignment alignment = CellAlignment::kLeft) {
  return Cell(TextAt(std::move(text), box, alignment));
}
CellBox PayeeLine(int line) { return {kPayeeLeft, kPayeeTop + line * kLine, kPayeeWidth, kLine}; }

std::vector<ReportCell> FaceCells() {
  std::vector<ReportCell> cells = {Value("ChequeNo", kNumberBox, CellAlignment::kRight),
                                   Value("AmountLine", kAmountLineBox),
                                   Value("ChequeDate", kDateBox, CellAlignment::kRight, kDateFormat),
                                   Value("ChequeAmount", kAmountBox, CellAlignment::kRight, kMoneyFormat),
                                   Value("VendorName", PayeeLine(0)),
                                   Value("AddressLine1", PayeeLine(1))};
  for (int line = 0; line < 3; ++line) cells.push_back(Value("Payee" + std::to_string(line + 2), PayeeLine(line + 2)));
  return cells;
}

// Reuses the boxes of the cheque face so that VOID lands where the real values would. Only the
// number stays a data value, since the form still has to show which cheque it continues.
std::vector<ReportCell> VoidFaceCells() {
  return {Value("ChequeNo", kNumberBox, CellAlignment::kRight), Text(kVoidAmount, kAmountLineBox),
          Text(kVoidDate, kDateBox, CellAlignment::kRight), Text(kVoidAmount, kAmountBox, CellAlignment::kRight),
          Text(kVoidPayee, PayeeLine(0))};
}

}  // namespace

// With an empty currency name the result still ends in the separating space.
std::string ChequeAmountLine(platform::Currency amount, std::string_view currency_name) {
  return "****" + platform::FormatCurr(kMoneyFormat, amount) + " " + std::string(currency_name);
}

ReportDefinition APChequeReport(ApplicationContext& context, const APChequeSelection& selection) {
  ReportDefinition report{.title = "AP Cheque", .width = kWidth};
  // Held by shared pointer because both callbacks capture it and run after this function has
  // returned.
  auto read = std::make_shared<ReadTables>(context);
  std::string sql = kSelect;
  if (selection.numbers) {
    // Both ends are included, so a run of a single cheque passes the same number twice.
    sql += "WHERE (C.ChequeNo >= :FirstChequeNo) AND (C.ChequeNo <= :LastChequeNo) AND (BankID=:SelectedBankID)\n";
    sql += "ORDER BY C.ChequeNo";
    report.source.parameters = {{"FirstChequeNo", platform::Variant(selection.numbers->first)},
                                {"LastChequeNo", platform::Variant(selection.numbers->second)}};
  } else {
    sql += "WHERE (C.ChequeNo IS NULL) AND (BankID=:SelectedBankID)\n";
    sql += "ORDER BY V.VendorName, V.VendorNo";
  }
  report.source.sql = std::move(sql);
  // Both selections need the bank. It is added after the branch because the numbered branch
  // assigns the whole parameter list and would discard an earlier entry.
  report.source.parameters.emplace_back("SelectedBankID", platform::Variant(selection.bank_id));
  report.source.fields = {"ChequeID",     "ChequeNo", "ChequeDate", "ChequeAmount", "VendorName", "AddressLine1",
                          "AddressLine2", "City",     "StateProv",  "ZipCode",      "Country"};
  report.source.calculated = {"AmountLine", "Payee2", "Payee3", "Payee4"};
  report.source.calculate = [read](const platform::TDataSet& cheque, CalculatedValues& values) {
    const platform::TField& currency = cheque.FieldByName("CurrencyID");
    std::string currency_name;
    // A vendor without a currency, or with one the table lacks, leaves the name empty and the
    // cheque still gets its amount line.
    if (!currency.IsNull()) {
      const platform::Variant name =
          read->Get("Currency").Lookup("CurrencyID", platform::Variant(currency.AsInteger()), "CurrencyName");
      if (!name.IsNullOrEmpty()) currency_name = name.AsString();
    }
    values.Set("AmountLine",
               platform::Variant(ChequeAmountLine(MoneyOf(cheque.FieldByName("ChequeAmount")), currency_name)));
    const std::vector<std::string> lines = PrintedLines(PartyAddress::Of(cheque));
    // The face has room for three lines, so a fourth is dropped. With fewer, the remaining Payee
    // values stay unset.
    for (size_t line = 0; line < lines.size() && line < 3; ++line) {
      values.Set("Payee" + std::to_string(line + 2), platform::Variant(lines[line]));
    }
  };
  report.detail = {RowBand{.name = "Cheque", .height = kFaceHeight, .cells = FaceCells(), .new_page = true}};

  report.sub_detail = SubDetailLevel{
      .source = {.table = "APInvChq",
                 .index = "ChequeIDSeq",
                 .fields = {"PaymentAmount"},
                 .calculated = {"InvoiceNo", "InvoiceDate"},
                 .calculate =
                     [read](const platform::TDataSet& line, CalculatedValues& values) {
                       const platform::TField& invoice_id = line.FieldByName("APInvoiceID");
                       // Leaving early skips only the invoice's number and date. The payment is a
                       // stored field of the line and does not depend on this callback.
                       if (invoice_id.IsNull()) return;
                       cairn::TCairnTable& invoices = read->Get("APInv");
                       const platform::Variant found = invoices.Lookup(
                           "APInvoiceID", platform::Variant(invoice_id.AsInteger()), "InvoiceNo;InvoiceDate");
                       if (found.IsNullOrEmpty()) return;
                       // The items come in the order of the field list given to the lookup: number
                       // first, then date.
                       values.Set("InvoiceNo", found.Items().at(0));
                       values.Set("InvoiceDate", found.Items().at(1));
                     }},
      .link = {Linked("ChequeID")},
      .lines = {RowBand{
          .name = "Stub",
          .height = kStubLine,
          .cells = {
              Value("InvoiceNo", {kPayeeLeft, 0, 160, kStubLine}),
              Value("InvoiceDate", {kPayeeLeft + 180, 0, 110, kStubLine}, CellAlignment::kLeft, kDateFormat),
              Value("PaymentAmount", {kPayeeLeft + 310, 0, 140, kStubLine}, CellAlignment::kRight, kMoneyFormat)}}}};
  // The VOID face is as high as the cheque face, so a continued stub starts at the same height as
  // on the first form.
  report.documents =
      DocumentPages{.continued = RowBand{.name = "Void", .height = kFaceHeight, .cells = VoidFaceCells()},
                    .page_footer = RowBand{.name = "Foot", .height = 0}};
  return report;
}

}  // namespace kestal
