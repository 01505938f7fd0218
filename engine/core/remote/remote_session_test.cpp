// The requests of a remote session and its databases, through a double of the connection seam:
// the items each request carries, the replies it reads, the callbacks it serves and that every
// call ends.
#include "engine/core/remote/remote_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/remote/remote_test_support.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/request_codes.h"

namespace cairn {
namespace {

using namespace remote_testing;

// Runs a real session over a fake connection. A test queues the replies it wants in
// remote->replies, calls the session or database, and compares what the fake recorded in
// remote->requests.
class RemoteSessionTest : public ::testing::Test {
 protected:
  RemoteSessionTest() {
    engine.Start("cairn.lck");
    auto fake = std::make_unique<FakeConnection>();
    // The raw pointer is taken before the session receives ownership; it is valid for as long as
    // the session lives.
    remote = fake.get();
    session = std::make_unique<RemoteSession>(engine, std::move(fake));
  }
  ~RemoteSessionTest() override {
    // The session refers to the engine, so it is freed before the engine stops.
    session.reset();
    engine.Stop();
  }
  RemoteDatabaseHandle OpenCompany() {
    // The open reply is the handle, 77, then the read-only byte, 0. Later checks expect 77 as the
    // first item of each database request.
    remote->replies.push_back({ItemOf<int32_t>(77), ItemOf<uint8_t>(0)});
    return session->OpenRemoteDatabase("Company", {.keep_tables_open = true});
  }
  // Needs at least one recorded request, as back() on an empty list is undefined.
  const FakeConnection::Request& Last() const { return remote->requests.back(); }

  TDataEngine engine;
  std::unique_ptr<RemoteSession> session;
  FakeConnection* remote = nullptr;
};

TEST_F(RemoteSessionTest, DatabasesAreOpenedSharedAndClosedOnTheServer) {
  RemoteDatabaseHandle database = OpenCompany();
  EXPECT_EQ(Last().code, REQUEST_OPENDATADIR);
  // The trailing byte 1 is keep_tables_open, which OpenCompany sets.
  EXPECT_EQ(Last().items, (Items{Text("Company"), ItemOf<uint8_t>(1)}));
  EXPECT_EQ(database->ServerHandle(), 77);
  EXPECT_EQ(database->GetName(), "Company");

  // A database the session holds is shared without a request, so it holds one server handle.
  const size_t sent = remote->requests.size();
  // The lower-case name has to find the same object, because names are compared without regard to
  // case.
  DatabaseHandle second = session->OpenDatabase("company", "");  // through the interface
  EXPECT_EQ(second.get(), database.get());
  EXPECT_EQ(remote->requests.size(), sent);
  RemoteDatabaseHandle third = session->OpenRemoteDatabase("Company", {.lookup_only = true});
  EXPECT_EQ(third.get(), database.get());
  EXPECT_EQ(remote->requests.size(), sent);

  database.Reset();
  second.Reset();
  EXPECT_EQ(remote->requests.size(), sent);  // a use is left
  third.Reset();
  // Three uses were taken and the third is the last to go, so the close is sent here and carries
  // handle 77.
  EXPECT_EQ(Last().code, REQUEST_CLOSEDATADIR);
  EXPECT_EQ(Last().items, (Items{ItemOf<int32_t>(77)}));
  EXPECT_EQ(session->DatabaseCount(), 0u);

  // A database only looked up was never opened on the server: nothing to close there.
  RemoteDatabaseHandle found = session->OpenRemoteDatabase("Other", {.lookup_only = true});
  EXPECT_EQ(found->ServerHandle(), 0);
  found.Reset();
  // The last request was already a close, so its code alone proves nothing. The count does: sent +
  // 1 leaves room for the close of handle 77 and no second one.
  EXPECT_EQ(Last().code, REQUEST_CLOSEDATADIR);
  EXPECT_EQ(remote->requests.size(), sent + 1);

  // Opened for real after a look-up, the same object takes the server's handle; before 4.17 the
  // keep-open byte is not sent.
  found = session->OpenRemoteDatabase("Other", {.lookup_only = true});
  // 41'600 is version 4.16, just below the limit for the keep-open byte.
  remote->version = 41'600;
  remote->replies.push_back({ItemOf<int32_t>(78), ItemOf<uint8_t>(1)});
  RemoteDatabaseHandle opened = session->OpenRemoteDatabase("other");
  EXPECT_EQ(opened.get(), found.get());
  // The request carries the name as this caller wrote it, not the spelling kept by the object
  // found earlier.
  EXPECT_EQ(Last().items, (Items{Text("other")}));
  EXPECT_EQ(opened->ServerHandle(), 78);
  // The second reply item, 1, replaces the read-only state the object had from the look-up.
  EXPECT_TRUE(opened->ReadOnly());
  found.Reset();
  opened.Reset();
  EXPECT_EQ(Last().code, REQUEST_CLOSEDATADIR);
  EXPECT_EQ(Last().items, (Items{ItemOf<int32_t>(78)}));
  EXPECT_EQ(remote->open_calls, 0);
}

TEST_F(RemoteSessionTest, TransactionsAndTableRequestsCarryTheHandleFirst) {
  RemoteDatabaseHandle database = OpenCompany();
  database->StartTransaction({"Orders", "Items"});
  EXPECT_EQ(Last().code, REQUEST_STARTTRANS);
  // After the handle comes the number of tables, 2, and then that many names.
  EXPECT_EQ(Last().items, (Items{ItemOf<int32_t>(77), ItemOf<int32_t>(2), Text("Orders"), Text("Items")}));
  EXPECT_TRUE(database->InTransaction());
  EXPECT_TRUE(database->Restricted());
  database->Commit({.force_flush = true});
  EXPECT_EQ(Last().code, REQUEST_COMMITTRANS);
  EXPECT_EQ(Last().items, (Items{ItemOf<int32_t>(77), ItemOf<uint8_t>(1), ItemOf<uint8_t>(1)}));
  EXPECT_FALSE(database->InTransaction());

  remote->version = 40'500;  // before 4.06 no table list
  database->StartTransaction({"Orders"});
  // The table name is dropped without an error, leaving the handle as the whole request.
  EXPECT_EQ(Last().items, (Items{ItemOf<int32_t>(77)}));
  database->Rollback();
  EXPECT_EQ(Last().code, REQUEST_ROLLBACKTRANS);

  // local_only changes only the client's state.
  const size_t sent = remote->requests.size();
  // The flag is repeated on the rollback below, since each call decides for itself whether to send
  // a request.
  database->StartTransaction({}, {.local_only = true});
  EXPECT_TRUE(database->InTransaction());
  database->Rollback({.local_only = true});
  EXPECT_FALSE(database->InTransaction());
  EXPECT_EQ(remote->requests.size(), sent);

  remote->replies.push_back({ItemOf<uint8_t>(1)});
  EXPECT_TRUE(database->TableExists("Customers"));
  EXPECT_EQ(Last().code, REQUEST_TABLEEXISTS);
  EXPECT_EQ(Last().items, (Items{ItemOf<int32_t>(77), Text("Customers")}));
  remote->replies.push_back({ItemOf<int32_t>(2), Text("A"), Text("B")});
  EXPECT_EQ(database->GetTableNames(), (std::vector<std::string>{"A", "B"}));

  // A refused request raises the server's code and still ends the call.
  remote->reply_code = CAIRN_TRANSLOCK;
  try {
    database->StartTransaction();
    ADD_FAILURE() << "no error";
  } catch (const ECairnEngineError& e) {
    EXPECT_EQ(e.Code(), CAIRN_TRANSLOCK);
  }
  // The request goes out before the local bookkeeping, so a refusal leaves the database outside a
  // transaction.
  EXPECT_FALSE(database->InTransaction());
  EXPECT_EQ(remote->open_calls, 0);
}

TEST_F(RemoteSessionTest, TableObjectsKeepTheBookkeepingOfTheirLocksAndTransactions) {
  RemoteDatabaseHandle database = OpenCompany();
  RemoteTableHandle orders = database->OpenTable("Orders.dat", {.display_name = "orders"});
  // Orders.dat and orders lead to one table object: neither the extension nor the case makes a
  // different table. Each open still counts as its own use and cursor, giving 2 of both.
  RemoteTableHandle again = database->OpenTable("orders");
  EXPECT_EQ(orders.get(), again.get());
  EXPECT_EQ(database->CursorCount(*orders), 2);
  EXPECT_EQ(database->UseCount(*orders), 2);
  const size_t sent = remote->requests.size();

  // False is not a failure here: the next line shows record 3 locked.
  EXPECT_FALSE(orders->LockRecord(3));
  EXPECT_TRUE(orders->IsRecordLocked(3));
  // A record lock that is still held keeps the whole table from being locked, even through the
  // same object.
  EXPECT_EQ(CodeOf([&] { orders->LockTable(); }), CAIRN_LOCKED);
  database->StartTransaction({}, {.local_only = true});
  EXPECT_TRUE(orders->IsInTransaction());
  // Inside a transaction the record stops counting as locked, but its lock is only deferred, so
  // the table lock below is still refused.
  orders->UnlockRecord(3);
  EXPECT_FALSE(orders->IsRecordLocked(3));
  EXPECT_EQ(CodeOf([&] { orders->LockTable(); }), CAIRN_LOCKED);  // held until the transaction ends
  // Ending the transaction releases the deferred locks, after which the table can be locked.
  database->Commit({.local_only = true});
  EXPECT_FALSE(orders->LockTable());
  orders->UnlockTable();
  EXPECT_EQ(remote->requests.size(), sent);  // the server holds the locks: no request here

  again.Reset();
  orders.Reset();
  // The database keeps its tables open: the object stays, and an exclusive open is refused.
  ASSERT_EQ(database->TableCount(), 1u);
  EXPECT_TRUE(database->FindTable("Orders")->IsOpen());
  // No handle is left, yet the table object is still open, and that alone is enough to refuse
  // exclusive use.
  EXPECT_EQ(CodeOf([&] { (void)database->OpenTable("Orders", {.exclusive = true}); }), CAIRN_OSEACCES);
}

TEST_F(RemoteSessionTest, BackupAndRestoreServeProgressAndLogCallbacks) {
  RemoteDatabaseHandle database = OpenCompany();
  std::vector<std::string> seen;
  // Both hooks append to the same list, so the later comparison also proves the order in which
  // they were called.
  database->SetLogHook({&seen, [](void* data, std::string_view text) {
                          static_cast<std::vector<std::string>*>(data)->emplace_back(text);
                        }});
  database->SetSteppedProgressHook({&seen, [](void* data, std::string_view text, int32_t percent) {
                                      static_cast<std::vector<std::string>*>(data)->push_back(std::string(text) + " " +
                                                                                              std::to_string(percent));
                                    }});
  // Kind 4 carries a text and a 16-bit percent, kind 5 a text alone. The fake delivers them during
  // the next call, ahead of its reply.
  remote->callbacks = {{4, {Text("Orders (data)"), ItemOf<int16_t>(50)}},
                       {5, {Text("Backup of table Orders completed")}}};
  remote->replies.push_back({ItemOf<uint8_t>(1)});
  EXPECT_TRUE(
      database->Backup("nightly.bak", {"Orders"},
                       {.description = "Night", .compression = 6, .progress_wanted = true, .log_wanted = true}));
  EXPECT_EQ(Last().code, REQUEST_BACKUP);
  // The items are the handle, file, description, compression, table count with its names, and last
  // the two flags asking for progress and log callbacks.
  EXPECT_EQ(Last().items, (Items{ItemOf<int32_t>(77), Text("nightly.bak"), Text("Night"), ItemOf<uint8_t>(6),
                                 ItemOf<int32_t>(1), Text("Orders"), ItemOf<uint8_t>(1), ItemOf<uint8_t>(1)}));
  EXPECT_EQ(seen, (std::vector<std::string>{"Orders (data) 50", "Backup of table Orders completed"}));

  // A reply of 0 is an ordinary negative result, so it comes back as false and raises nothing.
  remote->replies.push_back({ItemOf<uint8_t>(0)});
  EXPECT_FALSE(database->Restore("nightly.bak", {"Orders"}));
  EXPECT_EQ(Last().code, REQUEST_RESTORE);
  EXPECT_EQ(Last().items, (Items{ItemOf<int32_t>(77), Text("nightly.bak"), ItemOf<int32_t>(1), Text("Orders"),
                                 ItemOf<uint8_t>(0), ItemOf<uint8_t>(0)}));
  remote->replies.push_back({ItemOf<uint8_t>(1)});
  const RestoreResult restored = database->Restore("nightly.bak", {"Orders"});
  EXPECT_TRUE(restored);
  // The reply held just the success byte, so these names come from the list passed in, not from
  // the server.
  EXPECT_EQ(restored.tables, (std::vector<std::string>{"Orders"}));

  // The reply is read as a found byte, the description, the date as a double, and a counted list
  // of table names.
  remote->replies.push_back(
      {ItemOf<uint8_t>(1), Text("Night"), ItemOf<double>(46'000.5), ItemOf<int32_t>(1), Text("Orders")});
  const std::optional<BackupInfo> info = database->GetBackupInfo("nightly.bak");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Description, "Night");
  EXPECT_EQ(info->Date, 46'000.5);
  EXPECT_EQ(info->Tables, (std::vector<std::string>{"Orders"}));
  // A text item longer than any text, or a missing item, is damage: nothing, nothing raised.
  remote->replies.push_back({ItemOf<uint8_t>(1), Item(300, 'x')});
  EXPECT_FALSE(database->GetBackupInfo("nightly.bak"));
  // The reply stops after the description, so reading the date fails and the result is empty.
  remote->replies.push_back({ItemOf<uint8_t>(1), Text("Night")});
  EXPECT_FALSE(database->GetBackupInfo("nightly.bak"));
  // A found byte of 0 gives the same empty result as damage does, so a caller cannot tell the two
  // apart.
  remote->replies.push_back({ItemOf<uint8_t>(0)});
  EXPECT_FALSE(database->GetBackupInfo("nightly.bak"));
  // Counts the calls left open; the ones cut short by a damaged reply must have ended as well.
  EXPECT_EQ(remote->open_calls, 0);
}

TEST_F(RemoteSessionTest, PasswordsLiveOnTheServer) {
  session->AddPassword("alpha");
  EXPECT_EQ(Last().code, REQUEST_ADDPASSWORD);
  EXPECT_EQ(Last().items, (Items{Text("alpha")}));
  session->RemovePassword("alpha");
  EXPECT_EQ(Last().code, REQUEST_DELPASSWORD);
  session->RemoveAllPasswords();
  EXPECT_EQ(Last().code, REQUEST_DELALLPASSWORDS);
  EXPECT_TRUE(Last().items.empty());
  // The names arrive as a count, 1, followed by that many texts.
  remote->replies.push_back({ItemOf<int32_t>(1), Text("Company")});
  EXPECT_EQ(session->GetRemoteDatabaseNames(), (std::vector<std::string>{"Company"}));
}

}  // namespace
}  // namespace cairn
