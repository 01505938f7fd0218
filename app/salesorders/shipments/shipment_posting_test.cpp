// The shipment posting dialog offscreen, with scripted answers, over a scratch company: its count,
// the guard against the shipment window, the control table and the two lock prompts in their
// order, the closing message naming the shipment it refused, and its registration by form name.
#include "app/salesorders/shipments/shipment_posting.h"

#include <gtest/gtest.h>

#include <QProgressBar>
#include <string>
#include <vector>

#include "app/kit/documents/posting_dialog_test_support.h"
#include "app/receivables/invoice_taxes.h"
#include "app/salesorders/shipment_poster.h"
#include "app/salesorders/shipment_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal.h"

namespace kestal {
namespace {

using platform::ModalScript;
using platform::mrOk;
using shipment_testing::ShipmentWorld;

class ShipmentPostingDialogTest : public kit_testing::PostingDialogTest {
 protected:
  // Shipments of orders 10001 to 10003, the second's lines bringing a fourth tax code.
  ShipmentPostingDialogTest() {
    ShipmentWorld world;
    world.customers = {{1, true, false}};
    world.items = {{1, "GP", true, true}, {2, "XY", true, true}};
    world.orders = {{.id = 1, .customer = 1, .lines = {{1, 4}}},
                    {.id = 2, .customer = 1, .lines = {{1, 4}, {2, 1}}},
                    {.id = 3, .customer = 1, .lines = {{1, 4}}}};
    world.shipments = {{.id = 1, .order = 1, .lines = {{1, 4, 10000}}},
                       {.id = 2, .order = 2, .lines = {{1, 4, 10000}, {2, 1, 10000}}},
                       {.id = 3, .order = 3, .lines = {{1, 2, 10000}}}};
    shipment_testing::WriteWorld(*database_, world);
  }

  PostingDialog& Dialog() { return MakeDialog<ShipmentPoster>(kShipmentPosting); }
  PostingDialog& NewDialog() override { return Dialog(); }
  std::vector<std::string> PostedFlags() override {
    std::vector<std::string> flags;
    for (const auto& row : Rows("Shipment", {"Posted"})) flags.push_back(row.at("Posted"));
    return flags;
  }
};

TEST_F(ShipmentPostingDialogTest, PostsTheCountedShipmentsAndNamesTheOneItRefused) {
  PostingDialog& dialog = Dialog();
  EXPECT_EQ(dialog.Caption(), "Post Shipments");
  EXPECT_EQ(dialog.CountText(), "3 shipment(s) to be posted");
  const platform::ShownModal told = kit_testing::PostWithOk(dialog);
  EXPECT_EQ(told.text, "2 shipment(s) posted.\rshipment(s) Order 10002 not posted: " + TooManyTaxesText("invoice"));
  EXPECT_EQ(dialog.findChild<QProgressBar*>()->value(), 3) << "stepped once per shipment";
  EXPECT_EQ(PostedFlags(), (std::vector<std::string>{"True", "False", "True"}));
  EXPECT_EQ(RowCount("ARInv"), 2);
}

TEST_F(ShipmentPostingDialogTest, RefusesWhileTheShipmentWindowIsOpen) {
  PostingDialog& dialog = Dialog();
  platform::Form& entry =
      platform::Application::Instance().CreateForm<platform::Form>("frmShipment", platform::FormKind::kEntry);
  ModalScript script;
  script.Answer(mrOk);
  EXPECT_FALSE(platform::RunHandler([&] { dialog.Run(); }));
  EXPECT_EQ(script.Shown().at(0).text, "A conflicting program is running...\rPlease close 'Shipment' form");
  EXPECT_EQ(PostedFlags(), (std::vector<std::string>{"False", "False", "False"}));
  entry.Release();
}

// Another copy holds the control table or one of the tables: its prompt is asked until Cancel,
// what was taken before is given back, and nothing is posted.
TEST_F(ShipmentPostingDialogTest, TheControlTableAndEachLockAreAskedForInTheirOrder) {
  ExpectHeldTablesAskedUntilCancel(
      {
          {"ARInvCtl", "Unable to open AR Invoice Control table exclusively.", {}},
          {"Shipment", "Unable to lock Shipments table... this table is being updated by another job.", {}},
          {"IBalance",
           "Unable to lock Item Balance table... this table is being updated by another job.",
           {"Shipment"}},
      },
      "ARInvCtl");
}

TEST_F(ShipmentPostingDialogTest, OpensByItsFormNameAndIsDrawnOffscreen) {
  ExpectOpensByFormNameOffscreen(RegisterShipmentPosting, "frmShipmentsPost", "Post Shipments", "shipment_posting.png");
}

}  // namespace
}  // namespace kestal
