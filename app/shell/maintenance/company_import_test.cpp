// Import from a previous version: an old folder written in the old layouts comes over through
// the conversion rules; the old folder is only read, also when its program died mid-commit; the
// current company's folder under another spelling is refused; and a failure midway leaves the
// current company as it was.
#include "app/shell/maintenance/company_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/kit/core/company_table.h"
#include "app/kit/core/posting_run.h"
#include "app/kit/core/table_holder_test_support.h"
#include "app/ledger/voucher_poster.h"
#include "app/schema/company_work.h"
#include "app/shell/maintenance/import_form.h"
#include "app/shell/maintenance/maintenance_test_support.h"
#include "engine/core/journal/journal_playback.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/cursor/tables/table_upgrade_layout.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/modal.h"
#include "testing/folder_snapshot.h"
#include "testing/message_of.h"

namespace kestal {
namespace {

using maintenance_testing::Column;
using maintenance_testing::CreateTables;
using maintenance_testing::MaintenanceTest;
using maintenance_testing::OldLayout;
using maintenance_testing::TableSpec;
using platform::ftBoolean, platform::ftInteger, platform::ftString;
using platform::Variant;
using Strings = std::vector<std::string>;

namespace fs = std::filesystem;

using testing_support::MessageOf;

// Exercises the import of an old company folder against real table files in a temporary folder.
// The fixture writes an old folder in old layouts beside a current company; each test then runs
// ImportCompany, the folder check or the import form and compares columns read back, warnings,
// error messages and folder snapshots. Two child programs, run by the kill tests, stop an import
// or a posting at a chosen file change. Where a test compares the company's files around an
// import, it takes the first snapshot before the import starts, because the import works on that
// same folder.
testing_support::FolderSnapshot TableFiles(const std::string& folder) {
  // The filter leaves out files that are not table files, such as the lock file that opening a
  // folder creates, so comparing two snapshots tells whether the tables changed and nothing else.
  return testing_support::ReadFolder(folder, [](const std::string& name) { return IsCompanyTableFile(name); });
}

// Layouts of a previous version, one per conversion exercised.
std::vector<TableSpec> OldLayouts() {
  // A field named in both lists, like TransType of IHist, is an old string field standing in place
  // of the current one. There are 12 layouts here, and the warning counts below are derived from
  // this size, so adding a layout changes them without further edits. GLAccnt and Item name an
  // account or item number last because their old rows have no ID and are read in the order of
  // that number.
  return {
      OldLayout("GLAccnt", {"GLAccountID", "RetainedEarnings"}, {}, "GLAccount"),
      OldLayout("GLHist", {"GLAccountID"}, {{"GLAccount", ftString, 10}}),
      OldLayout("Company", {"DfltSalesGLAccountID"}, {{"DfltSalesGLAccount", ftString, 10}}),
      OldLayout("Customer", {}, {{"BillToNo", ftString, 10}, {"BillToOnly", ftBoolean}}),
      OldLayout("ARInv", {}, {{"BillToID", ftInteger}}),
      OldLayout("IHist", {"TransType"}, {{"TransType", ftString, 10}}),
      OldLayout("Salesman", {}, {{"Territory", ftString, 20}}),
      OldLayout("Item", {"ItemID", "SalesGLAccountID", "ItemTypeID"}, {{"SalesGLAccount", ftString, 10}}, "ItemNo"),
      OldLayout("ARPmt", {"CustomerID", "Reconciled"}, {{"BillToID", ftInteger}}),
      OldLayout("Currency",
                {"GainLossExchangeGLAccntID", "APGLAccountID", "APDiscGLAccountID", "ARGLAccountID",
                 "ARDiscGLAccountID", "DfltWriteOffGLAccountID"},
                {{"APGLAccount", ftString, 10},
                 {"APDiscGLAccount", ftString, 10},
                 {"ARGLAccount", ftString, 10},
                 {"ARDiscGLAccount", ftString, 10},
                 {"APExchangeGLAccount", ftString, 10},
                 {"DfltWriteOffGLAccount", ftString, 10}}),
      OldLayout("Vendor", {}, {}),
      OldLayout("APInv", {"CurrencyID"}, {}),
  };
}

// Writes CusType.dat, .idx and .blb in the table format of version 3 (an older file format the
// engine opens only after an upgrade): CustomerTypeID integer, TypeName string(40), no user
// primary index, one record per name with its RecordID.
void WriteOldFormatCustomerTypes(const std::string& folder, const std::vector<std::string>& names) {
  using namespace cairn::old_format;
  // One row per field of the old table. The size is what the descriptor records, while stored is
  // what advances the offset, one byte more because of the null byte.
  struct Spec {
    const char* name;
    uint8_t type, length, size;
    uint16_t stored;  // bytes in the record: a null byte, then the value
  };
  // The integer takes 1 + 4 = 5 bytes and the string 1 + 41 = 42, so a record is its header plus
  // 47 bytes.
  const Spec specs[] = {{"CustomerTypeID", 6, 0, 4, 5}, {"TypeName", 1, 40, 41, 42}};
  std::vector<uint8_t> descriptors;
  std::vector<uint16_t> offsets;
  // Runs through the fields as the next free byte of a record. After the loop it is the full
  // record size, which the records and the table header below both use.
  uint16_t offset = old_record::kHeaderSize;
  for (size_t i = 0; i < std::size(specs); ++i) {
    // Starts as zeros, so parts of the descriptor that are not set here are written as zero.
    std::vector<uint8_t> d(old_descriptor::kLargeSize, 0);
    // Fields are numbered from one: CustomerTypeID gets 1 and TypeName 2.
    cairn::bytes::PutU16(d, 0, static_cast<uint16_t>(i + 1));
    cairn::bytes::PutShortText(d, kLargeDescriptor.name, old_descriptor::kNameLength, specs[i].name);
    d[kLargeDescriptor.type] = specs[i].type;
    d[kLargeDescriptor.length] = specs[i].length;
    d[kLargeDescriptor.size] = specs[i].size;
    cairn::bytes::PutU16(d, kLargeDescriptor.offset, offset);
    offsets.push_back(offset);
    offset = static_cast<uint16_t>(offset + specs[i].stored);
    descriptors.insert(descriptors.end(), d.begin(), d.end());
  }
  std::vector<uint8_t> records;
  // Counts the records written. It is raised before use, so the first record gets 1, and after the
  // loop it still holds the last RecordID for the header.
  int32_t id = 0;
  for (const std::string& name : names) {
    std::vector<uint8_t> r(offset, 0);
    cairn::bytes::PutI32(r, 5, ++id);
    // A 1 in the null byte says that a value follows; left at zero the field would not carry the
    // value written after it.
    r[offsets[0]] = 1;
    // The IDs are 10 and 20 rather than 1 and 2, so a test can tell values carried over from the
    // file from numbers given anew during the import.
    cairn::bytes::PutI32(r, offsets[0] + 1u, id * 10);
    r[offsets[1]] = 1;
    // The name must fit the 40 characters of the field, since it is copied at its full length. The
    // zeros the record was filled with remain behind it and end the text.
    std::memcpy(r.data() + offsets[1] + 1, name.data(), name.size());
    records.insert(records.end(), r.begin(), r.end());
  }
  std::vector<uint8_t> header(old_data::kSize, 0);
  cairn::bytes::PutU32(header, old_data::kChangeCount, 3);
  cairn::bytes::PutI32(header, old_data::kBlobBlockSize, 64);
  header[old_data::kVersion] = 3;
  // The header has to agree with the records written: for two names the last RecordID is 2 and the
  // next one 3.
  cairn::bytes::PutI32(header, old_data::kNextRecord, id + 1);
  cairn::bytes::PutI32(header, old_data::kLastRecordID, id);
  cairn::bytes::PutU16(header, old_data::kRecordSize, offset);
  cairn::bytes::PutU16(header, old_data::kFieldCount, static_cast<uint16_t>(std::size(specs)));
  std::vector<uint8_t> index(old_index::kLargeHeaderSize, 0);
  index[old_index::kNoUserPrimary] = 1;
  std::vector<uint8_t> blobs(old_blob::kSize, 0);
  cairn::bytes::PutI32(blobs, old_blob::kNextBlock, 512);
  // Writes the parts one after another, replacing a file that exists. The order of the parts is
  // the file's layout, so the header has to come first, then the descriptors, then the records.
  const auto write = [&](const char* name, const std::vector<std::vector<uint8_t>>& parts) {
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    for (const auto& part : parts) {
      out.write(reinterpret_cast<const char*>(part.data()), static_cast<std::streamsize>(part.size()));
    }
  };
  write("CusType.dat", {header, descriptors, records});
  write("CusType.idx", {index});
  write("CusType.blb", {blobs});
}

// Imports the old folder args[1] into the company of args[0], opened as the shell opens it; the
// mark falls when the last table is imported and the new company is about to be put in place.
KESTAL_CHILD(import_killed) {
  // The tests pass two arguments, the company folder and the old folder; the kill helpers add the
  // other two, the kill point used here and the count file given to Finish.
  maintenance_testing::KilledCopy copy(args.at(0), args.at(2));
  // The mark depends on Logo being the last table of the import order. If another table came after
  // it, the marked stretch would begin while tables were still being imported.
  ImportCompany(copy.company, args.at(1), {.table = [&](ImportEvents::Phase phase, const std::string& table) {
                  if (phase == ImportEvents::Phase::kImporting && table == "Logo.DAT") copy.kill.Mark();
                }});
  copy.company_table.Close();
  return copy.kill.Finish(args.at(3));
}

// Posts the two unposted vouchers of the company args[0], its files behind the kill switch
// (args[1] the kill point, args[2] the count file).
KESTAL_CHILD(import_source_posting_killed) {
  kit_testing::ProgramCopy copy(args.at(0), args.at(1));
  // Marked before any posting, so the whole of the posting lies after the mark, unlike the import
  // above, which marks late.
  copy.kill->Mark();
  {
    // The poster works on the database of the copy, so this block ends its life before the copy is
    // closed.
    VoucherPoster poster(copy.database);
    const PostingOutcome outcome = PostUnposted(copy.database, poster, kit_testing::RetryAfterPause);
    // A run that did not post both vouchers ends with its own exit code, since counting the
    // changes of half a posting would give the wrong kill points.
    if (outcome.posted != 2 || !outcome.failures.empty()) return 4;
  }
  copy.Close();
  return copy.kill->Finish(args.at(2));
}

// Gives each test an old folder with rows chosen so that a wrong conversion shows in the result,
// and a current company whose own rows must either vanish or survive. The base class supplies the
// session, the company and its folder.
class ImportTest : public MaintenanceTest {
 protected:
  ImportTest() {
    old_ = folder_->File("old");
    fs::create_directories(old_);
    // The old tables must exist before AddRow can fill them; tests that need a further old table
    // or another layout create it themselves later.
    CreateTables(*session_, old_, OldLayouts());
    // The accounts are added out of number order. Read by number they become 1000 = 1, 2000 = 2
    // and 3000 = 3, so IDs given in the order of adding would fail the test. Account 2000, the one
    // with type 5, is the one expected to come over with RetainedEarnings true.
    AddRow("GLAccnt", {{"GLAccount", "2000"}, {"AccountName", "Equity"}, {"AccountType", 5}}, old_);
    AddRow("GLAccnt", {{"GLAccount", "1000"}, {"AccountName", "Cash"}, {"AccountType", 1}}, old_);
    AddRow("GLAccnt", {{"GLAccount", "3000"}, {"AccountName", "Sales"}, {"AccountType", 4}}, old_);
    // Account 3000 comes first so that the expected IDs are 3 and 1. Numbering the rows or copying
    // their order would give something else, and only a lookup by account number gives this.
    for (const char* account : {"3000", "1000"}) {
      AddRow("GLHist",
             {{"GLAccount", account},
              {"GLYear", 2025},
              {"GLPeriod", 3},
              {"Source", "JV"},
              {"JVNumber", 4},
              {"TransDate", Variant::FromDateTime(platform::EncodeDate(2025, 3, 31))},
              {"Amount", 12.5},
              {"JVID", 7}},
             old_);
    }
    AddRow("Company", {{"CompanyNo", 1}, {"CompanyName", "Old Ltd"}, {"DfltSalesGLAccount", "3000"}}, old_);
    AddRow("Customer", {{"CustomerID", 1}, {"CustomerName", "Ann"}, {"CurrencyID", 5}, {"BillToNo", "X"}}, old_);
    // Bob has no currency, unlike Ann, and is expected to be missing afterwards. His row is
    // dropped silently: the count of warnings leaves no room for one about him.
    AddRow("Customer", {{"CustomerID", 2}, {"CustomerName", "Bob"}, {"BillToNo", "Y"}}, old_);
    // The two customers differ on purpose. The new CustomerID must be the bill-to 9, while the
    // currency 5 is that of customer 1; the old folder has no customer 9 to take it from.
    AddRow("ARInv", {{"ARInvoiceID", 1}, {"CustomerID", 1}, {"BillToID", 9}, {"InvoiceNo", 100}}, old_);
    // One row for each outcome of the type conversion: Adjust gives 1, Sale 2, Receipt 3 when its
    // description names a purchase order and 4 otherwise, Usage 5, and an unknown type null. The
    // two Receipt rows differ in the description alone.
    const std::pair<const char*, const char*> history[] = {{"Adjust", ""},         {"Sale", ""},  {"Receipt", "PO: 12"},
                                                           {"Receipt", "walk-in"}, {"Usage", ""}, {"Other", ""}};
    int id = 0;
    for (const auto& [type, description] : history) {
      // ItemID counts from 1 in the order of the cases, so the expected item and type columns can
      // be read side by side.
      AddRow("IHist", {{"ItemID", ++id}, {"TransType", type}, {"TransDescription", description}}, old_);
    }
    AddRow("Salesman", {{"SalesmanID", 4}, {"LastName", "Sam"}, {"Territory", "North"}}, old_);
    // Added in reverse, so the expected order W-1, W-2 shows that the rows were read by item
    // number.
    for (const char* item : {"W-2", "W-1"}) {
      AddRow("Item", {{"ItemNo", item}, {"ItemDescription", "Widget"}, {"SalesGLAccount", "3000"}}, old_);
    }
    AddRow("ARPmt", {{"PaymentID", 1}, {"BillToID", 9}}, old_);
    // DfltWriteOffGLAccount is left unset to show that a missing account number gives a null ID.
    // APExchangeGLAccount has no field of the same name in the new table; its account 2000 is
    // expected in GainLossExchangeGLAccntID as 2.
    AddRow("Currency",
           {{"CurrencyID", 5},
            {"CurrencyName", "Euro"},
            {"APGLAccount", "2000"},
            {"APDiscGLAccount", "3000"},
            {"ARGLAccount", "1000"},
            {"ARDiscGLAccount", "3000"},
            {"APExchangeGLAccount", "2000"}},
           old_);
    // The invoice below has no currency field in its layout, so its 5 has to be found through
    // vendor 3. Vendors must therefore be imported before vendor invoices.
    AddRow("Vendor", {{"VendorID", 3}, {"CurrencyID", 5}}, old_);
    AddRow("APInv", {{"APInvoiceID", 1}, {"VendorID", 3}}, old_);

    // The current company has data of its own, to be replaced, and users.
    AddRow("GLAccnt", {{"GLAccountID", 50}, {"GLAccount", "9000"}, {"AccountName", "Old"}, {"AccountType", 1}});
    // Stands for the current data: a successful import must replace this name with Sam, and a
    // refused one must leave it.
    AddRow("Salesman", {{"SalesmanID", 1}, {"LastName", "Current"}});
    // The old folder has no Users table unless a test adds one, so this user is expected to
    // survive an import that replaces the other rows.
    AddRow("Users", {{"UserName", "boss"}, {"PackRepair", true}});
  }

  std::string old_;
};

TEST_F(ImportTest, OldLayoutsComeOverThroughTheConversionRules) {
  const testing_support::FolderSnapshot old_before = TableFiles(old_);
  Strings warnings;
  ImportCompany(open_company_, old_, {.warning = [&](const std::string& text) { warnings.push_back(text); }});

  EXPECT_EQ(Column(*session_, company_folder_, "GLAccnt", "GLAccountID"), (Strings{"1", "2", "3"}))
      << "numbered in read order";
  EXPECT_EQ(Column(*session_, company_folder_, "GLAccnt", "GLAccount"), (Strings{"1000", "2000", "3000"}));
  EXPECT_EQ(Column(*session_, company_folder_, "GLAccnt", "RetainedEarnings"), (Strings{"False", "True", "False"}));
  EXPECT_EQ(Column(*session_, company_folder_, "GLHist", "GLAccountID"), (Strings{"3", "1"}))
      << "found by account number";
  // The old rows hold JVID 7, yet null is expected: the rule leaves this field unset instead of
  // copying it.
  EXPECT_EQ(Column(*session_, company_folder_, "GLHist", "JVID"), (Strings{"", ""}));
  EXPECT_EQ(Column(*session_, company_folder_, "GLHist", "Source"), (Strings{"JV", "JV"}));
  EXPECT_EQ(Column(*session_, company_folder_, "Company", "CompanyName"), Strings{"Old Ltd"});
  EXPECT_EQ(Column(*session_, company_folder_, "Company", "DfltSalesGLAccountID"), Strings{"3"});
  EXPECT_EQ(Column(*session_, company_folder_, "Company", "ApplicationVersion"), Strings{"1.01"});
  // The old company row sets neither this field nor ARInvoiceAustralia, so 1 and False are values
  // the conversion supplies.
  EXPECT_EQ(Column(*session_, company_folder_, "Company", "ARInvoiceCopies"), Strings{"1"});
  EXPECT_EQ(Column(*session_, company_folder_, "Company", "ARInvoiceAustralia"), Strings{"False"});
  EXPECT_EQ(Column(*session_, company_folder_, "Customer", "CustomerName"), Strings{"Ann"}) << "no currency: dropped";
  EXPECT_EQ(Column(*session_, company_folder_, "ARInv", "CustomerID"), Strings{"9"}) << "the bill-to customer";
  EXPECT_EQ(Column(*session_, company_folder_, "ARInv", "CurrencyID"), Strings{"5"});
  EXPECT_EQ(Column(*session_, company_folder_, "ARInv", "InvoiceNo"), Strings{"100"});
  EXPECT_EQ(Column(*session_, company_folder_, "IHist", "ItemID"), (Strings{"1", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(Column(*session_, company_folder_, "IHist", "TransType"), (Strings{"1", "2", "3", "4", "5", ""}));
  EXPECT_EQ(Column(*session_, company_folder_, "Salesman", "LastName"), Strings{"Sam"}) << "the current rows are gone";
  EXPECT_EQ(Column(*session_, company_folder_, "Item", "ItemNo"), (Strings{"W-1", "W-2"})) << "numbered in old order";
  EXPECT_EQ(Column(*session_, company_folder_, "Item", "SalesGLAccountID"), (Strings{"3", "3"}));
  EXPECT_EQ(Column(*session_, company_folder_, "Item", "Backorderable"), (Strings{"True", "True"}));
  EXPECT_EQ(Column(*session_, company_folder_, "Item", "ItemTypeID"), (Strings{"", ""}));
  EXPECT_EQ(Column(*session_, company_folder_, "ARPmt", "CustomerID"), Strings{"9"});
  EXPECT_EQ(Column(*session_, company_folder_, "ARPmt", "Reconciled"), Strings{"True"});
  // Each old account number must arrive as the ID given when GLAccnt was imported earlier in the
  // run: 1000 as 1, 2000 as 2, 3000 as 3.
  for (const auto& [field, account] :
       {std::pair{"APGLAccountID", "2"}, std::pair{"APDiscGLAccountID", "3"}, std::pair{"ARGLAccountID", "1"},
        std::pair{"ARDiscGLAccountID", "3"}, std::pair{"GainLossExchangeGLAccntID", "2"},
        std::pair{"DfltWriteOffGLAccountID", ""}}) {
    EXPECT_EQ(Column(*session_, company_folder_, "Currency", field), Strings{account}) << field;
  }
  EXPECT_EQ(Column(*session_, company_folder_, "APInv", "CurrencyID"), Strings{"5"}) << "the vendor's currency";
  EXPECT_EQ(Column(*session_, company_folder_, "Users", "UserName"), Strings{"boss"})
      << "no old users: the current stay";

  // The old folder is read, never written.
  EXPECT_EQ(TableFiles(old_), old_before);
  // Every table the old folder lacks is named; Users says the current users were kept.
  ASSERT_EQ(warnings.size(), 59u - OldLayouts().size());
  // The whole text is compared, with the carriage returns that break its lines and the note that
  // the current users were kept at its end.
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "Security data could not be imported...\rIgnore this message if importing from a KESTAL ERP "
                      "Ashby or KESTAL ERP Corvin version prior to v1.6g\r" +
                          std::string(kUsersKeptNote)),
            warnings.end());
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "JVDet.DAT data could not be imported."), warnings.end());
  // The import replaces the files under an open company table, so it has to hand that table back
  // open and showing the new data.
  EXPECT_TRUE(company_->Active());
  EXPECT_EQ(company_->FieldByName("CompanyName").AsString(), "Old Ltd");
  for (const auto& entry : fs::directory_iterator(company_folder_)) {
    EXPECT_FALSE(entry.is_directory()) << "the work folder is gone: " << entry.path();
  }
}

TEST_F(ImportTest, AnOlderFileFormatIsUpgradedInACopyAndTheOldFilesStayAsTheyWere) {
  // CusType is not among the old layouts of the fixture, so these files are the only old customer
  // types the import can find.
  WriteOldFormatCustomerTypes(old_, {"Retail", "Trade"});
  const testing_support::FolderSnapshot old_before = TableFiles(old_);
  ImportCompany(open_company_, old_);
  EXPECT_EQ(Column(*session_, company_folder_, "CusType", "TypeName"), (Strings{"Retail", "Trade"}));
  EXPECT_EQ(Column(*session_, company_folder_, "CusType", "CustomerTypeID"), (Strings{"10", "20"}));
  EXPECT_EQ(TableFiles(old_), old_before);
  // The first count covers table files and the second the whole folder, so the difference of one
  // is exactly the lock file. A file left by the upgrade would make it two.
  EXPECT_EQ(testing_support::ReadFolder(old_).size(), old_before.size() + 1) << "no file beside them but the lock file";
}

TEST_F(ImportTest, OldUsersReplaceTheCurrentOnesAndNoneKeepThem) {
  // A Users table that exists but is empty is a case of its own. Importing it as it stands would
  // leave a company without users, so the current ones stay and a warning says so.
  CreateTables(*session_, old_, {OldLayout("Users", {}, {})});
  Strings warnings;
  const ImportEvents events{.warning = [&](const std::string& text) { warnings.push_back(text); }};
  ImportCompany(open_company_, old_, events);
  EXPECT_EQ(Column(*session_, company_folder_, "Users", "UserName"), Strings{"boss"}) << "an empty old Users table";
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), kNoOldUsersMessage), warnings.end());

  AddRow("Users", {{"UserName", "clerk"}}, old_);
  // The same company is imported into a second time, now with one old user, who takes the place of
  // the current one.
  ImportCompany(open_company_, old_);
  EXPECT_EQ(Column(*session_, company_folder_, "Users", "UserName"), Strings{"clerk"});
}

TEST_F(ImportTest, MissingTableWarnings) {
  // Four tables have a text of their own, naming the versions that did not have them yet. Vendor
  // shows the general text, which is built from the table's file name.
  const std::pair<const char*, const char*> cases[] = {
      {"ShipDet",
       "Shipment Detail data could not be imported...\rIgnore this message if importing from KESTAL ERP Ashby or "
       "KESTAL ERP Corvin."},
      {"POrder",
       "Purchase Order data could not be imported...\rIgnore this message if importing from KESTAL ERP Ashby or "
       "KESTAL ERP Corvin, or KESTAL ERP Dunmore prior to v1.0b"},
      {"IBalance",
       "Item Balance data could not be imported...\rIgnore this message if importing from a KESTAL ERP Ashby or "
       "KESTAL ERP Corvin version prior to v2.0"},
      {"Logo", "Logo data could not be imported...\rIgnore this message if importing from a version prior to v1.10"},
      {"Vendor", "Vendor.DAT data could not be imported."},
  };
  for (const auto& [table, text] : cases) EXPECT_EQ(MissingTableWarning(table), text) << table;
}

TEST_F(ImportTest, TheCompanyFolderUnderAnotherSpellingIsRefused) {
  // A link makes the same folder reachable under a path that shares no spelling with it, so
  // comparing the paths as text would not be enough.
  fs::create_directory_symlink(company_folder_, folder_->File("link"));
  const std::string refused = "Database to import from cannot be current database";
  const testing_support::FolderSnapshot before = TableFiles(company_folder_);
  struct Case {
    std::string folder;
    std::string message;
  };
  // The spellings of the company folder must be refused with one and the same message, while the
  // empty, invalid and missing names each have their own. The case with two dots relies on the
  // company folder being called company.
  const Case cases[] = {
      {"", "Database folder name must be entered"},
      {company_folder_, refused},
      {company_folder_ + "/", refused},
      {company_folder_ + "/../company", refused},
      {folder_->File("link"), refused},
      {"/ab", "Database folder name invalid"},
      {folder_->File("missing"), "The specified folder does not exist"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageOf([&] { CheckImportFolder(*session_, c.folder, company_folder_); }), c.message) << c.folder;
  }
  // The import makes the check itself, so a caller that skips CheckImportFolder cannot import a
  // company into itself.
  EXPECT_EQ(MessageOf([&] { ImportCompany(open_company_, folder_->File("link")); }), refused);
  fs::create_directories(folder_->File("empty"));
  // A search from the end that may start no later than position 0 finds the text only at the
  // beginning. This tests the prefix and leaves open the detail that follows it.
  EXPECT_EQ(MessageOf([&] {
              CheckImportFolder(*session_, folder_->File("empty"), company_folder_);
            }).rfind("Database data could not be read from '" + folder_->File("empty") + "'...\r\r", 0),
            0u);
  EXPECT_EQ(TableFiles(company_folder_), before);
}

TEST_F(ImportTest, AFailureInTheThirtiethTableLeavesTheCurrentCompanyAsItWas) {
  // Position 29 counted from zero is the thirtieth table. If the import order changes, this stops
  // the test before its later counts mislead.
  ASSERT_EQ(kCompanyImportOrder[29], "ARInv");
  // An old invoice amount that is no amount cannot come over.
  for (const std::string& name : TableFilesIn(old_, "ARInv")) fs::remove(fs::path(old_) / name);
  // The amount becomes a text field, so it can hold a value that has no conversion to the new
  // field.
  CreateTables(*session_, old_, {OldLayout("ARInv", {"InvoiceAmount"}, {{"InvoiceAmount", ftString, 10}})});
  AddRow("ARInv", {{"ARInvoiceID", 1}, {"CustomerID", 1}, {"InvoiceAmount", "lots"}}, old_);
  // The table is closed while the snapshot is taken and opened again because the import expects an
  // open company. The comparison at the end closes it in the same way, so both snapshots see the
  // files in the same state.
  company_->Close();
  const testing_support::FolderSnapshot before = TableFiles(company_folder_);
  company_->Open();
  std::vector<std::string> reached;
  const std::string message = MessageOf([&] {
    ImportCompany(open_company_, old_, {.table = [&](ImportEvents::Phase phase, const std::string& table) {
                    if (phase == ImportEvents::Phase::kImporting) reached.push_back(table);
                  }});
  });
  EXPECT_FALSE(message.empty());
  // The table is announced before its rows are copied, so the last name reached is the one that
  // failed: 29 tables were done and the thirtieth broke off.
  EXPECT_EQ(reached.back(), "ARInv.DAT");
  EXPECT_EQ(reached.size(), 30u);
  EXPECT_TRUE(company_->Active());
  company_->Close();
  EXPECT_EQ(TableFiles(company_folder_), before) << "every table as it was";
  for (const auto& entry : fs::directory_iterator(company_folder_)) {
    EXPECT_FALSE(entry.is_directory()) << "the work folder is gone: " << entry.path();
  }
}

// Killed at any file change, an import leaves the company as it was or wholly imported, and the
// import runs again to the end.
TEST_F(ImportTest, AnImportKilledAtAnyChangeLeavesTheCompanyAsItWasOrWhollyImported) {
  // Every row of every table, as text.
  const auto read_company = [&] {
    // Comparing the rows as text, not the files as bytes, lets a company count as the same when
    // its files differ but its data does not. A table without rows gets no entry.
    std::map<std::string, std::vector<std::string>> rows;
    for (std::string_view table : kCompanyTableOrder) {
      auto component = maintenance_testing::TableOf(*session_, "myDatabase", table);
      component->Open();
      for (component->First(); !component->Eof(); component->Next()) {
        std::string row;
        for (const auto& field : component->Fields()) row += field->AsString() + "|";
        rows[std::string(table)].push_back(row);
      }
    }
    // Lets go of the files, since the caller goes on to restore the folder or to start another
    // program on it.
    session_->Close();
    return rows;
  };
  company_->Close();
  session_->Close();
  // Takes the entire folder and not just its tables, so that a restore puts back everything a
  // round may have changed.
  const testing_support::FolderSnapshot current = testing_support::ReadFolder(company_folder_);
  const auto before = read_company();
  // Counting runs the child to its end, so afterwards the company folder holds the finished
  // import. The next read takes its rows as the expected result; moving it before this call would
  // read the old state.
  const kill_testing::ChangeCount count =
      kill_testing::CountChanges("import_killed", {company_folder_, old_}, folder_->File("count"));
  const auto imported = read_company();
  // If the import changed nothing, the two permitted outcomes could not be told apart and the
  // rounds would prove nothing.
  ASSERT_NE(imported, before);
  kill_testing::Tally tally;
  int round = 0;
  for (int64_t call : kill_testing::KillPoints(count, 1, 6)) {
    SCOPED_TRACE("killed at change " + std::to_string(call) + " of " + std::to_string(count.total));
    // Each round must start from the company before the import, as the counting run or the round
    // before has changed it.
    maintenance_testing::RestoreFolder(company_folder_, current);
    // A run that was not killed says nothing about recovery and is left out of the tally.
    if (!kill_testing::RunKilled("import_killed", {company_folder_, old_}, call)) continue;
    // The next start opens the company: it is the one before the import or the imported one, and
    // nothing of the killed run is left in its folder.
    CleanUpCompanyFolder("mySession", company_folder_);
    for (const auto& entry : fs::directory_iterator(company_folder_)) {
      EXPECT_FALSE(IsCompanyWorkName(entry.path().filename().string())) << "left behind: " << entry.path();
    }
    const auto now = read_company();
    if (now == before) {
      ++tally.as_before;
    } else if (now == imported) {
      ++tally.whole;
    } else {
      ++tally.partial;
    }
    // Repeats the import in rounds 0, 3, 6 and so on, counting the rounds that were really killed.
    // It starts from whatever the kill left, the old company or the imported one, and must reach
    // the same rows.
    if (round++ % 3 != 0) continue;
    company_->Open();
    ImportCompany(open_company_, old_);
    company_->Close();
    EXPECT_EQ(read_company(), imported) << "the import run again";
  }
  tally.Report("import");
}

// The old company's poster was killed at a change of its files: the import leaves every file of
// the old folder as the kill left it (the journals too, for the old program to end), and brings
// over what the old program will find there once they are ended: each voucher wholly posted into
// the history and the totals, or not at all.
TEST_F(ImportTest, AnOldCompanyLeftMidPostingIsImportedWholeAndLeftAsItWas) {
  const std::string source = folder_->File("source");
  CopyTemplateCompany(*session_, source);
  {
    cairn::TCairnDatabase database;
    database.SetSessionName("mySession");
    database.SetDatabaseName("source");
    database.SetDirectory(source);
    database.Open();
    // Opens the table anew for each row and lets it go again, so no table is still open when the
    // database closes.
    const auto add = [&](std::string_view table, const std::vector<std::pair<const char*, Variant>>& values) {
      auto component = OpenCompanyTable(database, table);
      component->Append();
      for (const auto& [field, value] : values) component->FieldByName(field).SetValue(value);
      component->Post();
    };
    add("Company", {{"CompanyNo", 1}, {"CompanyName", "Old Ltd"}, {"ApplicationVersion", "1.00"}});
    for (int32_t account = 1; account <= 3; ++account) {
      add("GLAccnt", {{"GLAccountID", account},
                      {"GLAccount", std::to_string(1000 * account)},
                      {"AccountName", "Account " + std::to_string(account)},
                      {"AccountType", 1}});
    }
    // The counters continue after the two vouchers added below, whose IDs are 1 and 2 and numbers
    // 1001 and 1002.
    add("JVCtl", {{"NextJVID", 3}, {"NextJVNumber", 1003}});
    // Each voucher adds up to zero: 100 - 100, and 20.5 + 9.5 - 30. They have two and three lines,
    // which lets the number of history lines tell which voucher was posted.
    const std::vector<std::vector<std::pair<int32_t, double>>> vouchers = {{{1, 100}, {2, -100}},
                                                                           {{1, 20.5}, {2, 9.5}, {3, -30}}};
    // The period is jv + 2, so the vouchers fall into March and April and their amounts belong to
    // different periods of the totals.
    for (int32_t jv = 1; jv <= 2; ++jv) {
      add("JV", {{"JVID", jv},
                 {"GLYear", 2026},
                 {"GLPeriod", jv + 2},
                 {"JVNumber", 1000 + jv},
                 {"Source", "GL"},
                 {"TransType", "JV"},
                 {"TransDate", Variant::FromDateTime(platform::EncodeDate(2026, jv + 2, 15))},
                 {"JVAmount", jv == 1 ? 100.0 : 30.0},
                 {"Posted", false},
                 {"AutoReverse", false}});
      int32_t seq = 0;
      for (const auto& [account, amount] : vouchers[jv - 1]) {
        add("JVDet", {{"JVID", jv}, {"Seq", ++seq}, {"GLAccountID", account}, {"GLAmount", amount}});
      }
    }
    database.Close();
  }
  const testing_support::FolderSnapshot written = testing_support::ReadFolder(source);
  // This run posts both vouchers in the source folder itself, so the snapshot has to be taken
  // before it and put back at the start of each round.
  const kill_testing::ChangeCount count =
      kill_testing::CountChanges("import_source_posting_killed", {source}, folder_->File("count"));
  int journals_left = 0;
  for (int64_t call : kill_testing::KillPoints(count, 0, 12)) {
    const std::string when = "killed at change " + std::to_string(call) + " of " + std::to_string(count.total);
    SCOPED_TRACE(when);
    maintenance_testing::RestoreFolder(source, written);
    if (!kill_testing::RunKilled("import_source_posting_killed", {source}, call)) continue;
    // Counts the rounds in which the kill left journals behind. Without at least one, the test
    // would not have shown that an unfinished commit is carried over.
    journals_left += cairn::TablesWithJournals(source + "/").empty() ? 0 : 1;
    // Read after the kill and before the import, with the journals included, so ending a commit
    // inside the old folder would show as a change.
    const testing_support::FolderSnapshot killed = testing_support::ReadFolder(source);
    const std::string message = MessageOf([&] { ImportCompany(open_company_, source); });
    EXPECT_EQ(message, "");
    EXPECT_TRUE(testing_support::ReadFolder(source) == killed) << "the old folder changed";

    // Each voucher posted has its lines in the history, each one not posted has none there, and
    // every account's totals are its history's.
    const Strings posted = Column(*session_, company_folder_, "JV", "Posted");
    // The checks below index this column by voucher, so a wrong number of rows must stop the test
    // here.
    ASSERT_EQ(posted.size(), 2u);
    std::map<int32_t, int> history_lines;
    std::map<int32_t, double> from_history, totals;
    auto history = maintenance_testing::TableOf(*session_, company_folder_, "GLHist");
    history->Open();
    for (history->First(); !history->Eof(); history->Next()) {
      ++history_lines[history->FieldByName("JVID").AsInteger()];
      from_history[history->FieldByName("GLAccountID").AsInteger()] += history->FieldByName("Amount").AsFloat();
    }
    history->Close();
    for (int32_t jv = 1; jv <= 2; ++jv) {
      // Voucher jv has jv + 1 lines, that is 2 for the first and 3 for the second. A voucher
      // without history lines reads as 0, because the map creates a missing entry with that value.
      EXPECT_EQ(history_lines[jv], posted[jv - 1] == "True" ? jv + 1 : 0) << "voucher " << jv;
    }
    auto actual = maintenance_testing::TableOf(*session_, company_folder_, "GLActual");
    actual->Open();
    for (actual->First(); !actual->Eof(); actual->Next()) {
      // The totals lie in twelve fields, Amount1 to Amount12, and are added up per account. With
      // both vouchers posted, account 1 comes to 100 + 20.5 = 120.5, as its history lines do.
      for (int period = 1; period <= 12; ++period) {
        totals[actual->FieldByName("GLAccountID").AsInteger()] +=
            actual->FieldByName("Amount" + std::to_string(period)).AsFloat();
      }
    }
    actual->Close();
    for (int32_t account = 1; account <= 3; ++account) {
      EXPECT_NEAR(totals[account], from_history[account], 1e-9) << "account " << account;
    }
    // Stops at the first round that fails, so the output shows one kill point and not the same
    // failure many times.
    if (HasFailure()) break;
  }
  EXPECT_GT(journals_left, 0) << "no kill left a commit for the next writer to end";
}

// Another program has an old table open: nothing of the old folder is read while it may change
// it; the import is refused with the engine's error naming the file, and the company stays.
TEST_F(ImportTest, AnOldTableAnotherProgramHasOpenRefusesTheImport) {
  company_->Close();
  const testing_support::FolderSnapshot before = TableFiles(company_folder_);
  company_->Open();
  std::string message;
  {
    // The other program holds the file as long as this object lives, so the import has to run
    // inside the block. Release must return 0, which shows that the holder itself ended properly.
    kit_testing::TableHolder holder(old_, "Salesman.DAT", kit_testing::Holding::kShared, folder_->path());
    message = MessageOf([&] { ImportCompany(open_company_, old_); });
    EXPECT_EQ(holder.Release(), 0);
  }
  EXPECT_NE(message.find("# 11013 Access denied to table or backup file '"), std::string::npos) << message;
  EXPECT_NE(message.find("Salesman"), std::string::npos) << message;
  EXPECT_EQ(Column(*session_, company_folder_, "Salesman", "LastName"), Strings{"Current"});
  // Reading the column above needs the company in place, and the files are compared once the table
  // is closed, as in the first snapshot.
  company_->Close();
  EXPECT_EQ(TableFiles(company_folder_), before);
}

// Refused because another program has an old table open, the check of the folder and the run
// leave nothing behind, beside the company or in the private folder, however often they are
// refused.
TEST_F(ImportTest, ARefusedImportLeavesNoWorkFolderBehind) {
  const std::string private_folder = folder_->File("private");
  fs::create_directory(private_folder);
  // Puts the engine's temporary files into a folder of their own, where anything left behind can
  // be seen.
  session_->SetPrivateDir(private_folder);
  // The names are sorted because a directory is listed in no fixed order.
  const auto entries = [](const std::string& folder) {
    Strings names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const Strings company_before = entries(company_folder_);
  // Company.DAT is refused by the check of the folder as well as by the run. For Salesman.DAT the
  // run alone is tried.
  for (const char* held : {"Company.DAT", "Salesman.DAT"}) {
    SCOPED_TRACE(held);
    const std::string scratch = folder_->File(std::string("holding-") + held);
    fs::create_directory(scratch);
    kit_testing::TableHolder holder(old_, held, kit_testing::Holding::kShared, scratch);
    // The second attempt shows that the first left nothing that changes the answer or piles up.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (std::string(held) == "Company.DAT") {
        EXPECT_NE(MessageOf([&] { CheckImportFolder(*session_, old_, company_folder_); }).find("# 11013"),
                  std::string::npos);
      }
      EXPECT_NE(MessageOf([&] { ImportCompany(open_company_, old_); }).find("# 11013"), std::string::npos);
    }
    EXPECT_EQ(holder.Release(), 0);
    EXPECT_EQ(entries(company_folder_), company_before);
    EXPECT_EQ(entries(private_folder), Strings{});
  }
}

TEST_F(ImportTest, AnOldTableThatCannotBeReadStopsTheImportInsteadOfLeavingItEmpty) {
  // The stream is a temporary that ends with this statement, so the file is closed and fully
  // written before the import reads it. The table's other files stay, so the table is present but
  // its data file is unreadable.
  std::ofstream(fs::path(old_) / "Salesman.dat", std::ios::trunc) << std::string(300, '\x7f');
  company_->Close();
  const testing_support::FolderSnapshot before = TableFiles(company_folder_);
  company_->Open();
  EXPECT_FALSE(MessageOf([&] { ImportCompany(open_company_, old_); }).empty());
  company_->Close();
  EXPECT_EQ(TableFiles(company_folder_), before);
}

TEST_F(ImportTest, DialogAsksFirstAndCancelChangesNothing) {
  const testing_support::FolderSnapshot before = TableFiles(company_folder_);
  auto& form = platform::Application::Instance().CreateForm<ImportForm>(open_company_);
  platform::ModalScript script;
  // Plays the user: the first modal shown is the form itself, and clicking OK in it brings up the
  // question that the next answer is for. Returning mrNone leaves the form's result to the form.
  script.Respond([&](QDialog&) {
    form.FolderEdit().SetText(old_);
    form.OKButton().click();
    return platform::mrNone;
  });
  script.Answer(platform::mrCancel);
  EXPECT_EQ(form.ShowModal(), platform::mrCancel);
  // Two modals are the form and the question. A third would mean that the import had started in
  // spite of the Cancel.
  ASSERT_EQ(script.Shown().size(), 2u);
  const platform::ShownModal& question = script.Shown()[1];
  EXPECT_EQ(question.text, "This will delete current data and import old data...\rDo you want to continue?");
  EXPECT_EQ(question.caption, "KESTAL ERP");
  EXPECT_EQ(question.icon, platform::MessageIcon::kWarning);
  EXPECT_EQ(question.default_button, platform::mrCancel);
  EXPECT_EQ(TableFiles(company_folder_), before);
}

TEST_F(ImportTest, DialogRunsTheImportShowingEachWarning) {
  auto& form = platform::Application::Instance().CreateForm<ImportForm>(open_company_);
  platform::ModalScript script;
  script.Respond([&](QDialog&) {
    form.FolderEdit().SetText(old_);
    form.OKButton().click();
    return platform::mrNone;
  });
  script.Answer(platform::mrOk);
  // One answer for each table the old folder lacks: 59 - 12 = 47 warnings. Too many answers would
  // be left pending, which the check below catches.
  for (size_t i = OldLayouts().size(); i < 59; ++i) script.Answer(platform::mrOk);
  EXPECT_EQ(form.ShowModal(), platform::mrOk);
  EXPECT_EQ(script.Pending(), 0);
  EXPECT_EQ(script.Shown().back().icon, platform::MessageIcon::kWarning);
  // The status keeps the last table announced, so this text shows that the run went through to the
  // end of the import order.
  EXPECT_EQ(form.Status().PanelText(1), "Importing Logo.DAT");
  EXPECT_EQ(Column(*session_, company_folder_, "Salesman", "LastName"), Strings{"Sam"});
}

}  // namespace
}  // namespace kestal
