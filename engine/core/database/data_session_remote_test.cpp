// The database requests of a remote session, through a double of the connection seam: the items
// each request carries, the replies it reads, the callbacks it serves and that every call ends.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/database/data_directory.h"
#include "engine/core/database/data_session.h"
#include "engine/core/database/remote_session_interface.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/request_codes.h"

namespace cairn {
namespace {

using TItem = std::vector<uint8_t>;
using TItems = std::vector<TItem>;

// The width of T is part of what a test expects: Item<int32_t>(77) gives four bytes and
// Item<uint8_t>(1) gives one, so an item sent in another width compares unequal. Callers name T
// because a bare literal would be deduced as int.
template <typename T>
TItem Item(T value) {
  TItem item(sizeof(T));
  std::memcpy(item.data(), &value, sizeof(T));
  return item;
}
// Characters only, with no terminator or length: "Company" becomes seven bytes.
TItem Text(std::string_view text) { return TItem(text.begin(), text.end()); }

// Records what a session sends and plays back what a test queued. BeginRequest opens a record,
// WriteParam fills it, SendAndWait loads the queued items into `reading`, and ReadParam takes them
// from the front.
class TFakeRemote : public TRemoteSessionInterface {
 public:
  struct TRequest {
    uint16_t code = 0;
    TItems items;
  };

  int64_t ServerVersion() const override { return version; }
  std::string RemoteName() const override { return "server"; }
  void BeginRemoteCall() override { ++open_calls; }
  void EnsureConnected(bool) override {}
  void BeginRequest(uint16_t code) override { requests.push_back({code, {}}); }
  // Needs a BeginRequest before it, since back() on an empty vector is undefined. The bytes are
  // copied because the span only borrows the caller's.
  void WriteParam(std::span<const uint8_t> item) override {
    requests.back().items.emplace_back(item.begin(), item.end());
  }
  // Callbacks are played before the reply, each with its own items. Assigning `reading` anew drops
  // what a handler left unread, so it cannot be taken for part of the next callback or of the
  // reply.
  void SendAndWait(const std::function<void(int16_t kind)>& onCallback) override {
    for (auto& [kind, items] : callbacks) {
      reading.assign(items.begin(), items.end());
      if (onCallback) onCallback(kind);
    }
    // Each callback plays once; otherwise the next request would get them again.
    callbacks.clear();
    reading.clear();
    // One request takes at most one reply, so tests queue replies in the order of the requests.
    // With none queued, `reading` stays empty and a ReadParam raises.
    if (!replies.empty()) {
      reading.assign(replies.front().begin(), replies.front().end());
      replies.pop_front();
    }
  }
  // The code stays in force for every later request until a test sets it back to 0.
  void CheckReply() override {
    if (reply_code != 0) RaiseEngineError(reply_code, TErrorContext{});
  }
  std::vector<uint8_t> ReadParam() override {
    // A reply that is too short ends in an engine error; the truncated backup information below
    // depends on this.
    if (reading.empty()) RaiseEngineError(CAIRN_UNCOMPRESS, TErrorContext{});
    TItem item = reading.front();
    reading.pop_front();
    return item;
  }
  void EndRemoteCall() override { --open_calls; }

  int64_t version = 42'900;
  uint16_t reply_code = 0;
  // Zero after a test means that each call begun was also ended, on the error paths too; a surplus
  // end would show as a negative count.
  int open_calls = 0;
  std::vector<TRequest> requests;
  std::deque<TItems> replies;
  std::vector<std::pair<int16_t, TItems>> callbacks;
  std::deque<TItem> reading;
};

class RemoteSessionTest : public ::testing::Test {
 protected:
  RemoteSessionTest() {
    engine.Start("cairn.lck");
    session = std::make_unique<TDataSession>(engine);
    auto fake = std::make_unique<TFakeRemote>();
    // Taken before the move, which leaves `fake` empty. The tests script the double through this
    // plain pointer while the session owns it.
    remote = fake.get();
    session->AttachRemote(std::move(fake));
  }
  ~RemoteSessionTest() override {
    // The session holds a reference to the engine, so it goes first; left to member destruction it
    // would outlive the Stop call.
    session.reset();
    engine.Stop();
  }
  TDataDirectory* OpenCompany() {
    // The reply must be queued before the call that reads it. 77 is the server's handle, which
    // later requests on this database carry as their first item.
    remote->replies.push_back({Item<int32_t>(77), Item<uint8_t>(0)});
    return session->OpenDatabase("Company", "", false, false, true);
  }
  // The reference holds only until the next request, which may move the vector's elements.
  const TFakeRemote::TRequest& Last() const { return remote->requests.back(); }

  TDataEngine engine;
  std::unique_ptr<TDataSession> session;
  TFakeRemote* remote = nullptr;
};

TEST_F(RemoteSessionTest, DatabasesAreOpenedSharedAndClosedOnTheServer) {
  TDataDirectory* database = OpenCompany();
  EXPECT_EQ(Last().code, REQUEST_OPENDATADIR);
  EXPECT_EQ(Last().items, (TItems{Text("Company"), Item<uint8_t>(1)}));
  EXPECT_EQ(database->ServerHandle(), 77);
  EXPECT_EQ(database->GetName(), "Company");
  EXPECT_EQ(database->Locks(), nullptr);

  remote->version = 41'600;  // before 4.17 the keep-open byte is not sent
  remote->replies.push_back({Item<int32_t>(78), Item<uint8_t>(1)});
  // The name differs in case and the reply brings handle 78, yet the same object comes back; the
  // close request below still carries 77.
  EXPECT_EQ(session->OpenDatabase("company", "", false, false, false), database);
  EXPECT_EQ(Last().items, (TItems{Text("company")}));
  EXPECT_EQ(database->UseCount, 2);
  const size_t sent = remote->requests.size();
  EXPECT_EQ(session->OpenDatabase("Company", "", false, true, false), database);  // lookup only
  EXPECT_EQ(remote->requests.size(), sent);

  // One close for each of the three opens above, the lookup included.
  for (int i = 0; i < 3; ++i) session->CloseDatabase(database, false);
  EXPECT_EQ(Last().code, REQUEST_CLOSEDATADIR);
  EXPECT_EQ(Last().items, (TItems{Item<int32_t>(77)}));
  EXPECT_EQ(session->DatabaseCount(), 0u);
  EXPECT_EQ(remote->open_calls, 0);
}

TEST_F(RemoteSessionTest, TransactionsAndTableRequestsCarryTheHandleFirst) {
  TDataDirectory* database = OpenCompany();
  database->StartTransaction(false, {"Orders", "Items"});
  EXPECT_EQ(Last().code, REQUEST_STARTTRANS);
  // The number of tables goes before their names.
  EXPECT_EQ(Last().items, (TItems{Item<int32_t>(77), Item<int32_t>(2), Text("Orders"), Text("Items")}));
  EXPECT_TRUE(database->InTransaction());
  EXPECT_TRUE(database->Restricted());
  database->Commit(true, true, false);
  EXPECT_EQ(Last().code, REQUEST_COMMITTRANS);
  // Only two of Commit's three arguments travel as bytes after the handle.
  EXPECT_EQ(Last().items, (TItems{Item<int32_t>(77), Item<uint8_t>(1), Item<uint8_t>(1)}));
  EXPECT_FALSE(database->InTransaction());

  remote->version = 40'500;  // before 4.06 no table list
  database->StartTransaction(false, {"Orders"});
  EXPECT_EQ(Last().items, (TItems{Item<int32_t>(77)}));
  database->Rollback(false);
  EXPECT_EQ(Last().code, REQUEST_ROLLBACKTRANS);

  remote->replies.push_back({Item<uint8_t>(1)});
  EXPECT_TRUE(database->TableExists("Customers", false, false));
  EXPECT_EQ(Last().code, REQUEST_TABLEEXISTS);
  EXPECT_EQ(Last().items, (TItems{Item<int32_t>(77), Text("Customers")}));
  remote->replies.push_back({Item<int32_t>(2), Text("A"), Text("B")});
  EXPECT_EQ(database->GetTableNames(), (std::vector<std::string>{"A", "B"}));

  // A refused request raises the server's code and still ends the call.
  remote->reply_code = CAIRN_TRANSLOCK;
  try {
    database->StartTransaction(false, {});
    ADD_FAILURE() << "no error";
  } catch (const ECairnEngineError& e) {
    EXPECT_EQ(e.Code(), CAIRN_TRANSLOCK);
  }
  // A refused start must not leave the database marked as in a transaction.
  EXPECT_FALSE(database->InTransaction());
  EXPECT_EQ(remote->open_calls, 0);
}

TEST_F(RemoteSessionTest, BackupAndRestoreServeProgressAndLogCallbacks) {
  TDataDirectory* database = OpenCompany();
  std::vector<std::string> seen;
  // Both hooks append to the same vector, so the order between progress and log lines is checked
  // too.
  database->SetLogHook({&seen, [](void* data, std::string_view text) {
                          static_cast<std::vector<std::string>*>(data)->emplace_back(text);
                        }});
  database->SetSteppedProgressHook({&seen, [](void* data, std::string_view text, int32_t percent) {
                                      static_cast<std::vector<std::string>*>(data)->push_back(std::string(text) + " " +
                                                                                              std::to_string(percent));
                                    }});
  // Kind 4 carries a text and a 16-bit percentage for the progress hook, kind 5 a single text for
  // the log hook.
  remote->callbacks = {{4, {Text("Orders (data)"), Item<int16_t>(50)}},
                       {5, {Text("Backup of table Orders completed")}}};
  remote->replies.push_back({Item<uint8_t>(1)});
  EXPECT_TRUE(database->Backup("nightly.bak", "Night", true, true, {"Orders"}, 6));
  EXPECT_EQ(Last().code, REQUEST_BACKUP);
  // The 6 passed last to Backup travels ahead of the table list, and the two flags close the
  // request.
  EXPECT_EQ(Last().items, (TItems{Item<int32_t>(77), Text("nightly.bak"), Text("Night"), Item<uint8_t>(6),
                                  Item<int32_t>(1), Text("Orders"), Item<uint8_t>(1), Item<uint8_t>(1)}));
  EXPECT_EQ(seen, (std::vector<std::string>{"Orders (data) 50", "Backup of table Orders completed"}));

  remote->replies.push_back({Item<uint8_t>(0)});
  EXPECT_FALSE(database->Restore("nightly.bak", {"Orders"}, false, false));
  EXPECT_EQ(Last().code, REQUEST_RESTORE);
  EXPECT_EQ(Last().items, (TItems{Item<int32_t>(77), Text("nightly.bak"), Item<int32_t>(1), Text("Orders"),
                                  Item<uint8_t>(0), Item<uint8_t>(0)}));

  TBackupInfo info;
  remote->replies.push_back(
      {Item<uint8_t>(1), Text("Night"), Item<double>(46'000.5), Item<int32_t>(1), Text("Orders")});
  ASSERT_TRUE(database->GetBackupInfo("nightly.bak", info));
  EXPECT_EQ(info.Description, "Night");
  EXPECT_EQ(info.Date, 46'000.5);
  EXPECT_EQ(info.Tables, (std::vector<std::string>{"Orders"}));
  // A text item longer than any text, or a missing item, is damage: false, nothing raised.
  remote->replies.push_back({Item<uint8_t>(1), TItem(300, 'x')});
  EXPECT_FALSE(database->GetBackupInfo("nightly.bak", info));
  // The reply stops after the description, so reading the date finds no item.
  remote->replies.push_back({Item<uint8_t>(1), Text("Night")});
  EXPECT_FALSE(database->GetBackupInfo("nightly.bak", info));
  EXPECT_EQ(remote->open_calls, 0);
}

TEST_F(RemoteSessionTest, PasswordsLiveOnTheServer) {
  // No reply is queued for the three password requests, so any of them that tried to read an item
  // would raise.
  session->AddPassword("alpha");
  EXPECT_EQ(Last().code, REQUEST_ADDPASSWORD);
  EXPECT_EQ(Last().items, (TItems{Text("alpha")}));
  session->RemovePassword("alpha");
  EXPECT_EQ(Last().code, REQUEST_DELPASSWORD);
  session->RemoveAllPasswords();
  EXPECT_EQ(Last().code, REQUEST_DELALLPASSWORDS);
  EXPECT_TRUE(Last().items.empty());
  EXPECT_EQ(session->PasswordCount(), 0u);
  remote->replies.push_back({Item<int32_t>(1), Text("Company")});
  EXPECT_EQ(session->GetRemoteDatabaseNames(), (std::vector<std::string>{"Company"}));
}

}  // namespace
}  // namespace cairn
