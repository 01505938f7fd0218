/*
 * Checks the party texts from plain values, where the edge cases of layout and length are easy to
 * list, and then from rows stored in a scratch company and read back through a table. The stored
 * rows leave some fields unset, which exercises the handling of empty parts. Texts are compared
 * exactly, so a changed blank or comma fails.
 */
#include "app/kit/core/party_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kit/core/company_test_support.h"

namespace kestal {
namespace {

TEST(PartyTextsTest, AddressesAndTermsReadAsShown) {
  // The last row would be 90 + 2 + 11 = 103 characters long, so the limit of 100 takes three
  // letters off "Springfield".
  const struct {
    std::vector<std::string> parts;
    std::string expected;
  } addresses[] = {
      {{"1 Main St", "Suite 4", "Springfield", "IL", "62701", "USA"},
       "1 Main St, Suite 4, Springfield, IL, 62701, USA"},
      {{"", "", "Oslo", "", "", "Norway"}, ", Oslo, Norway"},
      {{"1 Main St", "", "", "", "", ""}, "1 Main St"},
      {{"", "", "", "", "", ""}, ""},
      {{std::string(90, 'a'), "", "Springfield", "", "", ""}, std::string(90, 'a') + ", Springfi"},
  };
  for (const auto& a : addresses) EXPECT_EQ(OneLineAddress(a.parts), a.expected);

  // What documents print under the first address line.
  const struct {
    // In the row with only a city and a zip code, the middle entry is the empty country and the
    // last one the filler for the missing second line.
    PartyAddress address;
    std::vector<std::string> printed;
  } printed[] = {
      {{"1 Main St", "Suite 4", "Ottawa", "ON", "K1A 0B1", "Canada"}, {"Suite 4", "Ottawa, ON     K1A 0B1", "Canada"}},
      {{"1 Main St", "", "Ottawa", "ON", "", "Canada"}, {"Ottawa, ON", "Canada", ""}},
      {{"1 Main St", "", "Ottawa", "", "K1A", ""}, {"Ottawa     K1A", "", ""}},
      {{"", "", "", "", "", ""}, {"", "", ""}},
  };
  for (const auto& p : printed) EXPECT_EQ(PrintedLines(p.address), p.printed);

  EXPECT_EQ(TermsText(2, "2", "10", "30", "0"), "Terms: 2% 10   Net 30   Delay 0");
  // The 10 discount days vanish together with the percentage of 0, while the empty net and delay
  // days still print as 0.
  EXPECT_EQ(TermsText(0, "0", "10", "", ""), "Terms: Net 0   Delay 0");
  EXPECT_EQ(TermsText(1.5, "1.5", "", "30", "5"), "Terms: 1.5% 0   Net 30   Delay 5");
}

// The texts of a stored party, by prefix: its own address, its ship-to address, its terms.
TEST(PartyRecordTextsTest, AStoredPartyShowsItsAddressesOnOneLineOrSeveralAndItsTerms) {
  kit_testing::ScratchCompany company;
  company.AddRow("Customer", {{"CustomerID", platform::Variant(1)},
                              {"AddressLine1", platform::Variant("12 Mill Road")},
                              {"City", platform::Variant("Kingston")},
                              {"StateProv", platform::Variant("ON")},
                              {"ZipCode", platform::Variant("K7L 1A1")},
                              {"ShipToAddressLine2", platform::Variant("Dock 4")},
                              {"ShipToCountry", platform::Variant("Canada")}});
  auto customers = company.OpenTable("Customer");
  // Stops the test when the row is not found, since the texts below are read from whatever record
  // the table stands on.
  ASSERT_TRUE(customers->Locate("CustomerID", platform::Variant(1), {}));
  const PartyAddress own = PartyAddress::Of(*customers);
  EXPECT_EQ(OneLineAddress(own), "12 Mill Road, Kingston, ON, K7L 1A1");
  // The single blank in "K7L 1A1" is the zip code's own; the double ones are the separators.
  EXPECT_EQ(AddressLines(own), "12 Mill Road\nKingston  ON  K7L 1A1");
  const PartyAddress ship_to = PartyAddress::Of(*customers, "ShipTo");
  // The same address shows both rules: on one line the empty first part leaves its comma and the
  // country appears, while the separate lines below drop both.
  EXPECT_EQ(OneLineAddress(ship_to), ", Dock 4, Canada");
  EXPECT_EQ(AddressLines(ship_to), "Dock 4");

  company.AddRow("Vendor", {{"VendorID", platform::Variant(1)},
                            {"DiscPC", platform::Variant(2.0)},
                            {"DiscDays", platform::Variant(10)},
                            {"NetDays", platform::Variant(30)}});
  auto vendors = company.OpenTable("Vendor");
  ASSERT_TRUE(vendors->Locate("VendorID", platform::Variant(1), {}));
  // DelayDays was not set in the row above, yet the text still ends in "Delay 0".
  EXPECT_EQ(TermsText(*vendors), "Terms: 2% 10   Net 30   Delay 0");
}

}  // namespace
}  // namespace kestal
