// The parts every printed document of the company shares (cheques, purchase orders, invoices,
// picking slips, quotes), as cells of report definitions (report_definition.h):
//
//   letterhead     the company's logo, name, address and telephone over a title rule. Without a
//                  logo the name starts at the left edge and the rule runs across the page under
//                  the telephone; with one, the logo is stretched into a 105 by 105 box at the top
//                  left and the name, address, telephone and rule move right of it and down.
//   address boxes  a ruled box with its caption (" Sold To") and five lines of a party: its name,
//                  its first address line, and the printed lines under it (party_texts.h); in an
//                  order heading a long city line goes on in a second line of its own. The
//                  ship-to box prints "Same" alone when the party has neither a ship-to name nor a
//                  first ship-to address line. A box's lines are values of the document's record,
//                  which the record source calculates (SetBoxLines).
//   value boxes    a ruled box with its caption (" Invoice no.") and one value under it.
//   page footer    a rule; the company name, then five blanks and its tax number when it has one;
//                  its address, three blanks and the telephone text.
//   order heading  what every page of an order's document (purchase order, picking slip, bill of
//                  lading, quote) begins with: the letterhead, the title centred in bold, the
//                  party's address box with the party's number at its right, the " Ship To" box
//                  beside it, the document's value boxes, and the columns' captions over a rule
//                  under the lowest of them. A later page of the document repeats it with "Page "
//                  and its number at the right of the title; every page ends with the page footer.
//
// Which documents a print run takes: the batch, or one document chosen in a list by its key,
// whatever its printed flag; a document printed before prints again as a reprint, which marks
// nothing.
//
// The company's texts: the name; the address, the first line followed by ", " and each later line
// that is set; "Tel: " and the telephone, or nothing without one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/party_texts.h"
#include "app/kit/core/report_definition.h"
#include "platform/dataset/dataset.h"

namespace kestal {

struct Letterhead {
  std::string name = {};
  std::string address = {};
  std::string phone = {};  // "Tel: " and the number, or empty
  std::string tax_no = {};
  std::string logo = {};  // the logo's image file bytes; empty: none

  // The texts of the company record `company` (CompanyName, AddressLine1 to 3, Phone, TaxNo).
  static Letterhead Of(const platform::TDataSet& company, std::string logo = {});
  // The company's logo: the bytes of the one row of the Logo table (empty without a row or picture).
  static std::string ReadLogo(ApplicationContext& context);
};

// Cells and how far down they reach, in layout units from the band's top.
struct DocumentCells {
  std::vector<ReportCell> cells = {};
  double bottom = 0;
};

// The letterhead across `width`.
DocumentCells LetterheadCells(const Letterhead& letterhead, double width);
// The page footer across `width` (a band of its height).
DocumentCells PageFooterCells(const Letterhead& letterhead, double width);

// Five lines per box (see the file comment).
std::vector<std::string> AddressBoxLines(std::string name, const PartyAddress& address);
std::vector<std::string> ShipToBoxLines(std::string name, const PartyAddress& address);
// The names of a box's line values: `prefix` followed by 1 to 5 ("SoldTo1" ...).
std::vector<std::string> BoxLineNames(std::string_view prefix);
// Sets the values of BoxLineNames(prefix) to `lines`.
void SetBoxLines(CalculatedValues& values, std::string_view prefix, const std::vector<std::string>& lines);

// The height of an address box whose city lines wrap (AddressBoxCells), and the top of an order
// heading's value boxes under it, counted from the title's top.
constexpr double kWrappingAddressBox = 118;
constexpr double kUnderAddressBoxes = 30 + kWrappingAddressBox + 6;
// The ruled box of `caption` with the line values of `prefix` under it. In a box as tall as
// kWrappingAddressBox the lines that may hold the city line take two lines each and wrap into the
// second: a city, a province and a postal code as long as their fields hold are wider than a box
// beside another.
std::vector<ReportCell> AddressBoxCells(std::string caption, CellBox box, std::string_view prefix);
// The ruled box of `caption` with the value `value` (printed through `format`) under it.
std::vector<ReportCell> ValueBoxCells(std::string caption, CellBox box, std::string value, std::string format = {},
                                      CellAlignment alignment = CellAlignment::kLeft);

// What an order's document puts in its heading (see the file comment).
struct OrderHeading {
  std::string title = {};
  std::string party_caption = {};  // the party's box: " Sold To", " Vendor"
  std::string party_prefix = {};   // its line values' prefix (BoxLineNames)
  std::string party_number = {};   // the value printed at the box's right: "CustomerNo"
  // The value boxes (ValueBoxCells), their tops counted from the title's.
  std::vector<std::vector<ReportCell>> boxes = {};
};
// Sets `report`'s first band (named `band_name`, printing the heading once per document), its
// continuation band and its page footer, across the report's width.
void SetOrderDocumentBands(ReportDefinition& report, const Letterhead& letterhead, const OrderHeading& heading,
                           const std::vector<PageColumn>& columns, std::string band_name);

// The condition of a print query that takes the one document whose integer key `key` ("I.ARInvoiceID")
// is `id`, in place of the batch's: "WHERE I.ARInvoiceID = 42".
std::string SingleDocumentCondition(std::string_view key, int64_t id);
// "Print AR Invoice 10001", or "Reprint AR Invoice 10001" for a document printed before.
std::string SingleDocumentCaption(std::string_view document, std::string_view number, bool printed);
// A print dialog captioned so marks nothing (its caption begins with "Reprint").
bool IsReprint(std::string_view caption);

}  // namespace kestal
