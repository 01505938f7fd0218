// The engine component: one object per process, its settings with their rules, activation, the
// forwarded hooks, the session registry, and the engine's exception as the components see it.
#include "engine/components/cairn_engine.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/components/components_test_support.h"

namespace cairn {
namespace {

using components_testing::ComponentsTest;
using components_testing::MessageOf;

// These tests drive the engine component through its public calls and then check what reaches the
// storage engine below it, its hooks, its sessions and its errors. The first test builds and drops
// its own DatasetComponents, since it has to see the process-wide pointers before, during and
// after their life. The others take the engine and default session from the ComponentsTest
// fixture. Settings are changed while the engine is inactive, and activation then blocks differing
// values for the guarded ones. Expected failures are compared as message text through MessageOf,
// where an empty string means that nothing was thrown.
TEST(CairnEngineInstances, TheSecondInstanceIsTheSameObjectAndAThirdIsRefused) {
  EXPECT_EQ(Engine(), nullptr);
  {
    DatasetComponents components;
    ASSERT_EQ(Engine(), &components.Engine());
    EngineInstance placed = TCairnEngine::NewInstance();
    EXPECT_EQ(placed.get(), &components.Engine());
    // The components object and placed hold the two allowed instances at this point, so a third
    // request throws.
    EXPECT_EQ(MessageOf([] { TCairnEngine::NewInstance(); }), "An engine component already exists");
    // Releasing gives back one place without ending the object: the next NewInstance returns the
    // same address.
    placed.Release();
    EngineInstance again = TCairnEngine::NewInstance();  // one instance free again
    EXPECT_EQ(again.get(), &components.Engine());
    ASSERT_NE(DefaultSession(), nullptr);
    EXPECT_EQ(DefaultSession()->SessionName(), "Default");
  }
  // The handles and the components object are gone once the block ends, and both process-wide
  // pointers must be null again.
  EXPECT_EQ(Engine(), nullptr);
  EXPECT_EQ(DefaultSession(), nullptr);
}

TEST_F(ComponentsTest, SettingsKeepTheirClampsAndRules) {
  TCairnEngine& e = engine();
  struct Case {
    const char* what;
    std::function<void()> set;
    std::function<int64_t()> read;
    int64_t expected;
  };
  // Two kinds of rule show here. Buffer sizes and counts below a floor are raised to it, so a BLOB
  // count of 1 becomes 32 while 40 stays 40. The threshold and the read lock count instead swap an
  // unusable value for a fixed one: 101 becomes 1, not the nearest accepted value 100, and 0 locks
  // become 100.
  const Case cases[] = {
      {"index buffer size 1000", [&] { e.SetMaxTableIndexBufferSize(1000); },
       [&] { return e.MaxTableIndexBufferSize(); }, 32768},
      {"index buffer count 1", [&] { e.SetMaxTableIndexBufferCount(1); }, [&] { return e.MaxTableIndexBufferCount(); },
       8},
      {"data buffer size 100", [&] { e.SetMaxTableDataBufferSize(100); }, [&] { return e.MaxTableDataBufferSize(); },
       8192},
      {"data buffer count 1", [&] { e.SetMaxTableDataBufferCount(1); }, [&] { return e.MaxTableDataBufferCount(); },
       16},
      {"BLOB buffer size 1", [&] { e.SetMaxTableBlobBufferSize(1); }, [&] { return e.MaxTableBlobBufferSize(); }, 8192},
      {"BLOB buffer count 1", [&] { e.SetMaxTableBlobBufferCount(1); }, [&] { return e.MaxTableBlobBufferCount(); },
       32},
      {"BLOB buffer count 40", [&] { e.SetMaxTableBlobBufferCount(40); }, [&] { return e.MaxTableBlobBufferCount(); },
       40},
      {"threshold 101", [&] { e.SetTableFilterIndexThreshhold(101); }, [&] { return e.TableFilterIndexThreshhold(); },
       1},
      {"threshold 100", [&] { e.SetTableFilterIndexThreshhold(100); }, [&] { return e.TableFilterIndexThreshhold(); },
       100},
      {"read lock count 0", [&] { e.SetTableMaxReadLockCount(0); }, [&] { return e.TableMaxReadLockCount(); }, 100},
      {"read lock count 7", [&] { e.SetTableMaxReadLockCount(7); }, [&] { return e.TableMaxReadLockCount(); }, 7},
  };
  for (const Case& c : cases) {
    // The cases share one engine and run in table order, so each read must follow its own set
    // before the next case changes the setting.
    c.set();
    EXPECT_EQ(c.read(), c.expected) << c.what;
  }
  // A missing leading dot is added and the letter case is kept, so "DAT" reads back as ".DAT"; an
  // extension that already has its dot is unchanged.
  e.SetTableExtension(EngineExtension::kTableData, "DAT");
  EXPECT_EQ(e.TableExtension(EngineExtension::kTableData), ".DAT");
  e.SetTableExtension(EngineExtension::kTableBlobBackup, ".bb2");
  EXPECT_EQ(e.TableExtension(EngineExtension::kTableBlobBackup), ".bb2");
  EXPECT_EQ(e.DataEngine().Settings().Values().TableDataExtension, ".DAT");  // reaches the storage engine at once

  // The table above left the index buffer size at 32768 and the data extension at ".DAT", so these
  // checks show that the defaults really replace earlier changes.
  e.SetDefaults();
  EXPECT_EQ(e.MaxTableIndexBufferSize(), 65536);
  EXPECT_EQ(e.TableExtension(EngineExtension::kTableData), ".dat");
  EXPECT_EQ(e.GetServerSettings().ServerEncryptionPassword, "mornquistel");
  EXPECT_EQ(e.GetServerSettings().ServerMainPort, 12005);
  EXPECT_STREQ(e.EngineVersion(), "4.29 Build 4");
}

TEST_F(ComponentsTest, AnActiveEngineRefusesChangesButAcceptsTheSameValue) {
  TCairnEngine& e = engine();
  e.SetLockFileName("company.lck");
  e.SetActive(true);
  EXPECT_EQ(e.DataEngine().LockFileName(), "company.lck");
  const std::string refused = "Cannot perform this operation when the engine is active";
  EXPECT_EQ(MessageOf([&] { e.SetLockFileName("other.lck"); }), refused);
  EXPECT_EQ(MessageOf([&] { e.SetLockFileName("company.lck"); }), "");
  EXPECT_EQ(MessageOf([&] { e.SetMaxTableIndexBufferSize(1000); }), refused);  // differs before the clamp
  EXPECT_EQ(MessageOf([&] { e.SetMaxTableIndexBufferSize(65536); }), "");
  EXPECT_EQ(MessageOf([&] { e.SetTableExtension(EngineExtension::kTableIndex, "idx"); }), "");  // ".idx" already
  EXPECT_EQ(MessageOf([&] { e.SetEngineType(etServer); }), refused);
  // Server settings are compared as a whole: an unmodified copy is accepted while active, and one
  // different port is enough for a refusal.
  ServerSettings server = e.GetServerSettings();
  EXPECT_EQ(MessageOf([&] { e.SetServerSettings(server); }), "");
  server.ServerMainPort = 12007;
  EXPECT_EQ(MessageOf([&] { e.SetServerSettings(server); }), refused);
  e.SetFilterRecordCounts(false);  // read by the datasets, not by the storage engine
  EXPECT_FALSE(e.FilterRecordCounts());
  e.SetActive(false);
  // The same name that was refused above is accepted once the engine is inactive.
  e.SetLockFileName("other.lck");
  EXPECT_EQ(e.LockFileName(), "other.lck");
}

TEST_F(ComponentsTest, ActivationFiresItsEventsAroundTheStorageEngineAndDeactivatesSessionsLastFirst) {
  std::vector<std::string> order;
  engine().OnStartup = [&](TCairnEngine& e) {
    // The handlers record the storage engine's state as well as the call, which pins the order:
    // startup fires before it goes active, and shutdown after it has gone inactive.
    order.push_back(e.DataEngine().Active() ? "startup:on" : "startup:off");
  };
  engine().OnShutdown = [&](TCairnEngine& e) {
    order.push_back(e.DataEngine().Active() ? "shutdown:on" : "shutdown:off");
  };
  TCairnSession first;
  first.SetSessionName("First");
  TCairnSession second;
  second.SetSessionName("Second");
  for (TCairnSession* session : {&default_session(), &first, &second}) {
    // The handler names the session from its argument, not from the loop variable, which no longer
    // exists when the event fires.
    session->OnShutdown = [&](TCairnSession& s) { order.push_back("session:" + s.SessionName()); };
  }
  // There is no explicit activation here. Opening sessions brings the engine up, and two opens
  // still give a single startup entry.
  first.Open();
  second.Open();
  engine().SetActive(false);
  EXPECT_FALSE(first.Active());
  EXPECT_FALSE(default_session().Active());
  const std::vector<std::string> expected = {"startup:off", "session:Second", "session:First", "session:Default",
                                             "shutdown:off"};
  EXPECT_EQ(order, expected);
}

TEST_F(ComponentsTest, ForwardedEventsInstallTheirHooksAndLeaveTheBuiltInBehaviourWhenCleared) {
  EngineServices& services = engine().DataEngine().Services();
  std::vector<std::string> tokens;
  engine().SetOnTextIndexTokenFilter(
      [&](TCairnEngine&, std::string_view table, std::string_view, std::string_view token, bool& include) {
        tokens.push_back(std::string(table) + ":" + std::string(token));
        include = token != "skip";
      });
  bool include = true;
  services.DoTextIndexTokenFilter("Items", "Notes", "skip", include);
  EXPECT_FALSE(include);
  EXPECT_EQ(tokens, std::vector<std::string>{"Items:skip"});

  engine().SetOnCompress(
      [](TCairnEngine&, std::span<const uint8_t> input, uint8_t level, std::vector<uint8_t>& output) {
        output.assign(input.rbegin(), input.rend());
        output.push_back(level);
      });
  const std::vector<uint8_t> input = {1, 2, 3};
  EXPECT_EQ(services.CompressBuffer(input, 6), (std::vector<uint8_t>{3, 2, 1, 6}));

  engine().SetOnTextIndexTokenFilter({});
  engine().SetOnCompress({});
  // The earlier call left include false, so it is set to true again; it stays true only if the
  // cleared filter no longer runs.
  include = true;
  services.DoTextIndexTokenFilter("Items", "Notes", "skip", include);
  EXPECT_TRUE(include);
  EXPECT_EQ(tokens.size(), 1u);
  const std::vector<uint8_t> packed = services.CompressBuffer(input, 6);
  EXPECT_EQ(services.DecompressBuffer(packed, 3), input);  // zlib again
}

TEST_F(ComponentsTest, TheRegistryFindsSessionsByNameAndHandsOutTheLowestFreeNumbers) {
  TCairnSession mine;
  mine.SetSessionName("Mine");
  // Lookup ignores letter case, and an empty name means the default session.
  EXPECT_EQ(engine().FindSession("MINE"), &mine);
  EXPECT_EQ(engine().FindSession(""), &default_session());
  EXPECT_EQ(engine().FindSession("Other"), nullptr);
  // FindSession answers null for an unknown name, while GetSession throws.
  EXPECT_EQ(MessageOf([&] { engine().GetSession("Other"); }), "Session name 'Other' is not valid");

  EXPECT_EQ(engine().AllocSessionNumber(), 0);
  EXPECT_EQ(engine().AllocSessionNumber(), 1);
  EXPECT_EQ(engine().AllocSessionNumber(), 2);
  // Numbers 0 and 2 stay taken, so the next allocation fills the gap with 1 and the one after it
  // moves on to 3. Freeing -1 must not disturb that sequence.
  engine().FreeSessionNumber(1);
  engine().FreeSessionNumber(-1);
  EXPECT_EQ(engine().AllocSessionNumber(), 1);
  EXPECT_EQ(engine().AllocSessionNumber(), 3);
}

TEST_F(ComponentsTest, EngineErrorsCarryTheirOwnCopyOfTheContextAndLeaveNoLockHeld) {
  auto raise = [&](std::string_view table) {
    try {
      engine().DataEngine().Errors().RaiseError(CAIRN_READLOCK, {.database = "Company", .table = table});
    } catch (const ECairnEngineError& error) {
      // Returning the caught error copies it out of the handler, so the copy must not depend on
      // the engine's own context.
      return error;
    }
    // ADD_FAILURE records the failure but does not leave the lambda, so a dummy error is still
    // needed as the return value.
    ADD_FAILURE() << "no error";
    return ECairnEngineError(0, {});
  };
  const ECairnEngineError first = raise("Vendors");
  std::thread other([&] { raise("Customers"); });  // another raise meanwhile, on another thread
  // Joining first makes sure that the second raise has replaced the engine's last context before
  // the first error is examined. If the first raise had kept a lock, the other thread could not
  // finish.
  other.join();
  EXPECT_EQ(first.Code(), CAIRN_READLOCK);
  EXPECT_EQ(first.Table(), "Vendors");
  EXPECT_EQ(first.Database(), "Company");
  const std::string prefix = "Cairn Engine Error # " + std::to_string(CAIRN_READLOCK) + " ";
  EXPECT_EQ(first.Message().substr(0, prefix.size()), prefix);
  EXPECT_EQ(first.Message().substr(prefix.size()), GetErrorMessage(CAIRN_READLOCK, first.Context()));
  EXPECT_EQ(engine().DataEngine().Errors().LastErrorContext().Table, "Customers");  // the section is free
}

}  // namespace
}  // namespace cairn
