// The dataset's state machine, its window of buffers, bookmarks and editing, driven through
// the in-memory dataset.
#include "platform/dataset/dataset.h"

#include <gtest/gtest.h>

#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset_test_support.h"

namespace platform {
namespace {

using testing_support::ErrorOf;
using testing_support::LinkedRecorder;
using testing_support::MakeDataSet;
using testing_support::RecordingLink;
using testing_support::VectorDataSet;

// Drives an in-memory dataset through its states, window movement, bookmarks, editing, error
// handlers and field binding, and compares the result with fixed values. Most tests start from the
// same ten accounts, so an ID tells directly which record is active. Where the buffer window
// matters, a linked recorder sets its size and logs the notices it receives, so that tests can
// check rows and events as well as field values. Hooks on the dataset's internal operations make
// them fail on demand, to exercise the retry, abort and fail paths.
std::vector<VectorDataSet::Column> AccountColumns() {
  return {{"ID", ftInteger}, {"Name", ftString, 20}, {"Amount", ftCurrency}};
}

// Ten accounts, IDs 1..10, names "A01".."A10", amounts ID x 10.
std::unique_ptr<VectorDataSet> TenAccounts() {
  std::vector<std::vector<Variant>> rows;
  for (int id = 1; id <= 10; ++id) {
    std::string name = id < 10 ? "A0" + std::to_string(id) : "A" + std::to_string(id);
    rows.push_back({id, name, id * 10.0});
  }
  return MakeDataSet(AccountColumns(), rows);
}

std::vector<int> IdsForward(TDataSet& ds) {
  std::vector<int> ids;
  // Eof turns true only when Next finds no further record, so the last ID is collected once,
  // before the loop ends.
  for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("ID").AsInteger());
  return ids;
}

TEST(DataSet, StateTransitionsAndTheirErrors) {
  // Built directly instead of through MakeDataSet, because the test needs the dataset while it is
  // still closed.
  VectorDataSet ds(AccountColumns());
  EXPECT_EQ(ds.State(), dsInactive);
  EXPECT_EQ(ErrorOf([&] { ds.Edit(); }), "Cannot perform this operation on a closed dataset");
  EXPECT_EQ(ErrorOf([&] { ds.First(); }), "Cannot perform this operation on a closed dataset");

  ds.Open();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Bof());
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.FieldCount(), 3);  // default fields from the definitions
  EXPECT_EQ(ErrorOf([&] { ds.Delete(); }), "Cannot perform this operation on an empty dataset");
  // The error comes from UpdateRecord, which Post calls first and which refuses the browse state.
  EXPECT_EQ(ErrorOf([&] { ds.Post(); }), "Dataset not in edit or insert mode");
  EXPECT_EQ(ErrorOf([&] { ds.FieldByName("Name").SetAsString("x"); }), "Dataset not in edit or insert mode");
  EXPECT_EQ(ErrorOf([&] { ds.AddField<TStringField>("Extra"); }), "Cannot perform this operation on an open dataset");

  // Edit on an empty dataset inserts; a new record's fields read as empty.
  ds.Edit();
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_TRUE(ds.FieldByName("ID").IsNull());
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 0);
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "");
  ds.FieldByName("ID").SetAsInteger(1);
  ds.FieldByName("Name").SetAsString("First");
  EXPECT_TRUE(ds.Modified());
  ds.Post();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_FALSE(ds.Modified());
  EXPECT_EQ(ds.RecordCount(), 1);

  ds.Edit();
  ds.FieldByName("Name").SetAsString("Changed");
  // The source never received the change, so the resync after the cancel reads "First" back.
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "First");

  // Moving while editing posts a modified record and cancels an unmodified one.
  ds.Edit();
  ds.FieldByName("Name").SetAsString("Posted by moving");
  // First goes through CheckBrowseMode, which finds the record modified and posts it before
  // moving.
  ds.First();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "Posted by moving");

  ds.Insert();
  ds.Delete();  // deleting an insert cancels it
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.RecordCount(), 1);

  ds.Edit();
  ds.Close();
  EXPECT_EQ(ds.State(), dsInactive);
  EXPECT_EQ(ds.FieldCount(), 0);  // default fields go with the close
  ds.Open();
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "Posted by moving");
}

TEST(DataSet, EventsRunInOrderAndABeforeEventStopsTheOperation) {
  auto ds = TenAccounts();
  std::vector<std::string> log;
  // The text is captured by value, since the parameter is gone when the event fires; the log is
  // captured by reference so that all the handlers write to one list.
  auto note = [&log](const char* what) { return [&log, what](TDataSet&) { log.push_back(what); }; };
  ds->BeforeEdit = note("before edit");
  ds->AfterEdit = note("after edit");
  ds->BeforePost = note("before post");
  ds->AfterPost = note("after post");
  ds->BeforeInsert = note("before insert");
  ds->OnNewRecord = note("new record");
  ds->AfterInsert = note("after insert");
  ds->BeforeScroll = note("before scroll");
  ds->AfterScroll = note("after scroll");
  ds->BeforeCancel = note("before cancel");
  ds->AfterCancel = note("after cancel");
  ds->BeforeDelete = note("before delete");
  ds->AfterDelete = note("after delete");

  ds->Edit();
  ds->FieldByName("Amount").SetAsFloat(1);
  ds->Post();
  ds->Insert();
  ds->Cancel();
  ds->Delete();
  // Edit and Post run no scroll events, and neither does the Cancel of an insert. Insert and
  // Delete run theirs inside their own before and after pair for the first event, and after it for
  // the last.
  const std::vector<std::string> expected = {
      "before edit",   "after edit",    "before post",   "after post",   "before insert",
      "before scroll", "new record",    "after insert",  "after scroll", "before cancel",
      "after cancel",  "before delete", "before scroll", "after delete", "after scroll",
  };
  EXPECT_EQ(log, expected);

  ds->BeforePost = [](TDataSet&) { Abort(); };
  ds->Edit();
  ds->FieldByName("Name").SetAsString("Kept out");
  EXPECT_THROW(ds->Post(), EAbort);
  // The abort comes before the internal post and before the state change, so the record is still
  // being edited and its changes are still there.
  EXPECT_EQ(ds->State(), dsEdit);
  ds->Cancel();
  // ID 1 was deleted earlier in this test, so the active record is the second account.
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "A02");
}

TEST(DataSet, WindowFillsAndScrollsPastItsEnds) {
  auto ds = TenAccounts();
  LinkedRecorder view(*ds);
  RecordingLink& link = view.link;
  // Three rows for ten records, small enough that ordinary moves have to scroll.
  link.SetBufferCount(3);
  EXPECT_EQ(ds->BufferCount(), 3);
  ds->First();
  EXPECT_EQ(ds->WindowRecordCount(), 3);

  ds->ResetFetchCount();
  link.log.clear();
  ds->Next();
  ds->Next();
  // Moves within the window only change the active row; the source is not read.
  EXPECT_EQ(ds->FetchCount(), 0);  // still inside the window
  EXPECT_EQ(link.ActiveRecord(), 2);
  ds->Next();
  EXPECT_EQ(ds->FetchCount(), 1);  // one record fetched past the end
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 4);
  EXPECT_EQ(link.ActiveRecord(), 2);
  // The window was full, so its records moved up by one row, and the notice carries that distance
  // instead of asking for a full refresh.
  EXPECT_EQ(link.log.back(), "scrolled 1");

  // The rows of the view are records 2, 3 and 4.
  std::vector<int> rows;
  for (int row = 0; row < link.RecordCount(); ++row) {
    // Choosing a row on the link makes the fields read that row's buffer without moving the
    // dataset.
    link.SetActiveRecord(row);
    rows.push_back(ds->FieldByName("ID").AsInteger());
  }
  // Put back to the dataset's own row, so that the moves below start from the right place.
  link.SetActiveRecord(2);
  EXPECT_EQ(rows, (std::vector<int>{2, 3, 4}));

  // From ID 4 in row 2, two steps stay inside the window and reach ID 2; the third fetches ID 1
  // into row 0.
  ds->MoveBy(-3);
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 1);
  EXPECT_EQ(link.ActiveRecord(), 0);
  // Arriving at the first record did not set Bof. It takes this further move, which finds nothing
  // and so returns 0.
  EXPECT_EQ(ds->MoveBy(-1), 0);
  EXPECT_TRUE(ds->Bof());

  EXPECT_EQ(IdsForward(*ds), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_TRUE(ds->Eof());
  ds->Last();
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 10);
  EXPECT_EQ(link.ActiveRecord(), 2);
  std::vector<int> backward;
  for (; !ds->Bof(); ds->Prior()) backward.push_back(ds->FieldByName("ID").AsInteger());
  EXPECT_EQ(backward, (std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));

  // A jump outside the window refills it around the record, centred.
  ASSERT_TRUE(ds->Locate("ID", 7, {}));
  EXPECT_EQ(link.ActiveRecord(), 1);
  link.SetActiveRecord(0);
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 6);
  link.SetActiveRecord(2);
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 8);
  link.SetActiveRecord(1);

  // Posting keeps the record's row; the window shows what the source holds.
  ds->Edit();
  ds->FieldByName("Name").SetAsString("Seven");
  ds->Post();
  EXPECT_EQ(link.ActiveRecord(), 1);
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "Seven");

  // Deleting the active record shows the next one in its row.
  ds->Delete();
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 8);
  ds->Last();
  ds->Delete();
  // No record follows the deleted ID 10, so the resync falls back to the one before it.
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 9);
  // Two of the ten are gone, IDs 7 and 10.
  EXPECT_EQ(ds->RecordCount(), 8);
}

TEST(DataSet, InsertGoesBeforeTheActiveRecordAndAppendAtTheEnd) {
  auto ds = TenAccounts();
  ds->MoveBy(4);  // ID 5
  ds->Insert();
  ds->FieldByName("ID").SetAsInteger(45);
  ds->Post();
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 45);
  ds->Next();
  // The new record was stored in front of ID 5, the record that was active when Insert was called.
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 5);
  ds->Append();
  ds->FieldByName("ID").SetAsInteger(99);
  ds->Post();
  EXPECT_TRUE(ds->FindField("ID") != nullptr);
  EXPECT_EQ(IdsForward(*ds), (std::vector<int>{1, 2, 3, 4, 45, 5, 6, 7, 8, 9, 10, 99}));

  // Cancelling an insert puts the window back as it was.
  ds->First();
  ds->MoveBy(2);
  ds->Insert();
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 3);
  ds->Append();
  ds->Cancel();
  // Ten accounts plus the posted 45 and 99; the two cancelled records leave nothing behind.
  EXPECT_EQ(ds->RecordCount(), 12);
}

TEST(DataSet, BookmarksSurviveInsertsAndDeletes) {
  auto ds = TenAccounts();
  ds->MoveBy(4);
  TBookmark five = ds->GetBookmark();
  ds->Next();
  TBookmark six = ds->GetBookmark();
  EXPECT_EQ(ds->CompareBookmarks(five, six), -1);
  EXPECT_EQ(ds->CompareBookmarks(six, five), 1);
  EXPECT_EQ(ds->CompareBookmarks(five, five), 0);
  // An empty bookmark sorts after a filled one, and two empty ones are equal.
  EXPECT_EQ(ds->CompareBookmarks(five, TBookmark()), -1);
  EXPECT_EQ(ds->CompareBookmarks(TBookmark(), five), 1);
  EXPECT_EQ(ds->CompareBookmarks(TBookmark(), TBookmark()), 0);

  // Records are removed and added ahead of both bookmarks and one is added at the end, so the
  // bookmarks have to follow their records through changes around them.
  ds->First();
  ds->Delete();  // ID 1
  ds->Insert();  // before ID 2
  ds->FieldByName("ID").SetAsInteger(100);
  ds->Post();
  ds->Last();
  ds->Append();
  ds->FieldByName("ID").SetAsInteger(200);
  ds->Post();

  ds->GotoBookmark(five);
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 5);
  EXPECT_EQ(ds->CompareBookmarks(five, six), -1);
  EXPECT_TRUE(ds->BookmarkValid(five));

  ds->GotoBookmark(six);
  ds->Delete();
  EXPECT_FALSE(ds->BookmarkValid(six));
  EXPECT_EQ(ErrorOf([&] { ds->GotoBookmark(six); }), "Record not found");
  // Deleting ID 6 had made ID 7 active, and the failed jump leaves it so.
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 7);  // the position stays

  ds->Edit();
  EXPECT_FALSE(ds->GetBookmark().empty());
  ds->Cancel();
  ds->Insert();
  EXPECT_TRUE(ds->GetBookmark().empty());  // a new record has none yet
  ds->Cancel();
}

TEST(DataSet, RecordNumbersAndCounts) {
  auto ds = TenAccounts();
  EXPECT_TRUE(ds->IsSequenced());
  EXPECT_EQ(ds->RecordCount(), 10);
  // Record numbers count from 1.
  EXPECT_EQ(ds->RecNo(), 1);
  ds->SetRecNo(8);
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 8);
  EXPECT_EQ(ds->RecNo(), 8);
}

TEST(DataSet, OperationErrorsGoToTheirHandlersWithRetryAbortAndFail) {
  struct Case {
    TDataAction action;
    int failures;        // how often the post fails
    bool stored;         // whether the record ends stored
    const char* raised;  // what reaches the caller ("" for nothing)
  };
  const Case cases[] = {
      {daRetry, 2, true, ""},
      {daAbort, 1, false, "Operation aborted"},
      {daFail, 1, false, "record locked"},
  };
  for (const Case& c : cases) {
    auto ds = TenAccounts();
    // A copy, because the case is const and the hook counts this down at each post.
    int failures = c.failures;
    int handled = 0;
    ds->on_internal_post = [&] {
      // With 2 failures the first two calls throw and the third succeeds, so the retry case calls
      // its handler twice.
      if (failures-- > 0) throw EDatabaseError("record locked");
    };
    ds->OnPostError = [&](TDataSet&, const std::exception& e, TDataAction& action) {
      EXPECT_STREQ(e.what(), "record locked");
      ++handled;
      action = c.action;
    };
    ds->Edit();
    ds->FieldByName("Name").SetAsString("New name");
    std::string raised = ErrorOf([&] { ds->Post(); });
    // An empty expected text stands for no exception, which ErrorOf reports as "no error".
    EXPECT_EQ(raised, *c.raised ? c.raised : "no error") << c.action;
    EXPECT_EQ(handled, c.action == daRetry ? c.failures : 1);
    EXPECT_EQ(ds->State(), c.stored ? dsBrowse : dsEdit);
    // Does nothing after the successful retry, which is already back in browse; in the other two
    // cases it drops the edit, so the name reads "A01" again.
    ds->Cancel();
    EXPECT_EQ(ds->FieldByName("Name").AsString(), c.stored ? "New name" : "A01");
  }
}

TEST(DataSet, EditAndDeleteErrorsReachTheirHandlers) {
  auto ds = TenAccounts();
  int edit_attempts = 0;
  ds->on_internal_edit = [&] {
    // Attempts 1 and 2 fail and attempt 3 goes through. The dataset enters dsEdit only after that
    // success.
    if (++edit_attempts < 3) throw EDatabaseError("record locked by another user");
  };
  ds->OnEditError = [](TDataSet&, const std::exception&, TDataAction& action) { action = daRetry; };
  ds->Edit();
  EXPECT_EQ(edit_attempts, 3);
  EXPECT_EQ(ds->State(), dsEdit);
  ds->Cancel();

  ds->on_internal_delete = [] { throw EDatabaseError("in use"); };
  ds->OnDeleteError = [](TDataSet&, const std::exception&, TDataAction& action) { action = daAbort; };
  // daAbort replaces the "in use" error with a silent EAbort, and the record is still there.
  EXPECT_THROW(ds->Delete(), EAbort);
  EXPECT_EQ(ds->RecordCount(), 10);
}

TEST(DataSet, RequiredFieldsAreCheckedAtPostByTheirLabel) {
  auto ds = MakeDataSet({{"ID", ftInteger, 0, true}, {"Name", ftString, 20}}, {});
  LinkedRecorder view(*ds);
  RecordingLink& link = view.link;
  ds->FieldByName("ID").SetDisplayLabel("Account no.");
  ds->Append();
  ds->FieldByName("Name").SetAsString("No number");
  EXPECT_EQ(ErrorOf([&] { ds->Post(); }), "Field 'Account no.' must have a value");
  // The field asks for the focus before the error is raised, so the link hears of it although the
  // post fails.
  EXPECT_EQ(link.log.back(), "focus ID");
  // Still inserting, so the missing value can be filled in and the same record posted again.
  EXPECT_EQ(ds->State(), dsInsert);
  ds->FieldByName("ID").SetAsInteger(1);
  ds->Post();
  EXPECT_EQ(ds->RecordCount(), 1);

  // A read-only required field is left to the source.
  ds->FieldByName("ID").SetReadOnly(true);
  ds->Append();
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName("ID").SetAsInteger(2); }), "Field 'Account no.' cannot be modified");
  // The ID is still null here, yet the post goes through, because the check for required fields
  // skips read-only ones.
  ds->Post();
  EXPECT_EQ(ds->RecordCount(), 2);
}

TEST(DataSet, AppendRecordFromValues) {
  auto ds = MakeDataSet(AccountColumns(), {});
  int new_records = 0;
  ds->OnNewRecord = [&](TDataSet& d) {
    ++new_records;
    // A default that the two calls below treat differently: the first gives no third value and
    // keeps 5, the second gives a null and clears it.
    d.FieldByName("Amount").SetAsFloat(5);
  };
  ds->AppendRecord({1, "One"});
  ds->InsertRecord({2, Variant::Null(), Variant::Null()});
  EXPECT_EQ(new_records, 2);
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 2);
  EXPECT_TRUE(ds->FieldByName("Name").IsNull());
  EXPECT_TRUE(ds->FieldByName("Amount").IsNull());  // a null value leaves its field empty
  // The inserted record went in front of "One", so "One" is the last record.
  ds->Last();
  EXPECT_EQ(ds->FieldByName("Amount").AsFloat(), 5);  // fields after the last value keep theirs
  // The count is checked before the insert begins, so no new record has to be cancelled.
  EXPECT_EQ(ErrorOf([&] { ds->AppendRecord({3, "x", 1.0, 4}); }), "4 values were given for a record of 3 fields");

  ds->BeforePost = [](TDataSet&) { Abort(); };
  EXPECT_THROW(ds->AppendRecord({3, "Blocked"}), EAbort);
  // The same abort left a plain Post in its editing state; here the new record is cancelled and
  // the dataset browses again.
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->RecordCount(), 2);
}

TEST(DataSet, PersistentFieldsBindByNameAndType) {
  VectorDataSet ds(AccountColumns());
  TField& name = ds.AddField<TStringField>("Name");
  ds.Open();
  EXPECT_EQ(ds.FieldCount(), 1);  // with persistent fields no default fields are made
  // The number is the column's place in the definitions, counted from 1, and not the place among
  // the dataset's own fields.
  EXPECT_EQ(name.FieldNo(), 2);
  EXPECT_EQ(name.Size(), 20);  // sized by its definition
  ds.Close();
  // Persistent fields outlive the close, unlike default ones.
  EXPECT_EQ(ds.FieldCount(), 1);

  ds.AddField<TIntegerField>("Amount");
  EXPECT_EQ(ErrorOf([&] { ds.Open(); }), "Type mismatch for field 'Amount', expecting: Integer actual: Currency");
  EXPECT_EQ(ds.State(), dsInactive);
  // Removed so that the next Open fails for its own reason and not for this one again.
  ds.Fields().Remove(ds.FieldByName("Amount"));
  ds.AddField<TIntegerField>("Missing");
  EXPECT_EQ(ErrorOf([&] { ds.Open(); }), "Field 'Missing' not found");
  ds.Fields().Remove(ds.FieldByName("Missing"));

  // Created as a lookup field but given none of the settings that a lookup needs.
  ds.AddField<TStringField>("Looked", fkLookup);
  EXPECT_EQ(ErrorOf([&] { ds.Open(); }), "Lookup information for field 'Looked' is incomplete");
  // "name" collides with the existing "Name", so field names are compared without regard to case.
  EXPECT_EQ(ErrorOf([&] { ds.AddField<TStringField>("name"); }), "Duplicate field name 'name'");
}

TEST(DataSet, BlockReadHoldsBackScrolling) {
  auto ds = TenAccounts();
  LinkedRecorder view(*ds);
  RecordingLink& link = view.link;
  link.log.clear();
  ds->SetBlockReadSize(10);
  EXPECT_EQ(ds->State(), dsBlockRead);
  ds->Next();
  ds->Next();
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 3);
  ds->SetBlockReadSize(0);
  EXPECT_EQ(ds->State(), dsBrowse);
  // No scroll entry appears for the two moves; a single dataset notice at the end stands in for
  // them.
  EXPECT_EQ(link.log, (std::vector<std::string>{"browse", "browse", "browse", "dataset"}));
}

}  // namespace
}  // namespace platform
