// Data sources, data links and master/detail through the in-memory dataset.
#include "platform/dataset/data_source.h"

#include <gtest/gtest.h>

#include "platform/dataset/dataset_test_support.h"

namespace platform {
namespace {

using testing_support::LinkedRecorder;
using testing_support::MakeDataSet;
using testing_support::RecordingLink;
using testing_support::VectorDataSet;

std::unique_ptr<VectorDataSet> Vendors() {
  return MakeDataSet({{"VendorID", ftInteger}, {"Name", ftString, 20}}, {{1, "Acme"}, {2, "Bolt"}, {3, "Crane"}});
}

// Vendors 1 and 2 have two invoices each and vendor 3 has one, mixed in order so that the tests
// show filtering and not mere position.
std::unique_ptr<VectorDataSet> Invoices() {
  return MakeDataSet({{"InvoiceNo", ftString, 10}, {"VendorID", ftInteger}, {"Amount", ftCurrency}},
                     {{"A-1", 1, 10.0}, {"B-1", 2, 20.0}, {"A-2", 1, 11.0}, {"C-1", 3, 30.0}, {"B-2", 2, 21.0}});
}

// Walks the whole dataset, so it leaves the cursor at the end and not where the caller had it.
std::vector<std::string> Numbers(TDataSet& ds) {
  std::vector<std::string> numbers;
  for (ds.First(); !ds.Eof(); ds.Next()) numbers.push_back(ds.FieldByName("InvoiceNo").AsString());
  return numbers;
}

TEST(DataSource, TellsLinksAndHandlersWhatHappens) {
  auto ds = Vendors();
  TDataSource source;
  std::vector<std::string> log;
  source.OnStateChange = [&](TDataSource& s) { log.push_back("state " + std::to_string(s.State())); };
  source.OnDataChange = [&](TDataSource&, TField* f) { log.push_back(f ? "data " + f->FieldName() : "data"); };
  source.OnUpdateData = [&](TDataSource&) { log.push_back("update data"); };
  RecordingLink link;
  // The link is attached while the source has no dataset, so its first "active" comes from
  // SetDataSet.
  link.SetDataSource(&source);
  source.SetDataSet(ds.get());
  EXPECT_EQ(link.log, (std::vector<std::string>{"active"}));
  EXPECT_EQ(log, (std::vector<std::string>{"state 1"}));

  link.log.clear();
  log.clear();
  ds->Next();
  ds->Edit();
  ds->FieldByName("Name").SetAsString("Bolt & Co");
  ds->Post();
  // Next gives the first two entries, Edit the next three, the new name one, and Post the last
  // four. The pending text is written ("update") before the state goes back to browse.
  const std::vector<std::string> expected_link = {"browse",     "scrolled 1", "browse", "editing",     "record",
                                                  "field Name", "update",     "browse", "not editing", "dataset"};
  EXPECT_EQ(link.log, expected_link);
  const std::vector<std::string> expected_source = {"data",        "state 2", "data", "data Name",
                                                    "update data", "state 1", "data"};
  EXPECT_EQ(log, expected_source);

  // AutoEdit lets a control start editing; without it the link stays out of edit state.
  EXPECT_TRUE(link.Edit());
  EXPECT_EQ(ds->State(), dsEdit);
  ds->Cancel();
  source.SetAutoEdit(false);
  // The source refuses to edit, so the link's editing flag stays false and is returned as the
  // answer.
  EXPECT_FALSE(link.Edit());

  // A disabled source reports an inactive dataset.
  link.log.clear();
  // Disabling changes only what the source reports; the dataset stays open, and the link sees a
  // close followed by an open.
  source.SetEnabled(false);
  EXPECT_EQ(source.State(), dsInactive);
  source.SetEnabled(true);
  EXPECT_EQ(link.log, (std::vector<std::string>{"inactive", "active"}));

  link.log.clear();
  ds->Close();
  EXPECT_EQ(link.log, (std::vector<std::string>{"inactive"}));
}

TEST(DataSource, DisabledControlsHearOnceWhenEnabled) {
  auto ds = Vendors();
  LinkedRecorder view(*ds);
  RecordingLink& link = view.link;
  link.log.clear();
  ds->DisableControls();
  // Calls nest, so the first EnableControls below still leaves the controls disabled.
  ds->DisableControls();
  ds->Next();
  ds->Next();
  ds->Edit();
  ds->Cancel();
  ds->EnableControls();
  // The two moves, the edit and the cancel each ask the links to settle pending input. That event
  // passes even while controls are disabled.
  EXPECT_EQ(link.log, (std::vector<std::string>{"browse", "browse", "browse", "browse"}));
  link.log.clear();
  ds->EnableControls();
  // The dataset is browsing again, as it was when the controls were disabled, so no state change
  // is sent and the held events become a single refresh.
  EXPECT_EQ(link.log, (std::vector<std::string>{"dataset"}));
  EXPECT_EQ(ds->FieldByName("VendorID").AsInteger(), 3);
}

TEST(DataSource, SourcesLinksAndDatasetsDetachWhenDestroyed) {
  auto ds = Vendors();
  auto source = std::make_unique<TDataSource>();
  source->SetDataSet(ds.get());
  auto link = std::make_unique<RecordingLink>();
  link->SetDataSource(source.get());
  link->SetBufferCount(5);
  EXPECT_EQ(ds->BufferCount(), 5);
  link.reset();
  // Destroying the link makes the dataset recount, and with no link left the count falls back to
  // the minimum of 1.
  EXPECT_EQ(ds->BufferCount(), 1);
  RecordingLink other;
  other.SetDataSource(source.get());
  // The dataset goes first here, then the source, so each side is seen to clear its pointer to the
  // other.
  ds.reset();
  EXPECT_EQ(source->DataSet(), nullptr);
  EXPECT_FALSE(other.Active());
  source.reset();
  EXPECT_EQ(other.DataSource(), nullptr);
}

// Follows one detail through its master's moves, an insert, a pending edit and a close, then tests
// the check for circles.
TEST(MasterDetail, TheDetailFollowsItsMaster) {
  auto vendors = Vendors();
  TDataSource vendor_source;
  vendor_source.SetDataSet(vendors.get());
  auto invoices = Invoices();
  invoices->SetDetailFields("VendorID");
  invoices->SetMasterFields("VendorID");
  invoices->SetMasterSource(&vendor_source);
  EXPECT_EQ(Numbers(*invoices), (std::vector<std::string>{"A-1", "A-2"}));
  EXPECT_EQ(invoices->RecordCount(), 2);

  vendors->Next();
  // Read before Numbers moves the cursor, so it shows that the master's move alone put the detail
  // on its first matching record.
  EXPECT_EQ(invoices->FieldByName("InvoiceNo").AsString(), "B-1");
  EXPECT_EQ(Numbers(*invoices), (std::vector<std::string>{"B-1", "B-2"}));
  ASSERT_TRUE(vendors->Locate("Name", "Crane", {}));
  EXPECT_EQ(Numbers(*invoices), (std::vector<std::string>{"C-1"}));

  // A new detail record takes the master's key.
  invoices->Append();
  EXPECT_EQ(invoices->FieldByName("VendorID").AsInteger(), 3);
  invoices->FieldByName("InvoiceNo").SetAsString("C-2");
  invoices->Post();
  EXPECT_EQ(Numbers(*invoices), (std::vector<std::string>{"C-1", "C-2"}));

  // Scrolling the master posts the detail's pending edit first.
  invoices->Edit();
  invoices->FieldByName("Amount").SetAsFloat(99);
  // Leaving vendor 3 sends the browse check through the master link to the detail, which posts the
  // amount before its range changes.
  vendors->First();
  EXPECT_EQ(invoices->State(), dsBrowse);
  vendors->Last();
  invoices->Last();
  EXPECT_EQ(invoices->FieldByName("Amount").AsFloat(), 99);

  // A closed master lifts the restriction.
  vendors->Close();
  // The five invoices made at the start plus C-2.
  EXPECT_EQ(invoices->RecordCount(), 6);

  // Links may not go round in a circle.
  vendors->Open();
  TDataSource invoice_source;
  invoice_source.SetDataSet(invoices.get());
  // The walk goes up from the source to its masters: vendors has no master, so invoices is not
  // found.
  EXPECT_FALSE(invoices->IsLinkedTo(&vendor_source));
  // Here the walk goes from invoices to its master vendors and finds it, which is why the
  // SetMasterSource call below must fail.
  EXPECT_TRUE(vendors->IsLinkedTo(&invoice_source));  // the invoices follow the vendors
  try {
    vendors->SetMasterSource(&invoice_source);
    FAIL() << "a circular link was accepted";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Circular data links are not allowed");
  }
  // TDataSource::IsLinkedTo looks the other way, down to the details, so the same pair gives true
  // here.
  EXPECT_TRUE(vendor_source.IsLinkedTo(invoices.get()));
  invoices->SetMasterSource(nullptr);
}

}  // namespace
}  // namespace platform
