// The parts printed documents share: the company's letterhead and page footer from its record and
// logo, the address boxes with the "Same" rule, and which documents a print run takes.
#include "app/kit/core/document_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kit/core/company_test_support.h"

namespace kestal {
namespace {

using platform::Variant;

// Finds a text cell by its whole text, not a part of it, and returns null when there is none. The
// pointer leads into `parts`, so `parts` must outlive its use.
const ReportCell* CellShowing(const DocumentCells& parts, const std::string& text) {
  for (const ReportCell& cell : parts.cells) {
    if (cell.kind == ReportCell::Kind::kText && cell.name == text) return &cell;
  }
  return nullptr;
}

// Returns the first cell of the kind. That is enough for the letterhead, which has at most one
// picture and one rule.
const ReportCell* CellOf(const DocumentCells& parts, ReportCell::Kind kind) {
  for (const ReportCell& cell : parts.cells) {
    if (cell.kind == kind) return &cell;
  }
  return nullptr;
}

// The company's texts from its record, its logo from the Logo table, and where the letterhead
// puts them with a logo and without.
class LetterheadTest : public kit_testing::CompanyTest {
 protected:
  // AddressLine2 is left out on purpose: the expected address then shows that an unset line
  // between two set ones leaves no stray comma.
  LetterheadTest()
      : CompanyTest({{"CompanyName", Variant("Acme Ltd")},
                     {"AddressLine1", Variant("1 Main St")},
                     {"AddressLine3", Variant("Ottawa")},
                     {"Phone", Variant("555-0100")},
                     {"TaxNo", Variant("R1234")}}) {}
};

TEST_F(LetterheadTest, TheLetterheadTakesTheCompanysTextsAndMovesBesideItsLogo) {
  // This must run before the row is added below, since it checks the empty table.
  EXPECT_EQ(Letterhead::ReadLogo(*context_), "") << "no row";
  // Two of the four bytes are not printable, so the comparison further down shows that the picture
  // comes back byte for byte.
  AddRow("Logo", {{"Logo", Variant(std::string("BM\x01\x02", 4))}});
  const Letterhead letterhead = Letterhead::Of(context_->Company(), Letterhead::ReadLogo(*context_));
  EXPECT_EQ(letterhead.name, "Acme Ltd");
  EXPECT_EQ(letterhead.address, "1 Main St, Ottawa");
  EXPECT_EQ(letterhead.phone, "Tel: 555-0100");
  EXPECT_EQ(letterhead.logo, std::string("BM\x01\x02", 4));

  const DocumentCells beside = LetterheadCells(letterhead, 750);
  ASSERT_NE(CellOf(beside, ReportCell::Kind::kPicture), nullptr);
  EXPECT_EQ(CellOf(beside, ReportCell::Kind::kPicture)->box.width, 105);
  EXPECT_EQ(CellShowing(beside, "Acme Ltd")->box.left, 152);
  EXPECT_EQ(CellShowing(beside, "Acme Ltd")->box.top, 41);
  EXPECT_EQ(CellShowing(beside, "Tel: 555-0100")->box.left, 152);
  const ReportCell* rule = CellOf(beside, ReportCell::Kind::kRule);
  EXPECT_EQ(rule->box.top, 112);
  EXPECT_EQ(rule->box.left, 152);
  // The rule ends at the page's right edge: 750 - 152 = 598.
  EXPECT_EQ(rule->box.width, 598);

  // The same company without logo and telephone, so that a difference in the cells comes from
  // these two alone.
  Letterhead plain = letterhead;
  plain.logo.clear();
  plain.phone.clear();
  const DocumentCells across = LetterheadCells(plain, 730);
  EXPECT_EQ(CellOf(across, ReportCell::Kind::kPicture), nullptr);
  EXPECT_EQ(CellShowing(across, "Acme Ltd")->box.left, 0);
  EXPECT_EQ(CellOf(across, ReportCell::Kind::kRule)->box.top, 68);
  EXPECT_EQ(CellOf(across, ReportCell::Kind::kRule)->box.width, 730);
  // The bottoms are 72 without the logo and 125 with it, so what follows on the page moves up when
  // there is none.
  EXPECT_LT(across.bottom, beside.bottom);

  EXPECT_NE(CellShowing(PageFooterCells(letterhead, 750), "Acme Ltd     R1234"), nullptr);
  EXPECT_NE(CellShowing(PageFooterCells(letterhead, 750), "1 Main St, Ottawa   Tel: 555-0100"), nullptr);
  plain.tax_no.clear();
  EXPECT_NE(CellShowing(PageFooterCells(plain, 750), "Acme Ltd"), nullptr);
  // The three blanks stay at the end when there is no telephone, because the footer joins the
  // texts without testing for it.
  EXPECT_NE(CellShowing(PageFooterCells(plain, 750), "1 Main St, Ottawa   "), nullptr);
}

TEST(DocumentPartsTest, AddressBoxesPrintTheirPartyOrSame) {
  // The empty second field prints no blank line in the middle. The later lines move up and the
  // blank comes last, which keeps the box at five lines.
  const PartyAddress address{"1 Main St", "", "Ottawa", "ON", "K1A", "Canada"};
  using Lines = std::vector<std::string>;
  EXPECT_EQ(AddressBoxLines("Brown Inc", address),
            (Lines{"Brown Inc", "1 Main St", "Ottawa, ON     K1A", "Canada", ""}));
  // The other address fields do not count: "Dock 4" and a city are set here, and the box still
  // prints "Same".
  EXPECT_EQ(ShipToBoxLines("", PartyAddress{"", "Dock 4", "Ottawa", "", "", ""}), (Lines{"Same", "", "", "", ""}))
      << "neither a name nor a first line";
  // Either a name or a first line is enough to print the party itself. This checks the name alone,
  // and the next check the first line alone, where the empty name keeps its place at index 0.
  EXPECT_EQ(ShipToBoxLines("Depot", PartyAddress{}), (Lines{"Depot", "", "", "", ""}));
  EXPECT_EQ(ShipToBoxLines("", address)[1], "1 Main St");

  // At 90 the box is lower than kWrappingAddressBox, so its lines are single: they start at 100 +
  // 18 = 118 and end at 118 + 5 * 14 = 188, inside the border at 190.
  const std::vector<ReportCell> box = AddressBoxCells(" Ship To", {400, 100, 300, 90}, "ShipTo");
  ASSERT_EQ(box.size(), 6u);
  EXPECT_EQ(box[0].kind, ReportCell::Kind::kBox);
  EXPECT_EQ(box[0].name, " Ship To");
  EXPECT_EQ(box[1].name, "ShipTo1");
  EXPECT_EQ(box[5].name, "ShipTo5");
  EXPECT_LE(box[5].box.top + box[5].box.height, 190) << "the lines stay in the box";
  EXPECT_FALSE(box[3].wrap || box[4].wrap) << "a box of five lines wraps none";

  // An order heading's box gives the lines that may hold the city line a second line each.
  const std::vector<ReportCell> wrapping = AddressBoxCells(" Vendor", {0, 100, 300, kWrappingAddressBox}, "Vendor");
  ASSERT_EQ(wrapping.size(), 6u);
  EXPECT_TRUE(wrapping[3].wrap && wrapping[4].wrap);
  // Starts at the second line, because cell 0 is the ruled box, which surrounds the lines instead
  // of standing above them.
  for (size_t line = 2; line < wrapping.size(); ++line) {
    EXPECT_GE(wrapping[line].box.top, wrapping[line - 1].box.top + wrapping[line - 1].box.height) << line;
  }
  // Two double lines and three single ones end at 100 + 18 + 98 = 216, against a border at 218.
  EXPECT_LE(wrapping[5].box.top + wrapping[5].box.height, 100 + kWrappingAddressBox) << "the lines stay in the box";
}

TEST(DocumentPartsTest, APrintRunTakesTheBatchOrOneDocument) {
  EXPECT_EQ(SingleDocumentCondition("I.ARInvoiceID", 42), "WHERE I.ARInvoiceID = 42");
  EXPECT_EQ(SingleDocumentCaption("AR Invoice", "10001", false), "Print AR Invoice 10001");
  EXPECT_EQ(SingleDocumentCaption("AR Invoice", "10001", true), "Reprint AR Invoice 10001");
  EXPECT_TRUE(IsReprint("Reprint Picking Slip 10002"));
  EXPECT_FALSE(IsReprint("Print Picking Slip 10002"));
  // The caption of a batch begins with "Print" as well, so it must not be taken for a reprint.
  EXPECT_FALSE(IsReprint("Print AR Invoices"));
}

}  // namespace
}  // namespace kestal
