// Record references: the first row naming a record refuses its delete; a record goes with its
// dependent rows wholly or not at all, after a refusal, a failure, or a process killed at any of
// the delete's writes.
#include "app/kit/core/record_references.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/kit/core/company_test_support.h"
#include "platform/os/file.h"
#include "testing/child_process.h"

namespace kestal::kit_testing {
namespace {

// A document (Doc) with its lines (DocLine, keyed by DocID and Seq), and rows naming documents
// (Ref).
void MakeDocumentTables(const ScratchCompany& company) {
  company.CreateTable("Doc", [](cairn::TCairnTable& table) {
    table.TableFieldDefs().Add("DocID", platform::ftInteger, {.required = true});
    table.TableFieldDefs().Add("Name", platform::ftString, {.size = 20});
    table.IndexDefs().Add("", "DocID", {platform::ixPrimary, platform::ixUnique});
  });
  company.CreateTable("DocLine", [](cairn::TCairnTable& table) {
    table.TableFieldDefs().Add("DocID", platform::ftInteger, {.required = true});
    table.TableFieldDefs().Add("Seq", platform::ftInteger, {.required = true});
    table.TableFieldDefs().Add("Amount", platform::ftInteger);
    // DocID leads the primary index, so the lines of one document form a range on it.
    table.IndexDefs().Add("", "DocID;Seq", {platform::ixPrimary, platform::ixUnique});
  });
  company.CreateTable("Ref", [](cairn::TCairnTable& table) {
    table.TableFieldDefs().Add("RefID", platform::ftInteger, {.required = true});
    table.TableFieldDefs().Add("DocA", platform::ftInteger);
    // Two fields that can name a document, so that one reference can be checked over several
    // fields.
    table.TableFieldDefs().Add("DocB", platform::ftInteger);
    table.IndexDefs().Add("", "RefID", {platform::ixPrimary, platform::ixUnique});
  });
}

const std::vector<DependentRows> kLines = {{"DocLine", "DocID"}};

// Deletes document 1 of the company in the folder args[0]; with args[1] above 0 the process kills
// itself at that write of the delete; with args[2] it writes there how many writes the delete made.
KESTAL_CHILD(delete_document) {
  // The injector counts the changes made through the file system wrapped around the real one, and
  // can kill the process at a chosen one.
  platform::FaultInjector injector;
  platform::FaultyFileSystem faulty(platform::RealFileSystem(), injector);
  cairn::RegisterLocalKinds();
  cairn::DatasetComponents components;
  // Set before the session and tables open, so that their file work goes through the injector.
  components.Engine().DataEngine().Files().SetFileSystem(faulty);
  cairn::TCairnSession session;
  session.SetSessionName("mySession");
  session.Open();
  cairn::TCairnDatabase database;
  database.SetSessionName("mySession");
  database.SetDatabaseName("myDatabase");
  database.SetDirectory(args.at(0));
  database.Open();
  cairn::TCairnTable document;
  document.SetSessionName("mySession");
  document.SetDatabaseName("myDatabase");
  document.SetTableName("Doc");
  document.Open();
  // A code of its own, distinct from success (0) and from a kill (137), so a missing document is
  // not mistaken for either.
  if (!document.Locate("DocID", platform::Variant(1), {})) return 2;
  const int64_t kill_at = std::stoll(args.at(1));
  // Armed only after everything is open and the row is found, so the count starts with the
  // delete's own changes. With 0 no fault is raised and the calls are merely counted.
  injector.Arm(kill_at > 0 ? platform::FaultKind::kKill : platform::FaultKind::kNone, kill_at,
               platform::FaultCalls::kChanges);
  DeleteWithDependents(database, document, kLines, {});
  // Written with a plain stream, outside the faulty file system, so the report does not add to the
  // count.
  if (args.size() > 2) std::ofstream(args[2]) << injector.Calls();
  return 0;
}

// Starts each test with two documents: document 1 has two lines, document 2 has one line and is
// also named by a Ref row.
class RecordReferencesTest : public CompanyTest {
 protected:
  RecordReferencesTest() {
    MakeDocumentTables(*this);
    AddRow("Doc", {{"DocID", 1}, {"Name", "First"}});
    AddRow("Doc", {{"DocID", 2}, {"Name", "Second"}});
    for (auto [doc, seq] : {std::pair{1, 1}, std::pair{1, 2}, std::pair{2, 1}}) {
      // The amounts come to 101, 102 and 201, values that no document number shares, so a match on
      // Amount cannot be confused with one on DocID.
      AddRow("DocLine", {{"DocID", doc}, {"Seq", seq}, {"Amount", doc * 100 + seq}});
    }
    // DocA is left unset, so document 2 is found only through the second field of the reference.
    AddRow("Ref", {{"RefID", 1}, {"DocB", 2}});
  }

  // The documents and their lines as "doc" and "doc/seq", in one set.
  static std::set<std::string> Contents(cairn::TCairnDatabase& database) {
    std::set<std::string> found;
    for (const char* name : {"Doc", "DocLine"}) {
      cairn::TCairnTable table;
      table.SetSessionName(database.SessionName());
      table.SetDatabaseName(database.DatabaseName());
      table.SetTableName(name);
      table.Open();
      for (table.First(); !table.Eof(); table.Next()) {
        std::string row = table.FieldByName("DocID").AsString();
        if (std::string(name) == "DocLine") row += "/" + table.FieldByName("Seq").AsString();
        found.insert(row);
      }
    }
    return found;
  }

  // The two states a delete of document 1 may leave: everything, or only document 2 with its line.
  const std::set<std::string> whole_ = {"1", "1/1", "1/2", "2", "2/1"};
  const std::set<std::string> deleted_ = {"2", "2/1"};
};

TEST_F(RecordReferencesTest, TheFirstReferenceNamingTheRecordRefusesItsDelete) {
  const std::vector<RecordReference> references = {{"DocLine", {"Amount"}, "A line amounts to it"},
                                                   {"Ref", {"DocA", "DocB"}, "Refs name it"}};
  struct Case {
    int key;
    std::string reason;
  } cases[] = {{2, "Refs name it"}, {101, "A line amounts to it"}, {9, ""}};
  for (const Case& c : cases) EXPECT_EQ(FirstReference(context_->Database(), references, c.key), c.reason) << c.key;

  EXPECT_EQ(DeleteRefusal("Main", "History exists for this warehouse"),
            "Unable to delete 'Main'...\rHistory exists for this warehouse");
  EXPECT_EQ(DeleteRefusal("1001", "It is posted", "receipt"), "Unable to delete receipt '1001'...\rIt is posted");
  EXPECT_EQ(MessageOf([&] { CheckReferences(context_->Database(), references, platform::Variant(2), "Second"); }),
            "Unable to delete 'Second'...\rRefs name it");
  // An empty message means that nothing was raised.
  EXPECT_EQ(MessageOf([&] { CheckReferences(context_->Database(), references, platform::Variant(9), "Ninth"); }), "");
}

// Takes the same document through a refused check, a failure halfway and a successful delete, in
// that order, since each of the first two must leave the rows for the next.
TEST_F(RecordReferencesTest, ARefusalOrAFailureLeavesEverythingAndADeleteTakesTheRecordWithItsRows) {
  auto document = OpenTable("Doc");
  ASSERT_TRUE(document->Locate("DocID", platform::Variant(1), {}));
  std::string checked_name;
  EXPECT_EQ(MessageOf([&] {
              DeleteWithDependents(context_->Database(), *document, kLines, [&] {
                // Reads the name inside the check to show that the callback ran with the record
                // still on document 1.
                checked_name = document->FieldByName("Name").AsString();
                EXPECT_EQ(document->State(), platform::dsEdit) << "the checks run under the record's lock";
                throw std::runtime_error("refused");
              });
            }),
            "refused");
  EXPECT_EQ(checked_name, "First");
  EXPECT_EQ(Contents(context_->Database()), whole_);
  EXPECT_EQ(document->State(), platform::dsBrowse);

  // Another copy holds the second line: the first line's delete is taken back with the failure.
  auto other = OpenTable("DocLine");
  ASSERT_TRUE(other->Locate("DocID;Seq", platform::VarArrayOf({1, 2}), {}));
  other->Edit();
  // Only the presence of a message is checked, as its wording comes from the engine.
  EXPECT_NE(MessageOf([&] { DeleteWithDependents(context_->Database(), *document, kLines, {}); }), "");
  other->Cancel();
  EXPECT_EQ(Contents(context_->Database()), whole_);

  // Places the component on document 1 again, because the delete acts on whatever row it stands
  // on.
  ASSERT_TRUE(document->Locate("DocID", platform::Variant(1), {}));
  DeleteWithDependents(context_->Database(), *document, kLines, {});
  EXPECT_EQ(Contents(context_->Database()), deleted_);
}

// Each write of the delete in turn kills the process that makes it: the document and its lines are
// then all there or all gone, and the other document is untouched.
TEST_F(RecordReferencesTest, AProcessKilledAtAnyWriteOfTheDeleteLeavesTheDocumentWholeOrGone) {
  const std::string pristine = folder() + "/pristine";
  std::filesystem::create_directories(pristine);
  for (const auto& entry : std::filesystem::directory_iterator(CompanyFolder())) {
    // The stem drops the extension, so every file named after one of the two tables is copied,
    // whatever its kind.
    const std::string name = entry.path().stem().string();
    if (name == "Doc" || name == "DocLine")
      std::filesystem::copy_file(entry.path(), pristine + "/" + entry.path().filename().string());
  }
  const std::string work = folder() + "/work";
  auto fresh_work = [&] {
    // Each run changes the folder, so it is emptied and filled again from the untouched copy;
    // otherwise one kill would start from the remains of the last.
    std::filesystem::remove_all(work);
    std::filesystem::copy(pristine, work);
  };
  // Opens the folder in this process after the child has ended and reads what a later user would
  // find. The database is closed again so that the folder can be replaced.
  auto work_contents = [&] {
    cairn::TCairnDatabase database;
    database.SetSessionName("mySession");
    database.SetDatabaseName("workDatabase");
    database.SetDirectory(work);
    database.Open();
    std::set<std::string> contents = Contents(database);
    database.Close();
    return contents;
  };

  fresh_work();
  const std::string counted = folder() + "/writes";
  // A first run without a kill proves that the delete works in the child and yields the number of
  // writes to go through.
  ASSERT_EQ(testing_support::RunChild("delete_document", {work, "0", counted}), 0);
  EXPECT_EQ(work_contents(), deleted_);
  int64_t writes = 0;
  std::ifstream(counted) >> writes;
  // Three rows go (the document and two lines), so a count of two or less would mean that the
  // injector missed writes and the loop below proved little.
  ASSERT_GT(writes, 2);

  for (int64_t call = 1; call <= writes; ++call) {
    fresh_work();
    // 128 + 9 is the exit status of a process ended by signal 9. Expecting it shows that the kill
    // really struck at this write and the child did not run to its end.
    EXPECT_EQ(testing_support::RunChild("delete_document", {work, std::to_string(call)}), 128 + 9) << call;
    const std::set<std::string> contents = work_contents();
    EXPECT_TRUE(contents == whole_ || contents == deleted_) << "killed at write " << call;
  }
}

}  // namespace
}  // namespace kestal::kit_testing
