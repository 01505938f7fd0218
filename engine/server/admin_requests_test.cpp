// The administration port's requests, each with its reply, against a server on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/values/engine_error_codes.h"
#include "engine/server/server_test_support.h"
#include "platform/locale/date_calendar.h"
#include "platform/os/clock.h"

namespace cairn::server_testing {
namespace {

using Writer = std::function<void(ItemWriter&)>;
using Check = std::function<void(ItemReader&)>;

// The texts are moved into the returned writer, because a Step stores its writer and Run calls it
// long after this function has returned. They go out one after another as separate items:
// Texts({"Sales", "clerk"}) writes two texts. That differs from WriteTexts in Settings, which
// writes one list item.
Writer Texts(std::vector<std::string> texts) {
  return [texts = std::move(texts)](ItemWriter& w) {
    for (const std::string& text : texts) w.WriteText(text);
  };
}

// Joins two writers into one request, for requests whose names are followed by a number:
// Then(Texts({"Sales", "clerk"}), Int32(3)) writes the two names and then 3. Both writers are
// copied into the result, and both must be set, since calling an empty std::function throws.
Writer Then(Writer first, Writer second) {
  return [=](ItemWriter& w) {
    first(w);
    second(w);
  };
}

Writer Int32(int32_t value) {
  return [value](ItemWriter& w) { w.WriteNumber<int32_t>(value); };
}

// The arguments come in by reference but [=] copies them, so temporaries passed in a table row may
// die before the request is sent. The order is name, password, description, administrator flag,
// connections; the "get a user" step reads the same fields back without the name.
Writer User(const std::string& name, const std::string& password, const std::string& description, bool admin,
            uint16_t connections) {
  return [=](ItemWriter& w) {
    Texts({name, password, description})(w);
    w.WriteBool(admin);
    w.WriteNumber<uint16_t>(connections);
  };
}

// An event whose values mostly differ from each other, so that fields swapped on the way out or
// back show up in the comparison. Of the weekdays, those at index 1 and 4 are set, an uneven
// pattern that a shift by one place would change.
ConfigEvent Nightly() {
  ConfigEvent event;
  event.description = "Close the day";
  event.run_type = 3;
  event.start_date = 46'000;
  event.end_date = 47'000;
  event.start_time = 0.75;
  event.end_time = 0.8;
  event.interval = 2;
  event.weekdays = {false, true, false, false, true, false, false};
  event.day_of_month = 0;
  event.weekday = 0;
  event.months.fill(true);
  return event;
}

// Writes an event in the order in which the "get an event" step reads it back, with the name added
// in front. The event is copied into the writer, so the caller's may change or go before the
// request is sent.
Writer Event(const std::string& name, const ConfigEvent& e) {
  return [=](ItemWriter& w) {
    w.WriteText(name);
    w.WriteText(e.description);
    w.WriteByte(e.run_type);
    for (double value : {e.start_date, e.end_date, e.start_time, e.end_time}) w.WriteNumber<double>(value);
    w.WriteNumber<uint16_t>(e.interval);
    // The flags are turned into bytes of 0 or 1 first: Nightly's weekdays become 0, 1, 0, 0, 1, 0,
    // 0. The months below go the same way, twelve bytes of 1.
    w.Write(std::vector<uint8_t>(e.weekdays.begin(), e.weekdays.end()));
    w.WriteByte(e.day_of_month);
    w.WriteByte(e.weekday);
    w.Write(std::vector<uint8_t>(e.months.begin(), e.months.end()));
  };
}

// Writes the settings in the order in which REQUEST_GETCONFIG returns them, so the two sides must
// change together. Settings(10, 2) sends the numbers 50, 10, 2, 600 and 8; the fixed values serve
// to show that they come back from the right places.
Writer Settings(uint16_t timeout, uint16_t deadInterval, uint16_t deadExpires = 600) {
  return [=](ItemWriter& w) {
    w.WriteBool(false);
    w.WriteNumber<uint16_t>(50);
    w.WriteNumber<uint16_t>(timeout);
    w.WriteNumber<uint16_t>(deadInterval);
    w.WriteNumber<uint16_t>(deadExpires);
    w.WriteNumber<uint16_t>(8);
    w.WriteText("");
    w.WriteTexts({"127.0.0.*", "10.*"});
    w.WriteTexts({"10.0.0.9"});
  };
}

// Reads one list item, the kind WriteTexts writes, and compares it with its order: {"Admin",
// "clerk"} does not match the same names the other way round.
Check ExpectTexts(std::vector<std::string> expected) {
  return [expected = std::move(expected)](ItemReader& r) { EXPECT_EQ(r.ReadTexts(), expected); };
}

// T decides how many bytes are read from the reply, so the callers name it instead of leaving it
// to the argument: a plain 0 would make it an int, while the memory usage reply holds a double.
// The comparison is exact, which suits whole values and not measured ones.
template <typename T>
Check Expect(T expected) {
  return [expected](ItemReader& r) { EXPECT_EQ(r.ReadNumber<T>(), expected); };
}

// One row of a test's table. A row may depend on the rows above it, as "get a user" needs the user
// that "add a user" made, so moving or removing a row can change the results expected further
// down.
struct Step {
  const char* what;
  uint16_t code;
  // Left as {} for a request that has no fields. The "request cut short" row uses the same {} for
  // a request that does need a name, and so expects CAIRN_UNCOMPRESS.
  Writer request;
  uint16_t result;
  Check reply{};  // what the reply holds after its result (nothing, unless given)
};

// Gives each test a server of its own, already running when the test body begins, so users,
// databases or settings changed by one test are not met by another.
class AdminRequestsTest : public ::testing::Test {
 protected:
  AdminRequestsTest()
      : fixture([](ServerSettings& settings) {
          settings.ServerName = "BOOKS1";
          settings.ServerDescription = "The bookkeepers' server";
          // The floor that the settings test runs into: it asks for a timeout of 10 and reads back
          // 60.
          settings.Limits.MinConnectionTimeout = 60;
        }) {
    fixture.Start();
  }

  // Sends the steps in order over one logged-in administrator connection. A wrong result code ends
  // the run, because later steps build on earlier ones. The ASSERT macros return from Run alone,
  // so the checks a test makes after calling it still take place.
  void Run(const std::vector<Step>& steps) {
    AdminClient admin(fixture.engine, fixture.AdminPort());
    ASSERT_TRUE(admin.LoggedIn());
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      const cairn::Frame reply = admin.Ask(step.code, step.request);
      ASSERT_EQ(reply.code, step.result);
      ItemReader reader(reply.payload);
      if (step.reply) step.reply(reader);
      // After a success the check must have used up the whole reply, so a field the server adds,
      // or one the check forgets, fails here. For a success without a check this means that the
      // reply holds nothing. What a refusal carries is not looked at.
      if (step.result == 0) {
        EXPECT_TRUE(reader.AtEnd());
      }
    }
  }

  ServerFixture fixture;
};

// Each group goes through adding, refusing, reading and deleting in turn. The rows that add
// "CLERK", "SALES", "closeday" and "nightly" expect duplicate codes, since names that differ only
// in case count as the same.
TEST_F(AdminRequestsTest, UsersDatabasesProceduresAndEventsAnswerAsTheTableSays) {
  // The folder and the event below are captured by reference in the checks of the table. That
  // holds because Run calls the checks before it returns, while both locals are still alive.
  const std::string folder = fixture.dir.path() + "/sales";
  const ConfigEvent nightly = Nightly();
  Run({
      {"add a user", REQUEST_ADDUSER, User("clerk", "pw1", "Clerk", false, 5), 0},
      {"add an unnamed user", REQUEST_ADDUSER, User("", "pw", "", false, 5), CAIRN_REMOTEINVUSER},
      {"add a user again", REQUEST_ADDUSER, User("CLERK", "pw", "", false, 5), CAIRN_REMOTEDUPUSER},
      {"get a user: no password comes back", REQUEST_GETUSER, Texts({"clerk"}), 0,
       [](ItemReader& r) {
         // This text stands where User writes the password, and it is empty although the user was
         // added with one.
         EXPECT_EQ(r.ReadText(), "");
         EXPECT_EQ(r.ReadText(), "Clerk");
         EXPECT_FALSE(r.ReadBool());
         EXPECT_EQ(r.ReadNumber<uint16_t>(), 5);
       }},
      {"modify a user, password left empty", REQUEST_MODIFYUSER, User("clerk", "", "Head clerk", false, 7), 0},
      {"modify a missing user", REQUEST_MODIFYUSER, User("nobody", "x", "", false, 1), CAIRN_REMOTENOUSER},
      {"get a missing user", REQUEST_GETUSER, Texts({"nobody"}), CAIRN_REMOTENOUSER},
      {"delete a missing user", REQUEST_DELETEUSER, Texts({"nobody"}), CAIRN_REMOTENOUSER},
      {"user names", REQUEST_GETUSERNAMES, {}, 0, ExpectTexts({"Admin", "clerk"})},

      {"add a database", REQUEST_ADDDB, Texts({"Sales", "Sales books", folder}), 0},
      {"add the memory database", REQUEST_ADDDB, Texts({"mEmOrY", "", ""}), CAIRN_REMOTEINVDB},
      {"add the query database", REQUEST_ADDDB, Texts({"remote_QUERY", "", ""}), CAIRN_REMOTEINVDB},
      {"add an unnamed database", REQUEST_ADDDB, Texts({"", "", ""}), CAIRN_REMOTEINVDB},
      {"add a database again", REQUEST_ADDDB, Texts({"SALES", "", ""}), CAIRN_REMOTEDUPDB},
      {"modify a missing database", REQUEST_MODIFYDB, Texts({"Nope", "", ""}), CAIRN_REMOTENODB},
      {"get a database", REQUEST_GETDB, Texts({"sales"}), 0,
       [&](ItemReader& r) {
         EXPECT_EQ(r.ReadText(), "Sales books");
         EXPECT_EQ(r.ReadText(), folder);
       }},
      {"database names", REQUEST_GETDBNAMES, {}, 0, ExpectTexts({"Sales"})},
      {"add an unnamed database user", REQUEST_ADDDBUSER, Then(Texts({"Sales", ""}), Int32(1)), CAIRN_REMOTEINVDBUSER},
      {"add a user of a missing database", REQUEST_ADDDBUSER, Then(Texts({"Nope", "clerk"}), Int32(1)),
       CAIRN_REMOTENODB},
      {"add a database user", REQUEST_ADDDBUSER, Then(Texts({"Sales", "clerk"}), Int32(3)), 0},
      {"add a database user again", REQUEST_ADDDBUSER, Then(Texts({"Sales", "clerk"}), Int32(3)),
       CAIRN_REMOTEDUPDBUSER},
      {"modify a missing database user", REQUEST_MODIFYDBUSER, Then(Texts({"Sales", "x"}), Int32(1)),
       CAIRN_REMOTENODBUSER},
      {"modify a database user", REQUEST_MODIFYDBUSER, Then(Texts({"Sales", "clerk"}), Int32(7)), 0},
      {"get a database user", REQUEST_GETDBUSER, Texts({"Sales", "clerk"}), 0, Expect<int32_t>(7)},
      {"get a user of a missing database", REQUEST_GETDBUSER, Texts({"Nope", "clerk"}), CAIRN_REMOTENODB},
      {"database user names", REQUEST_GETDBUSERNAMES, Texts({"Sales"}), 0, ExpectTexts({"clerk"})},
      {"delete a database user", REQUEST_DELETEDBUSER, Texts({"Sales", "clerk"}), 0},
      {"delete it again", REQUEST_DELETEDBUSER, Texts({"Sales", "clerk"}), CAIRN_REMOTENODBUSER},

      {"add an unnamed procedure", REQUEST_ADDPROC, Texts({"", "x"}), kErrorRemoteInvalidProcedure},
      {"add a procedure", REQUEST_ADDPROC, Texts({"CloseDay", "Closes the day"}), 0},
      {"add a procedure again", REQUEST_ADDPROC, Texts({"closeday", ""}), kErrorRemoteDuplicateProcedure},
      {"modify a procedure", REQUEST_MODIFYPROC, Texts({"CloseDay", "Ends the day"}), 0},
      {"get a procedure", REQUEST_GETPROC, Texts({"CloseDay"}), 0,
       [](ItemReader& r) { EXPECT_EQ(r.ReadText(), "Ends the day"); }},
      {"get a missing procedure", REQUEST_GETPROC, Texts({"Nope"}), kErrorRemoteNoProcedure},
      {"procedure names", REQUEST_GETPROCNAMES, {}, 0, ExpectTexts({"CloseDay"})},
      {"add an unnamed procedure user", REQUEST_ADDPROCUSER, Then(Texts({"CloseDay", ""}), Int32(1)),
       kErrorRemoteInvalidProcedureUser},
      {"add a procedure user", REQUEST_ADDPROCUSER, Then(Texts({"CloseDay", "cl*"}), Int32(1)), 0},
      {"add it again", REQUEST_ADDPROCUSER, Then(Texts({"CloseDay", "cl*"}), Int32(1)),
       kErrorRemoteDuplicateProcedureUser},
      {"a user of a missing procedure", REQUEST_GETPROCUSER, Texts({"Nope", "cl*"}), kErrorRemoteNoProcedure},
      {"get a procedure user", REQUEST_GETPROCUSER, Texts({"CloseDay", "cl*"}), 0, Expect<int32_t>(1)},
      {"procedure user names", REQUEST_GETPROCUSERNAMES, Texts({"CloseDay"}), 0, ExpectTexts({"cl*"})},
      {"modify a missing procedure user", REQUEST_MODIFYPROCUSER, Then(Texts({"CloseDay", "x"}), Int32(0)),
       kErrorRemoteNoProcedureUser},
      {"delete a procedure user", REQUEST_DELETEPROCUSER, Texts({"CloseDay", "cl*"}), 0},
      {"delete a missing procedure", REQUEST_DELETEPROC, Texts({"Nope"}), kErrorRemoteNoProcedure},

      {"add an event", REQUEST_ADDEVENT, Event("Nightly", nightly), 0},
      {"add an unnamed event", REQUEST_ADDEVENT, Event("", nightly), kErrorRemoteInvalidEvent},
      {"add an event again", REQUEST_ADDEVENT, Event("nightly", nightly), kErrorRemoteDuplicateEvent},
      {"modify a missing event", REQUEST_MODIFYEVENT, Event("Nope", nightly), kErrorRemoteNoEvent},
      {"get an event: its fields and last run, not whether it runs", REQUEST_GETEVENT, Texts({"Nightly"}), 0,
       [&](ItemReader& r) {
         // The reply holds the fields of Event without the name, and then one more number for the
         // last run. The reads must follow that order exactly, as each one starts where the one
         // before ended.
         EXPECT_EQ(r.ReadText(), nightly.description);
         EXPECT_EQ(r.ReadByte(), nightly.run_type);
         for (double value : {nightly.start_date, nightly.end_date, nightly.start_time, nightly.end_time}) {
           EXPECT_EQ(r.ReadNumber<double>(), value);
         }
         EXPECT_EQ(r.ReadNumber<uint16_t>(), nightly.interval);
         std::array<uint8_t, 7> weekdays{};
         r.ReadBytes(weekdays);
         EXPECT_EQ(weekdays, (std::array<uint8_t, 7>{0, 1, 0, 0, 1, 0, 0}));
         EXPECT_EQ(r.ReadByte(), 0);
         EXPECT_EQ(r.ReadByte(), 0);
         std::array<uint8_t, 12> months{};
         r.ReadBytes(months);
         // The last of the twelve is looked at, so a reply with fewer months, or one read from a
         // wrong place, is likely to show here or in the number that follows.
         EXPECT_EQ(months[11], 1);
         EXPECT_EQ(r.ReadNumber<double>(), 0.0);  // never ran
       }},
      {"event names", REQUEST_GETEVENTNAMES, {}, 0, ExpectTexts({"Nightly"})},
      {"delete an event", REQUEST_DELETEEVENT, Texts({"Nightly"}), 0},
      {"delete a missing event", REQUEST_DELETEEVENT, Texts({"Nightly"}), kErrorRemoteNoEvent},
  });
  // The modify kept the password it was not given, and every change is in the file.
  EXPECT_TRUE(fixture.Configuration().CheckLogin("clerk", "pw1"));
  // Starting again makes the names below come from what was stored and not from the memory of the
  // first run. CloseDay is still expected, since the table tried to delete a procedure of another
  // name.
  fixture.Stop();
  fixture.Start();
  EXPECT_EQ(fixture.Configuration().GetUserNames(), (std::vector<std::string>{"Admin", "clerk"}));
  EXPECT_EQ(fixture.Configuration().GetProcedureNames({}, false), (std::vector<std::string>{"CloseDay"}));
}

TEST_F(AdminRequestsTest, SettingsServerFactsAndTheLogAnswerAsTheTableSays) {
  // Taken before the steps run, and compared with the server's UTC time in a later step. The
  // tolerance there is 60.0 / 86'400, one minute as a fraction of a day, so the steps up to that
  // one must take less than a minute.
  const double before = platform::NowUTCDateTime();
  Run({
      {"settings with a timeout below the floor", REQUEST_MODIFYCONFIG, Settings(10, 2), 0},
      {"settings read back: the timeout at 60",
       REQUEST_GETCONFIG,
       {},
       0,
       [](ItemReader& r) {
         EXPECT_FALSE(r.ReadBool());
         // Settings(10, 2) sent 50, 10, 2, 600 and 8. The timeout of 10 comes back as the floor of
         // 60, and the other four come back as they were sent.
         for (uint16_t expected : {50, 60, 2, 600, 8}) EXPECT_EQ(r.ReadNumber<uint16_t>(), expected);
         EXPECT_EQ(r.ReadText(), "");
         EXPECT_EQ(r.ReadTexts(), (std::vector<std::string>{"127.0.0.*", "10.*"}));
         EXPECT_EQ(r.ReadTexts(), (std::vector<std::string>{"10.0.0.9"}));
       }},
      {"server name", REQUEST_GETSERVERNAME, {}, 0, [](ItemReader& r) { EXPECT_EQ(r.ReadText(), "BOOKS1"); }},
      {"server description",
       REQUEST_GETSERVERDESC,
       {},
       0,
       [](ItemReader& r) { EXPECT_EQ(r.ReadText(), "The bookkeepers' server"); }},
      {"main port", REQUEST_GETMAINPORT, {}, 0, Expect<int32_t>(fixture.MainPort())},
      {"admin port", REQUEST_GETADMINPORT, {}, 0, Expect<int32_t>(fixture.AdminPort())},
      {"main address", REQUEST_GETMAINADDRESS, {}, 0, [](ItemReader& r) { EXPECT_EQ(r.ReadText(), "127.0.0.1"); }},
      {"admin address", REQUEST_GETADMINADDRESS, {}, 0, [](ItemReader& r) { EXPECT_EQ(r.ReadText(), "127.0.0.1"); }},
      {"memory usage", REQUEST_GETMEMORYUSAGE, {}, 0, Expect<double>(0)},
      {"uptime while running",
       REQUEST_GETUPTIME,
       {},
       0,
       [](ItemReader& r) {
         // A running main port answers 0 or more; -1 is the answer while it is closed, as the
         // start and stop test below shows. The upper bound catches a value in a wrong unit or
         // from a wrong start.
         const auto uptime = r.ReadNumber<int64_t>();
         EXPECT_GE(uptime, 0);
         EXPECT_LT(uptime, 600);
       }},
      {"UTC date and time",
       REQUEST_GETUTCDATETIME,
       {},
       0,
       [&](ItemReader& r) { EXPECT_NEAR(r.ReadNumber<double>(), before, 60.0 / 86'400); }},
      {"local date and time",
       REQUEST_GETDATETIME,
       {},
       0,
       [](ItemReader& r) { EXPECT_NEAR(r.ReadNumber<double>(), platform::Now(), 60.0 / 86'400); }},
      {"log count",
       REQUEST_GETLOGCOUNT,
       {},
       0,
       [&](ItemReader& r) {
         // The captured entries are counted after the reply has arrived, so the two numbers agree
         // only if nothing is logged in between. A request that began to log itself could upset
         // this step.
         EXPECT_EQ(r.ReadNumber<int32_t>(), static_cast<int32_t>(fixture.capture.Entries().size()));
       }},
      {"the first log record, whole", REQUEST_GETLOGRECORD, Int32(1), 0,
       [&](ItemReader& r) {
         // The record crosses as one block of bytes of fixed size and is decoded afterwards by
         // ReadLogRecord. Record numbers start at 1: the request for number 1 is compared with the
         // front of the captured entries.
         ServerLogRecord record{};
         r.ReadBytes(record);
         EXPECT_EQ(ReadLogRecord(record).message, fixture.capture.Entries().front().message);
       }},
      {"a log record the host does not hold: zeros", REQUEST_GETLOGRECORD, Int32(1'000'000), 0,
       [](ItemReader& r) {
         // A number past the end is answered with success and a blank record, not with an error
         // code, so a caller has to recognise the blank record itself.
         ServerLogRecord record{};
         r.ReadBytes(record);
         EXPECT_EQ(record, ServerLogRecord{});
       }},
      {"the main port's thread cache", 1171, {}, CAIRN_REMOTEINVREQUEST},
      {"the admin port's thread cache", 1181, {}, CAIRN_REMOTEINVREQUEST},
      {"a data request", REQUEST_GETTABLENAMES, Int32(1), CAIRN_REMOTEINVREQUEST},
      {"a request cut short", REQUEST_GETUSER, {}, CAIRN_UNCOMPRESS},
  });
  // The reply could echo what was sent, so the configuration in use is checked as well: 60 after
  // the floor, not the 10 that was asked for.
  EXPECT_EQ(fixture.Configuration().ConnectionTimeout(), 60);
  EXPECT_EQ(fixture.Configuration().DeadSessionInterval(), 2);
}

// Gives -1 while the main port is closed and 0 or more while it is open, which the tests below use
// to tell the two apart. The reply's code is not checked.
int64_t Uptime(AdminClient& admin) {
  const cairn::Frame reply = admin.Ask(REQUEST_GETUPTIME);
  ItemReader reader(reply.payload);
  return reader.ReadNumber<int64_t>();
}

// True only when a connect is accepted. A port that cannot be reached makes the client throw,
// which counts as false, and so does a connect answered with a refusal. The client goes out of
// scope on return, so the probe does not keep its connection.
bool MainPortTakesConnections(TDataEngine& engine, int port) {
  try {
    RawClient client(engine, port);
    return client.Connect().code == 0;
  } catch (const std::exception&) {
    return false;
  }
}

// While the main port is open this is the port in use; once closed it is the port from the
// settings, which is 0 in the start and stop test. A port number must therefore be asked for again
// after each start.
int32_t MainPortOf(AdminClient& admin) {
  const cairn::Frame reply = admin.Ask(REQUEST_GETMAINPORT);
  ItemReader reader(reply.payload);
  return reader.ReadNumber<int32_t>();
}

// The fixture's server with only its administration port open.
AdminClient StartAdminPortOnly(ServerFixture& fixture) {
  // Does by hand what the test needs from ServerFixture::Start, without opening the main port. The
  // server type is registered before the engine starts, and fixture.server is filled in afterwards
  // from the server the engine then holds; the cast gives null if that is another type.
  TDataServer::RegisterWithEngine();
  fixture.engine.Start("cairn.lck", fixture.settings);
  fixture.server = dynamic_cast<TDataServer*>(fixture.engine.Server());
  fixture.engine.StartAdminServer();
  return AdminClient(fixture.engine, fixture.AdminPort());
}

// Starting an open port and stopping a closed one both answer 0 and change nothing, which the
// single log line for each pair of requests shows. The port is opened a second time at the end, so
// a stop must leave the server fit to start again.
TEST(AdminServerTest, TheMainPortStartsAndStopsOnAnAdministratorsWord) {
  ServerFixture fixture;
  AdminClient admin = StartAdminPortOnly(fixture);
  ASSERT_TRUE(admin.LoggedIn());

  EXPECT_EQ(Uptime(admin), -1) << "before the start";
  EXPECT_EQ(admin.Ask(REQUEST_STARTSERVER).code, 0);
  EXPECT_EQ(admin.Ask(REQUEST_STARTSERVER).code, 0);
  EXPECT_EQ(fixture.capture.Count("Starting server"), 1u) << "a second start logs nothing";
  EXPECT_GE(Uptime(admin), 0);
  const int32_t port = MainPortOf(admin);
  EXPECT_TRUE(MainPortTakesConnections(fixture.engine, port));

  EXPECT_EQ(admin.Ask(REQUEST_STOPSERVER).code, 0);
  EXPECT_EQ(admin.Ask(REQUEST_STOPSERVER).code, 0);
  EXPECT_EQ(fixture.capture.Count("Stopping server"), 1u);
  EXPECT_EQ(Uptime(admin), -1) << "after the stop";
  EXPECT_FALSE(MainPortTakesConnections(fixture.engine, port));
  EXPECT_EQ(MainPortOf(admin), 0) << "the port as set while it is closed";

  EXPECT_EQ(admin.Ask(REQUEST_STARTSERVER).code, 0);
  // The port is asked for anew, because the number from the first start need not be the one the
  // second start got.
  EXPECT_TRUE(MainPortTakesConnections(fixture.engine, MainPortOf(admin)));
}

// The server goes while an administrator starts and stops its main port: the requests under way
// end with their connection, the server's end waits for none of them forever, and no start
// reopens the port of a server on its way out.
TEST(AdminServerTest, TheServerEndsWhileAnAdministratorStartsAndStopsTheMainPort) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    ServerFixture fixture;
    fixture.Start();
    AdminClient admin(fixture.engine, fixture.AdminPort());
    ASSERT_TRUE(admin.LoggedIn());
    // Counted up by the switching thread and read by this one, hence atomic.
    std::atomic<int> asked{0};
    std::thread switching([&] {
      // The first request has the number 1, which is odd, so each round begins with a stop of the
      // open port; number 2 starts it again. The loop has no other end than an answer whose code
      // is not 0, which comes when the server goes.
      while (admin.Ask(++asked % 2 == 0 ? REQUEST_STARTSERVER : REQUEST_STOPSERVER).code == 0) {
      }
    });
    // Moves the moment of the stop from round to round: round 0 waits until one request has been
    // counted, round 3 until four have. This is an EXPECT because an ASSERT would leave the test
    // with the thread still joinable, and destroying such a thread ends the program.
    EXPECT_TRUE(Eventually([&] { return asked > round; }));
    fixture.Stop();
    // Joining has to come after Stop, since it is the server's end that lets the loop finish. It
    // also has to come before the round ends, because the thread uses admin and asked, which are
    // locals of the round.
    switching.join();
  }
}

// A port another socket holds cannot be opened: the start answers the failure and changes nothing.
TEST(AdminServerTest, AStartThatCannotOpenThePortAnswersItsFailure) {
  // Port 0 lets the system choose a free port, and the listener holds it until the test ends.
  // Declared before the fixture, it also outlives the fixture.
  std::unique_ptr<platform::TcpListener> taken = platform::TcpListener::Open("127.0.0.1", 0);
  ServerFixture fixture([&](ServerSettings& settings) { settings.ServerMainPort = taken->Port(); });
  // Only the administration port is opened here, so the clash over the main port happens in answer
  // to the request below and not while the fixture starts.
  AdminClient admin = StartAdminPortOnly(fixture);
  ASSERT_TRUE(admin.LoggedIn());
  EXPECT_EQ(admin.Ask(REQUEST_STARTSERVER).code, CAIRN_REMOTEUNKNOWN);
  EXPECT_TRUE(fixture.capture.Saw("Internal error starting server ["));
  // After the failed start the main port still counts as closed, and the administrator's
  // connection still gets its answers.
  EXPECT_EQ(Uptime(admin), -1);
}

// What SessionInfoOf keeps of a reply. When no session is found the defaults stay, so an empty
// address alone does not prove that a session was found without a connection.
struct SessionFacts {
  bool found = false;
  int32_t id = 0;
  std::string user;
  std::string address;
  std::string last_address;
};

// The number is a position in the list of sessions, counted from 1, and not a session id: with one
// session, 1 finds it while 0 and 2 do not. The fields have to be read in the order of the reply,
// including those that are checked here and not kept.
SessionFacts SessionInfoOf(AdminClient& admin, int32_t number) {
  const cairn::Frame reply = admin.Ask(REQUEST_GETSESSIONINFO, Int32(number));
  EXPECT_EQ(reply.code, 0);
  ItemReader r(reply.payload);
  SessionFacts facts;
  facts.found = r.ReadBool();
  if (!facts.found) {
    EXPECT_TRUE(r.AtEnd()) << "a session not found answers false and nothing else";
    return facts;
  }
  facts.id = r.ReadNumber<int32_t>();
  const double created = r.ReadNumber<double>();
  const double last = r.ReadNumber<double>();
  EXPECT_LE(created, last);
  facts.user = r.ReadText();
  facts.address = r.ReadText();
  EXPECT_FALSE(r.ReadBool());
  facts.last_address = r.ReadText();
  EXPECT_TRUE(r.AtEnd());
  return facts;
}

// For replies that hold a single 32-bit count. The code is not checked, so it suits requests that
// are expected to succeed.
int32_t CountOf(AdminClient& admin, uint16_t code) {
  const cairn::Frame reply = admin.Ask(code);
  ItemReader reader(reply.payload);
  return reader.ReadNumber<int32_t>();
}

// The code is tested first, so the flag is read only from a successful reply. A refusal and an
// answer of false both give false and cannot be told apart by the caller.
bool FlagOf(const cairn::Frame& reply) {
  ItemReader reader(reply.payload);
  return reply.code == 0 && reader.ReadBool();
}

// A running server with the user clerk, and its administrator logged in.
class AdminSessionsTest : public ::testing::Test {
 protected:
  // The user is added once the server runs. Whether the administrator got in is left to the tests,
  // which begin by asserting it, because the ASSERT macros cannot be used in a constructor.
  AdminSessionsTest() {
    fixture.Start();
    fixture.AddUser("clerk", "pw");
    admin = std::make_unique<AdminClient>(fixture.engine, fixture.AdminPort());
  }

  // Members are destroyed in reverse order, so the administrator's client declared below goes
  // before the server it is connected to.
  ServerFixture fixture;
  std::unique_ptr<AdminClient> admin;
};

TEST_F(AdminSessionsTest, SessionsAreCountedShownDisconnectedAndRemoved) {
  ASSERT_TRUE(admin->LoggedIn());
  RawClient client(fixture.engine, fixture.MainPort());
  const int32_t id = client.Open("clerk", "pw");
  ASSERT_NE(id, 0);

  // One session, the client's: the administrator's own connection is not part of either count.
  EXPECT_EQ(CountOf(*admin, REQUEST_GETSESSIONS), 1);
  EXPECT_EQ(CountOf(*admin, REQUEST_GETCONNECTEDSESSIONS), 1);
  EXPECT_FALSE(SessionInfoOf(*admin, 0).found);
  EXPECT_FALSE(SessionInfoOf(*admin, 2).found);
  const SessionFacts facts = SessionInfoOf(*admin, 1);
  EXPECT_TRUE(facts.found);
  EXPECT_EQ(facts.id, id);
  EXPECT_EQ(facts.user, "clerk");
  EXPECT_EQ(facts.address, "127.0.0.1");

  // A disconnect closes the connection; the logged-in session stays for a reconnect.
  EXPECT_TRUE(FlagOf(admin->Ask(REQUEST_DISCONNECTSESSION, Int32(id))));
  EXPECT_TRUE(client.Closed());
  EXPECT_EQ(CountOf(*admin, REQUEST_GETSESSIONS), 1);
  // The connected count is waited for, because the server may still be finishing the connection
  // when the disconnect has already been answered.
  EXPECT_TRUE(Eventually([&] { return CountOf(*admin, REQUEST_GETCONNECTEDSESSIONS) == 0; }));
  EXPECT_EQ(SessionInfoOf(*admin, 1).address, "") << "no connection, no current address";
  // The last address is filled in, which also shows that the empty current address above belongs
  // to a session that was found.
  EXPECT_EQ(SessionInfoOf(*admin, 1).last_address, "127.0.0.1");

  EXPECT_TRUE(FlagOf(admin->Ask(REQUEST_REMOVESESSION, Int32(id))));
  EXPECT_EQ(CountOf(*admin, REQUEST_GETSESSIONS), 0);
  // Removing the session a second time, or disconnecting an id that does not exist, is answered
  // with false and not with an error the administrator would have to handle.
  EXPECT_FALSE(FlagOf(admin->Ask(REQUEST_REMOVESESSION, Int32(id))));
  EXPECT_FALSE(FlagOf(admin->Ask(REQUEST_DISCONNECTSESSION, Int32(id + 1))));
  ConfigUser clerk;
  ASSERT_TRUE(fixture.Configuration().GetUser("clerk", clerk));
  // The session was first disconnected and then removed, two ways of giving back the user's
  // connection, and the count must still end at exactly 0.
  EXPECT_EQ(clerk.user_connections, 0);
}

// The sweep of dead sessions runs at the new interval at once, not after the old one (30 s).
TEST_F(AdminSessionsTest, ChangedSettingsResetTheDeadSessionSweep) {
  ASSERT_TRUE(admin->LoggedIn());
  RawClient client(fixture.engine, fixture.MainPort());
  ASSERT_NE(client.Open("clerk", "pw"), 0);
  // The arguments are a timeout of 300, a sweep interval of 1 and an expiry of 1, so the session
  // can be removed soon after its connection is gone.
  ASSERT_EQ(admin->Ask(REQUEST_MODIFYCONFIG, Settings(300, 1, 1)).code, 0);
  // The socket is shut without a logout, which leaves the session behind for the sweep to find.
  client.Socket().Shutdown();
  EXPECT_TRUE(Eventually([&] { return fixture.capture.Count("Dead session removed") == 1; }));
  EXPECT_EQ(CountOf(*admin, REQUEST_GETSESSIONS), 0);
}

TEST(AdminServerTest, OnlyAdministratorsLogInAndNothingIsServedBeforeALogin) {
  ServerFixture fixture;
  fixture.Start();
  fixture.AddUser("clerk", "pw");
  fixture.ChangeServerConfig([](ServerConfig& config) { config.deny_logins = true; });

  RawClient raw(fixture.engine, fixture.AdminPort());
  // The second argument asks for encryption, which the administration port requires; a plain
  // connect would be refused before any login could be tried.
  ASSERT_EQ(raw.Connect(kEngineVersion, true).code, 0);
  EXPECT_EQ(raw.Call(REQUEST_GETUSERNAMES).code, CAIRN_REMOTEINVREQUEST) << "before a login";
  // The password is right, so the refusal is about the missing administrator right and has a code
  // of its own. The connection stays open, and the administrator logs in over it further down.
  EXPECT_EQ(raw.Login("clerk", "pw").code, CAIRN_REMOTENOTADMIN);
  EXPECT_TRUE(fixture.capture.Saw("Invalid admin login"));
  EXPECT_EQ(raw.Call(REQUEST_GETUSERNAMES).code, CAIRN_REMOTEINVREQUEST) << "after a refused login";
  EXPECT_EQ(raw.Login("Admin", "quorbix").code, 0) << "DenyLogins does not hold here";
  EXPECT_EQ(raw.Call(REQUEST_GETUSERNAMES).code, 0);

  // Refused logins are each logged; the fifth closes the connection.
  RawClient guesser(fixture.engine, fixture.AdminPort());
  ASSERT_EQ(guesser.Connect(kEngineVersion, true).code, 0);
  // A fresh connection is used, so the refusal above does not count towards the five. The fifth
  // attempt still gets its answer before the connection closes.
  for (int attempt = 1; attempt <= 5; ++attempt) {
    EXPECT_EQ(guesser.Login("Admin", "guess" + std::to_string(attempt)).code, CAIRN_REMOTEINVLOGIN);
  }
  EXPECT_TRUE(guesser.Closed());
}

// An administrator removes a session while its client logs in: both finish, whichever wins, and
// the user's connection count ends at 0 once the client is gone.
TEST_F(AdminSessionsTest, ALoginRacingTheRemovalOfItsSessionNeitherDeadlocksNorLeaksACount) {
  ASSERT_TRUE(admin->LoggedIn());
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    auto client = std::make_unique<RawClient>(fixture.engine, fixture.MainPort());
    const cairn::Frame connected = client->Connect();
    ASSERT_EQ(connected.code, 0);
    ItemReader reader(connected.payload);
    // The session exists from the connect on, and its id is in the connect reply. That lets the
    // administrator name the session before the login has finished.
    const int32_t id = ReadConnectReply(reader).session_id;
    std::atomic<uint16_t> login{0xFFFF};
    // The login runs on a thread of its own while this one sends the removal, so either may reach
    // the server first. Until the join, the client belongs to that thread.
    std::thread login_thread([&] { login = client->Login("clerk", "pw").code; });
    const bool removed = FlagOf(admin->Ask(REQUEST_REMOVESESSION, Int32(id)));
    login_thread.join();
    // The removal must succeed in either order, since the session was there before both began. The
    // login's code is only printed, because it depends on which of them won.
    EXPECT_TRUE(removed) << "login " << login;
    EXPECT_EQ(CountOf(*admin, REQUEST_GETSESSIONS), 0);
    client.reset();
  }
  // Checked once after twenty rounds: a connection counted and not given back in any of them would
  // keep the number above 0. The wait allows the server time to notice that the last client has
  // gone.
  EXPECT_TRUE(Eventually([&] {
    ConfigUser clerk;
    return fixture.Configuration().GetUser("clerk", clerk) && clerk.user_connections == 0;
  }));
}

// An administrator disconnects or removes a session whose request waits for its client's answer to a
// question the client leaves unanswered: the wait ends at once (the question counts as unanswered),
// the request returns, and the administrator's request is done within seconds, not when the client
// answers.
TEST_F(AdminSessionsTest, ADisconnectOrRemovalEndsAWaitForTheClientsAnswer) {
  ASSERT_TRUE(admin->LoggedIn());
  constexpr uint16_t kAsking = 9'002;  // a test's own request that asks its client a question
  // -1 until the request has finished waiting, then 1 if the client answered and 0 if it did not.
  // It is set on a server thread and read on this one.
  std::atomic<int> answered{-1};
  // The handler stays registered for both cases and refers to answered, which is why that variable
  // lives outside the loop and is reset in each case.
  fixture.Serve(kAsking, [&](TServerThread& thread) {
    const bool got = thread.Callback(
        frame::kCallbackQueryProgress,
        [](ItemWriter& w) {
          w.WriteNumber<int16_t>(50);
          w.WriteBool(false);
        },
        [](ItemReader& r) { r.ReadBool(); });
    answered = got ? 1 : 0;
    thread.BeginReply(0);
  });
  struct Case {
    uint16_t code;
    int32_t sessions_after;  // a disconnected session stays for a reconnect, a removed one goes
  };
  for (const Case& end : {Case{REQUEST_DISCONNECTSESSION, 1}, Case{REQUEST_REMOVESESSION, 0}}) {
    SCOPED_TRACE(end.code);
    answered = -1;
    RawClient client(fixture.engine, fixture.MainPort());
    const int32_t id = client.Open("clerk", "pw");
    ASSERT_NE(id, 0);
    // The first frame to come back is the server's question, not the reply to the request. The
    // client reads it and sends nothing more, so the handler is now held in Callback.
    ASSERT_EQ(client.Call(kAsking).code, frame::kCallbackResult);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(FlagOf(admin->Ask(end.code, Int32(id))));
    // The limit covers the administrator's whole request, and the client never answers, so a
    // removal that waited for the answer would go past it.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    EXPECT_TRUE(Eventually([&] { return answered == 0; }));
    EXPECT_TRUE(client.Closed());
    EXPECT_TRUE(Eventually([&] { return CountOf(*admin, REQUEST_GETCONNECTEDSESSIONS) == 0; }));
    EXPECT_EQ(CountOf(*admin, REQUEST_GETSESSIONS), end.sessions_after);
    // The disconnected session is removed here so that the second case starts without sessions.
    // Left in place, it would make that case count 1 where it expects 0.
    if (end.sessions_after != 0) {
      EXPECT_TRUE(FlagOf(admin->Ask(REQUEST_REMOVESESSION, Int32(id))));
    }
  }
}

}  // namespace
}  // namespace cairn::server_testing
