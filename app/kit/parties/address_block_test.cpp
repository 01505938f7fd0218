// The address block and the party parts over a party table of the test's own: a party window with
// its own address on one page and its ship-to address on another, its numbers unique within a
// region, and refusals that show the page of the control they focus.
#include "app/kit/parties/address_block.h"

#include <gtest/gtest.h>

#include <QFormLayout>
#include <QTest>
#include <string>
#include <vector>

#include "app/kit/registry/kit_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/range_controls.h"

namespace kestal::kit_testing {
namespace {

using platform::Variant;

// An entry window with the two uses of the block side by side: the party's own address with
// contact rows on page 0, the prefixed ship-to address on page 1. The tests rely on that page
// order when they check which page a refusal brings up.
class PartyWindow : public EntryWindow {
 public:
  explicit PartyWindow(ApplicationContext& context) : EntryWindow(context, "frmParty", "Party", "Party") {
    pages = new platform::PageControl(this);
    auto* own = new QFormLayout(pages->AddPage("Address"));
    number = AddField(own, "Party no.:", "PartyNo");
    // The dialer's name is read from the header at the click, so it follows the record shown.
    block = AddAddressBlock(*this, own, {.name_field = "Name", .contact_rows = true, .dial_name = [this] {
                                           return Header().FieldByName("Name").AsString();
                                         }});
    ship_to = AddAddressBlock(*this, new QFormLayout(pages->AddPage("Ship-to")),
                              {.prefix = "ShipTo", .name_field = "ShipToName"});
    ContentLayout()->addWidget(pages);
    AddOkCancelRow();
    SetKey("PartyID", number, "Party already exists");
    AddRequired(ship_to.city, "ShipToCity", "Ship-to City");
    // Runs at each save and looks for another party with the same number in the same region;
    // `key_field` tells the record being saved apart from the others.
    OnSaveChecks.Add([this] {
      CheckUniqueNumber({.table = "Party",
                         .index = "RegionPartyNo",
                         .number_field = "PartyNo",
                         .key_field = "PartyID",
                         .scope_field = "RegionID"},
                        number, "Party no. already exists in this region");
    });
    // Any change of the record or one of its fields sets the link buttons anew, which is what lets
    // a test fill a field and at once find its button enabled.
    HeaderSourceEvents().DataChange.Add([this](platform::TField*) { ShowLinkButtons(*this); });
  }

  platform::PageControl* pages = nullptr;
  platform::DBEdit* number = nullptr;
  AddressBlock block, ship_to;
};

// Gives each test a Party table with two rows in different regions and a registry that can make
// the party window by its form name.
class AddressBlockTest : public KitTest {
 protected:
  AddressBlockTest() {
    CreateTable("Party", [](cairn::TCairnTable& table) {
      auto& fields = table.TableFieldDefs();
      fields.Add("PartyID", platform::ftInteger, {.required = true});
      fields.Add("RegionID", platform::ftInteger);
      fields.Add("PartyNo", platform::ftString, {.size = 10});
      // The same seven fields twice, once plain and once as "ShipToName", "ShipToCity" and so on,
      // matching the names the two blocks put together from their prefixes.
      for (const char* prefix : {"", "ShipTo"}) {
        const std::string p = prefix;
        fields.Add(p + "Name", platform::ftString, {.size = 40});
        for (const char* field : {"AddressLine1", "AddressLine2", "City", "StateProv", "ZipCode", "Country"}) {
          fields.Add(p + field, platform::ftString, {.size = 35});
        }
      }
      for (const char* field : {"Phone", "Fax", "Contact", "EMail", "WebPage"}) {
        fields.Add(field, platform::ftString, {.size = 40});
      }
      table.IndexDefs().Add("", "PartyID", {platform::ixPrimary, platform::ixUnique});
      // This index is not declared unique, so the table itself would take a repeated number; the
      // refusal has to come from the window's own check.
      table.IndexDefs().Add("RegionPartyNo", "RegionID;PartyNo", {});
    });
    AddRow("Party", {{"PartyID", 1},
                     {"RegionID", 1},
                     {"PartyNo", "P-1"},
                     {"Name", "Harbour Mills"},
                     {"Phone", "555-0101"},
                     {"ShipToCity", "Dover"}});
    // Party 2 holds P-2 in region 2: the number the scope cases below collide with or pass by.
    AddRow("Party",
           {{"PartyID", 2}, {"RegionID", 2}, {"PartyNo", "P-2"}, {"Name", "North Yard"}, {"ShipToCity", "York"}});
    registry_.AddEntry<PartyWindow>("frmParty");
    context_->windows = &registry_;
  }
  // Runs before the members are destroyed, so the windows go while the registry is still there.
  ~AddressBlockTest() override { FreeWindows(); }

  // Makes a window through the registry, moves it to the party with this key and activates it,
  // since the tests check focus and send keys.
  PartyWindow& Open(int id) {
    auto& window = dynamic_cast<PartyWindow&>(MakeEntryWindow(*context_, "frmParty"));
    EXPECT_TRUE(window.LocateKey(Variant(id)));
    ShowActive(window);
    return window;
  }

  WindowRegistry registry_;
};

// Each block's boxes are bound to the prefix's fields, hinted, the zip code typed in upper case;
// the own block's buttons follow their fields and hand the texts on checked.
TEST_F(AddressBlockTest, TheBlocksBindTheirFieldsAndTheButtonsFollowThem) {
  PartyWindow& window = Open(1);
  const AddressBlock& own = window.block;
  EXPECT_EQ(own.name->Field()->FieldName(), "Name");
  EXPECT_EQ(window.ship_to.name->Field()->FieldName(), "ShipToName");
  EXPECT_EQ(window.ship_to.city->Field()->FieldName(), "ShipToCity");
  EXPECT_EQ(window.ship_to.phone, nullptr) << "a ship-to block has no contact rows";
  EXPECT_EQ(own.line1->toolTip().toStdString(), "Address line 1");
  // Row 1 has a phone but no mail address or web page, so only the dial button starts enabled.
  EXPECT_TRUE(own.dial->isEnabled());
  EXPECT_FALSE(own.mail->isEnabled());
  EXPECT_FALSE(own.browse->isEnabled());

  own.zip->setFocus();
  QTest::keyClicks(own.zip, "k7l 1a1");
  // Leaving the box makes it hand its text to the field, which the next line reads.
  own.city->setFocus();
  EXPECT_EQ(window.Header().FieldByName("ZipCode").AsString(), "K7L 1A1");
  window.Header().FieldByName("EMail").SetAsString("orders@harbour.example");
  window.Header().FieldByName("WebPage").SetAsString("www.harbour.example");
  EXPECT_TRUE(own.mail->isEnabled());
  EXPECT_TRUE(own.browse->isEnabled());
  own.dial->click();
  own.mail->click();
  own.browse->click();
  EXPECT_EQ(context_->dialed, std::vector<std::string>{"Harbour Mills: 555-0101"});
  EXPECT_EQ(context_->links_opened,
            (std::vector<std::string>{"mailto:orders@harbour.example", "http:www.harbour.example"}));
  // An address that carries a "?" part would add mail headers of its own. The mail button answers
  // it with one message box, and the count of opened links stays at two.
  window.Header().FieldByName("EMail").SetAsString("orders@harbour.example?bcc=all@x.example");
  EXPECT_EQ(ShownBy({platform::mrOk}, [&] { own.mail->click(); }).size(), 1u) << "refused, nothing opened";
  EXPECT_EQ(context_->links_opened.size(), 2u);
  window.CancelEdits();
}

// A refusal shows the page of the control it focuses; a number is unique within its region only.
TEST_F(AddressBlockTest, RefusalsShowTheirControlsPageAndNumbersAreUniqueInTheirScope) {
  PartyWindow& window = Open(1);
  window.Header().Edit();
  window.Header().FieldByName("ShipToCity").Clear();
  EXPECT_EQ(SaveRefusal(window), "Field 'Ship-to City' must have a value");
  // The window opens on the first page, so index 1 shows that the refusal itself turned to the
  // ship-to page before focusing the city.
  EXPECT_EQ(window.pages->ActivePageIndex(), 1);
  EXPECT_EQ(QApplication::focusWidget(), window.ship_to.city);
  window.Header().FieldByName("ShipToCity").SetAsString("Dover");

  // The check finds number P-1 in region 1 on this very party, which must not count as a
  // duplicate.
  EXPECT_EQ(SaveRefusal(window), "") << "its own number passes";

  const struct {
    int region;
    const char* number;
    std::string refusal;
  } cases[] = {{2, "P-2", "Party no. already exists in this region"}, {1, "P-2", ""}};
  // Both cases move party 1. Region 2 with P-2 meets party 2 and is refused; region 1 with P-2 is
  // saved, as party 2 holds that number in another region. The refused case comes first and is
  // cancelled, so the second starts from the row as it was.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.region) + " " + c.number);
    PartyWindow& party = Open(1);
    // Starts from the page without the number box, so that ending on page 0 proves the refusal
    // switched pages.
    party.pages->SetActivePageIndex(1);
    party.Header().Edit();
    party.Header().FieldByName("RegionID").SetAsInteger(c.region);
    party.Header().FieldByName("PartyNo").SetAsString(c.number);
    EXPECT_EQ(SaveRefusal(party), c.refusal);
    // An accepted case has been saved and has no refusal page, focus or pending edit to deal with.
    if (c.refusal.empty()) continue;
    EXPECT_EQ(party.pages->ActivePageIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), party.number);
    party.CancelEdits();
    party.Release();
  }
}

}  // namespace
}  // namespace kestal::kit_testing
