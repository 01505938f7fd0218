// A remote table reads the headers and descriptors of a cursor's open reply, and the changing
// counters, through the one reply reader; the images come from a table made on disk.
#include "engine/core/remote/remote_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/database/data_table_test_support.h"
#include "engine/core/remote/remote_session.h"
#include "engine/core/remote/remote_test_support.h"
#include "engine/core/values/request_codes.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using namespace remote_testing;

class RemoteTableTest : public ::testing::Test {
 protected:
  RemoteTableTest() {
    {
      table_testing::Fixture local(dir.path());
      table_testing::MakeCounterTable(local, "Notes", true);
    }
    data = table_testing::FileBytes(dir.File("Notes.dat"));
    index = table_testing::FileBytes(dir.File("Notes.idx"));
    blob = table_testing::FileBytes(dir.File("Notes.blb"));
    engine.Start("cairn.lck");
    auto fake = std::make_unique<FakeConnection>();
    remote = fake.get();
    session = std::make_unique<RemoteSession>(engine, std::move(fake));
    remote->replies.push_back({ItemOf<int32_t>(5), ItemOf<uint8_t>(0)});
    database = session->OpenRemoteDatabase("Company");
  }
  ~RemoteTableTest() override {
    database.Reset();
    session.reset();
    engine.Stop();
  }
  static Item Slice(const std::string& bytes, size_t offset, size_t size) {
    return Item(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
  }
  // The headers part of an open reply, as a server writes it.
  Items HeadersReply(bool attributeReadOnly, const std::string& dataImage) const {
    Items items{ItemOf<uint8_t>(0), ItemOf<uint8_t>(attributeReadOnly ? 1 : 0), Slice(dataImage, 0, 512),
                Text("secret")};
    for (size_t field = 0; field < 3; ++field) items.push_back(Slice(dataImage, 512 + field * 768, 768));
    items.push_back(Slice(index, 0, 512));
    items.push_back(Slice(index, 512, 768));             // the primary index (no secondary ones)
    items.push_back(Slice(index, 512 + 31 * 768, 768));  // the full-text slot
    items.push_back(Slice(blob, 0, 512));
    return items;
  }
  // Reads a reply of these items into the table, as the cursor's open will.
  uint16_t Read(RemoteTable& table, Items items) {
    remote->replies.push_back(std::move(items));
    return CodeOf([&] {
      RemoteCall call(*remote, REQUEST_OPENCURSOR);
      call.Send();
      table.ReadRemoteHeaders(call);
    });
  }

  testing_support::TempDir dir;
  std::string data, index, blob;
  TDataEngine engine;
  FakeConnection* remote = nullptr;
  std::unique_ptr<RemoteSession> session;
  RemoteDatabaseHandle database;
};

TEST_F(RemoteTableTest, TheOpenReplyGivesTheTableItsHeadersDescriptorsAndPassword) {
  RemoteTableHandle table = database->OpenTable("Notes");
  ASSERT_EQ(Read(*table, HeadersReply(false, data)), 0);
  EXPECT_EQ(table->DataFile().GetFieldCount(), 3);
  EXPECT_EQ(table->DataFile().GetFieldDescriptor(2)->Name(), "Owner");
  EXPECT_EQ(table->DataFile().GetRecordCount(), 1);
  EXPECT_EQ(table->DataFile().GetBlobBlockSize(), 512);
  EXPECT_TRUE(table->HasBlobFields());
  EXPECT_EQ(table->IndexFile().GetIndexCount(), 0);
  EXPECT_EQ(table->GetPassword(), "secret");
  EXPECT_FALSE(table->IsReadOnly());
  EXPECT_FALSE(table->DataFile().IsOpen());  // never a disk file

  remote->replies.push_back({ItemOf<int32_t>(41), ItemOf<int32_t>(9), ItemOf<double>(46'001.5), ItemOf<int32_t>(40)});
  {
    RemoteCall call(*remote, REQUEST_GETDATAHEADER);
    call.Send();
    table->ReadRemoteCounters(call);
  }
  EXPECT_EQ(table->DataFile().GetBufferCount(), 41);
  EXPECT_EQ(table->DataFile().GetLastAutoInc(), 9);
  EXPECT_DOUBLE_EQ(table->DataFile().GetLastUpdate(), 46'001.5);
  EXPECT_EQ(table->DataFile().GetRecordCount(), 40);

  ASSERT_EQ(Read(*table, HeadersReply(true, data)), 0);
  EXPECT_TRUE(table->AttributeReadOnly());
  EXPECT_TRUE(table->IsReadOnly());  // the attribute makes it read-only
  EXPECT_EQ(remote->open_calls, 0);
}

TEST_F(RemoteTableTest, AServerBeforeVersion416SendsNoPassword) {
  remote->version = 41'500;
  Items items = HeadersReply(false, data);
  items.erase(items.begin() + 3);
  RemoteTableHandle table = database->OpenTable("Notes");
  ASSERT_EQ(Read(*table, items), 0);
  EXPECT_EQ(table->GetPassword(), "");
}

TEST_F(RemoteTableTest, DamagedOrShortRepliesAreRefused) {
  RemoteTableHandle table = database->OpenTable("Notes");
  std::string damaged = data;
  damaged[45] = 16;  // a field count the record cannot hold
  EXPECT_EQ(Read(*table, HeadersReply(false, damaged)), CAIRN_HEADERCORRUPT);

  Items cut = HeadersReply(false, data);
  cut.pop_back();  // no BLOB header
  EXPECT_EQ(Read(*table, cut), CAIRN_UNCOMPRESS);

  Items wide = HeadersReply(false, data);
  wide[2].push_back(0);  // a header item one byte too long
  EXPECT_EQ(Read(*table, wide), CAIRN_UNCOMPRESS);
  EXPECT_EQ(remote->open_calls, 0);
}

}  // namespace
}  // namespace cairn
