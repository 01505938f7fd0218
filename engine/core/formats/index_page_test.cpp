// Index pages: pack/unpack identity for every leaf compression, the incremental encoded size, the
// documented edge cases, and damaged images that must raise 8965 without reading out of bounds.
#include "engine/core/formats/index_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "engine/core/cache/buffer_test_file.h"
#include "engine/core/cache/standalone_table.h"
#include "engine/core/formats/data_file.h"
#include "engine/core/formats/index_file.h"
#include "engine/core/values/field_types.h"

namespace cairn {
namespace {

using testing_files::CodeOf;
using testing_files::FileImage;
using testing_files::OpenImage;

constexpr TIndexCompression kCompressions[] = {TIndexCompression::icNone, TIndexCompression::icDuplicateByte,
                                               TIndexCompression::icTrailingByte, TIndexCompression::icFull};

// Sorted keys of length k that share prefixes and end in runs of zeros; a non-unique index ends
// every key in a distinct 4-byte RecordID suffix.
std::vector<std::vector<uint8_t>> MakeKeys(int32_t k, bool unique, int count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::vector<uint8_t>> keys;
  const int32_t body = unique ? k : k - 4;
  while (static_cast<int>(keys.size()) < count) {
    std::vector<uint8_t> key(static_cast<size_t>(k), 0);
    const int32_t filled = static_cast<int32_t>(random() % static_cast<uint32_t>(body + 1));
    for (int32_t i = 0; i < filled; ++i) key[static_cast<size_t>(i)] = "\0\1AB"[random() % 4];
    if (!unique) bytes::PutI32(key, static_cast<size_t>(k - 4), static_cast<int32_t>(keys.size() + 1));
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::vector<uint8_t> MakeSlots(const PageFormat& format, const std::vector<std::vector<uint8_t>>& keys) {
  const size_t slot = static_cast<size_t>(format.EntrySlot());
  std::vector<uint8_t> slots(keys.size() * slot, 0);
  for (size_t i = 0; i < keys.size(); ++i) {
    std::memcpy(slots.data() + i * slot, keys[i].data(), keys[i].size());
    bytes::PutI32(slots, i * slot + format.key_length, static_cast<int32_t>(1000 + i));
  }
  return slots;
}

TEST(IndexPageCodecTest, PackThenUnpackGivesTheSameEntriesForEveryCompression) {
  for (TIndexCompression compression : kCompressions) {
    for (bool unique : {true, false}) {
      for (int32_t k : {6, 9, 40, 300}) {
        SCOPED_TRACE(::testing::Message()
                     << "compression " << static_cast<int>(compression) << " unique " << unique << " K " << k);
        PageFormat format;
        format.page_size = 65536;
        format.key_length = static_cast<uint16_t>(k);
        format.unique = unique;
        format.compression = compression;
        const auto keys = MakeKeys(k, unique, 60, static_cast<uint32_t>(k * 7 + unique));
        const auto slots = MakeSlots(format, keys);
        std::vector<uint8_t> packed(static_cast<size_t>(format.Usable()));
        const size_t used = PackPageEntries(format, kLeafPage, static_cast<int32_t>(keys.size()), slots.data(), packed);
        ASSERT_LE(used, packed.size());
        packed.resize(used);
        // Into an area one byte short the same entries measure the same and write nothing past it.
        if (used > 0) {
          std::vector<uint8_t> guarded(used, 0xEE);
          EXPECT_EQ(PackPageEntries(format, kLeafPage, static_cast<int32_t>(keys.size()), slots.data(),
                                    std::span<uint8_t>(guarded).first(used - 1)),
                    used);
          EXPECT_EQ(guarded.back(), 0xEE);
        }

        size_t expected = 0;
        for (size_t i = 0; i < keys.size(); ++i) {
          uint8_t d = 0;
          uint8_t t = 0;
          ComputeCompressionCounts(format, keys[i].data(), i > 0 ? keys[i - 1].data() : nullptr, d, t);
          expected += static_cast<size_t>(EncodedEntryLength(format, d, t));
        }
        EXPECT_EQ(used, expected);

        std::vector<uint8_t> unpacked(slots.size(), 0xCD);
        ASSERT_TRUE(UnpackPageEntries(format, kLeafPage, static_cast<int32_t>(keys.size()), packed, unpacked.data()));
        const size_t slot = static_cast<size_t>(format.EntrySlot());
        for (size_t i = 0; i < keys.size(); ++i) {
          ASSERT_EQ(0, std::memcmp(unpacked.data() + i * slot, keys[i].data(), keys[i].size())) << "entry " << i;
          ASSERT_EQ(bytes::GetI32(unpacked, i * slot + k), static_cast<int32_t>(1000 + i));
        }
        // The same entries one byte short of their packed form are damage, never an over-read.
        if (!packed.empty()) {
          std::vector<uint8_t> cut(packed.begin(), packed.end() - 1);
          EXPECT_FALSE(UnpackPageEntries(format, kLeafPage, static_cast<int32_t>(keys.size()), cut, unpacked.data()));
        }
      }
    }
  }
}

TEST(IndexPageCodecTest, BranchEntriesKeepKeyChildAndCount) {
  for (bool statistics : {true, false}) {
    PageFormat format;
    format.page_size = 4096;
    format.key_length = 12;
    format.no_key_statistics = !statistics;
    const auto keys = MakeKeys(12, true, 20, 3);
    auto slots = MakeSlots(format, keys);
    for (size_t i = 0; i < keys.size(); ++i) {
      bytes::PutI32(slots, i * format.EntrySlot() + 12 + 4, static_cast<int32_t>(50 + i));
    }
    std::vector<uint8_t> packed(20u * (statistics ? 20u : 16u));
    EXPECT_EQ(PackPageEntries(format, kBranchPage, 20, slots.data(), packed), packed.size());
    std::vector<uint8_t> unpacked(slots.size());
    ASSERT_TRUE(UnpackPageEntries(format, kBranchPage, 20, packed, unpacked.data()));
    for (size_t i = 0; i < keys.size(); ++i) {
      const size_t at = i * format.EntrySlot();
      EXPECT_EQ(0, std::memcmp(unpacked.data() + at, slots.data() + at, 16));
      EXPECT_EQ(bytes::GetI32(unpacked, at + 16), statistics ? static_cast<int32_t>(50 + i) : 0);
    }
  }
}

TEST(IndexPageCodecTest, FrontStoredEntriesOfEveryLengthPackAndUnpackWithinTheirBuffers) {
  // Branches and uncompressed leaves store the front of each slot. Lengths around the copies'
  // widths (16 and 32 bytes) and past them, with buffers of exactly the entries' size, so that a
  // copy reading or writing a byte past either end is caught (under the sanitizer, as an error).
  struct Case {
    uint8_t type;
    bool statistics;
    int32_t stored_extra;  // stored bytes beyond the key: record number or child, and count
  };
  const Case cases[] = {{kLeafPage, true, 4}, {kBranchPage, true, 8}, {kBranchPage, false, 4}};
  for (const Case& c : cases) {
    for (int32_t k : {1, 2, 5, 8, 9, 12, 13, 16, 20, 24, 25, 28, 29, 40}) {
      for (int32_t count : {1, 2, 3, 7, 64, 65, 130}) {
        SCOPED_TRACE(::testing::Message()
                     << "type " << int{c.type} << " statistics " << c.statistics << " K " << k << " count " << count);
        PageFormat format;
        format.page_size = 65536;
        format.key_length = static_cast<uint16_t>(k);
        format.no_key_statistics = !c.statistics;
        const size_t slot = static_cast<size_t>(format.EntrySlot());
        const size_t stored = static_cast<size_t>(k + c.stored_extra);
        // What unpacking must give: the stored front, then a leaf's count of 1, zeros elsewhere.
        std::vector<uint8_t> expected(static_cast<size_t>(count) * slot, 0);
        std::vector<uint8_t> image(static_cast<size_t>(count) * stored);
        std::mt19937 random(static_cast<uint32_t>(k * 131 + count));
        for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
          for (size_t b = 0; b < stored; ++b) image[i * stored + b] = static_cast<uint8_t>(random());
          std::memcpy(expected.data() + i * slot, image.data() + i * stored, stored);
          if (c.type == kLeafPage) bytes::PutI32(expected, i * slot + static_cast<size_t>(k) + 4, 1);
        }
        std::vector<uint8_t> slots(expected.size(), 0xCD);
        ASSERT_TRUE(UnpackPageEntries(format, c.type, count, image, slots.data()));
        EXPECT_EQ(slots, expected);
        std::vector<uint8_t> packed(image.size(), 0xEE);
        EXPECT_EQ(PackPageEntries(format, c.type, count, slots.data(), packed), image.size());
        EXPECT_EQ(packed, image);
        // One byte short: damage when unpacking, measured but cut when packing.
        const std::span<const uint8_t> cut = std::span<const uint8_t>(image).first(image.size() - 1);
        EXPECT_FALSE(UnpackPageEntries(format, c.type, count, cut, slots.data()));
        std::vector<uint8_t> short_area(image.size() - 1, 0xEE);
        EXPECT_EQ(PackPageEntries(format, c.type, count, expected.data(), short_area), image.size());
      }
    }
  }
}

TEST(IndexPageCodecTest, CountsFollowTheDocumentedLimits) {
  PageFormat format;
  format.key_length = 10;
  format.unique = true;
  format.compression = TIndexCompression::icDuplicateByte;
  std::vector<uint8_t> a(10, 'A');
  std::vector<uint8_t> b = a;
  b[9] = 'B';
  uint8_t d = 0;
  uint8_t t = 0;
  ComputeCompressionCounts(format, b.data(), a.data(), d, t);
  EXPECT_EQ(d, 9);  // all but the last byte: stored as d, one key byte and the record number
  EXPECT_EQ(EncodedEntryLength(format, d, t), 6);

  format.key_length = 300;
  std::vector<uint8_t> long_a(300, 'x');
  std::vector<uint8_t> long_b = long_a;
  long_b[299] = 'y';
  ComputeCompressionCounts(format, long_b.data(), long_a.data(), d, t);
  EXPECT_EQ(d, 254);

  // A non-unique key never drops its RecordID suffix, even when it is zero.
  format.key_length = 12;
  format.unique = false;
  format.compression = TIndexCompression::icFull;
  std::vector<uint8_t> zeros(12, 0);
  ComputeCompressionCounts(format, zeros.data(), nullptr, d, t);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(t, 8);
  ComputeCompressionCounts(format, zeros.data(), zeros.data(), d, t);
  EXPECT_EQ(d, 12);
  EXPECT_EQ(t, 0);  // K - d is at most 4
}

// The smallest page size a table can have.
constexpr int32_t kPageSize = 1024;

// A data file and an index file in memory with one secondary index of the given shape.
class IndexPageTest : public ::testing::Test {
 protected:
  void SetUpIndex(TIndexCompression compression, bool unique, int32_t page_size = kPageSize) {
    FieldDescriptor field;
    field.SetNumber(1);
    field.SetName("Code");
    field.SetType(kFieldTypeString);
    field.SetLength(10);
    field.SetFieldSize(11);
    field.SetOffset(25);
    data_.CreateFile(OpenImage(std::make_shared<FileImage>()));
    TableHeaderInfo info;
    info.index_page_size = page_size;
    info.blob_block_size = 512;
    data_.SetHeaderInfo(info);
    data_.SetFieldDescriptors(std::vector<FieldDescriptor>{field});
    index_.CreateFile(OpenImage(image_));
    IndexDescriptor descriptor;
    descriptor.SetName("ByCode");
    descriptor.SetFieldCount(1);
    descriptor.SetFieldNumber(0, 1);
    descriptor.SetUnique(unique);
    descriptor.SetCompression(compression);
    descriptor.SetKeyLength(static_cast<uint16_t>(12 + (unique ? 0 : 4)));
    index_.AddIndexDescriptor(descriptor);
  }

  Pinned<TPage> NewLeaf() {
    Pinned<TPage> page = index_.AllocatePage(1);
    page->SetPageType(kLeafPage);
    return page;
  }

  StandaloneTable table_;
  TDataFile data_{table_};
  std::shared_ptr<FileImage> image_ = std::make_shared<FileImage>();
  TIndexFile index_{table_, data_};
};

TEST_F(IndexPageTest, IncrementalEncodedSizeMatchesARecountAndSurvivesTheDisk) {
  for (TIndexCompression compression : kCompressions) {
    for (bool unique : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "compression " << static_cast<int>(compression) << " unique " << unique);
      image_ = std::make_shared<FileImage>();
      index_.Close();
      data_.Close();
      SetUpIndex(compression, unique, 4096);
      Pinned<TPage> page = NewLeaf();
      const int32_t k = page->Format().key_length;
      auto keys = MakeKeys(k, unique, 80, 11);
      std::mt19937 random(5);
      std::vector<std::vector<uint8_t>> present;
      for (const auto& key : keys) {
        auto at = std::lower_bound(present.begin(), present.end(), key);
        const int32_t n = page->InsertEntry(key.data(), static_cast<int32_t>(at - present.begin()));
        page->SetEntryRef(n, static_cast<int32_t>(present.size() + 1));
        page->AdjustCompression(n, true);
        present.insert(at, key);
      }
      for (int i = 0; i < 30; ++i) {
        int32_t n = static_cast<int32_t>(random() % present.size()) + 1;
        const int32_t removed = n;
        page->AdjustCompression(n, false);
        page->DeleteEntry(n);
        present.erase(present.begin() + (removed - 1));
      }
      const int32_t incremental = page->GetEncodedSize();
      page->CalcEncodedSize();
      EXPECT_EQ(incremental, page->GetEncodedSize());
      EXPECT_EQ(page->GetKeyCount(), static_cast<int32_t>(present.size()));
      EXPECT_FALSE(page->IsOverfull());
      // A copy put back over the page (the before-image of a write that failed) brings back the
      // page's measured size with its entries.
      TPage copy(index_);
      copy.Assign(*page);
      int32_t first = 1;
      page->AdjustCompression(first, false);
      page->DeleteEntry(first);
      page->Assign(copy);
      EXPECT_EQ(page->GetEncodedSize(), incremental);

      std::vector<std::vector<uint8_t>> before;
      for (int32_t n = 1; n <= page->GetKeyCount(); ++n) {
        before.emplace_back(page->GetEntryKey(n), page->GetEntryKey(n) + k);
      }
      const int32_t number = page->BufferNumber();
      page.Release();
      index_.FlushDirtyBuffers(false);
      index_.ClearBuffers();
      Pinned<TPage> loaded = index_.GetPage(number, 1);
      ASSERT_TRUE(loaded);
      ASSERT_EQ(loaded->GetKeyCount(), static_cast<int32_t>(before.size()));
      for (int32_t n = 1; n <= loaded->GetKeyCount(); ++n) {
        EXPECT_EQ(0, std::memcmp(loaded->GetEntryKey(n), before[static_cast<size_t>(n - 1)].data(), k));
      }
      EXPECT_EQ(loaded->GetEncodedSize(), incremental);
      loaded.Release();
    }
  }
}

TEST_F(IndexPageTest, EmptyPagesAndParameterPages) {
  SetUpIndex(TIndexCompression::icFull, false);
  Pinned<TPage> page = NewLeaf();
  EXPECT_EQ(page->GetEntryRef(1), 0);
  page->SetEntryRef(1, 99);  // nothing on an empty page
  EXPECT_EQ(page->GetEntryRecordCount(1), 0);
  EXPECT_EQ(page->GetRecordCount(), 0);
  page.Release();

  Pinned<TPage> parameters = index_.AllocatePage(kFullTextIndex);
  parameters->SetPageType(kParameterPage);
  parameters->SetRawSize();
  ASSERT_EQ(parameters->Size(), kPageSize - 13);
  std::memset(parameters->Data(), 0x42, static_cast<size_t>(parameters->Size()));
  const int32_t number = parameters->BufferNumber();
  parameters.Release();
  index_.FlushDirtyBuffers(false);
  const size_t at = static_cast<size_t>(kIndexFileHeaderSize + (number - 1) * kPageSize);
  EXPECT_EQ(image_->contents[at], kParameterPage);
  EXPECT_EQ(image_->contents[at + 13], 0x42);
  EXPECT_EQ(image_->contents[at + kPageSize - 1], 0x42);  // the whole raw area
  EXPECT_EQ(image_->contents[at + 1], 0);                 // entry count 0 still packs it
}

TEST_F(IndexPageTest, OpenedSlotsMoveTheEntriesBehindAndAReusedSlotStartsClean) {
  SetUpIndex(TIndexCompression::icNone, true);
  const struct {
    const char* name;
    int32_t entries;  // on the page before
    int32_t after;
    int32_t opened;
  } cases[] = {
      {"in front", 5, 0, 2},         {"in the middle", 5, 2, 3}, {"at the end", 5, 5, 1},
      {"on an empty page", 0, 0, 4}, {"none", 3, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pinned<TPage> page = NewLeaf();
    const int32_t slot = page->Format().EntrySlot();
    const int32_t k = page->Format().key_length;
    // Every entry takes a whole slot of its own bytes, then the page's last entries go again, so that
    // the slots opened below are ones that held bytes before.
    for (int32_t i = 0; i < c.entries + 3; ++i) {
      std::vector<uint8_t> key(static_cast<size_t>(k), static_cast<uint8_t>('a' + i));
      page->SetEntryRef(page->InsertEntry(key.data(), i), 100 + i);
    }
    for (int32_t i = 0; i < 3; ++i) {
      int32_t last = page->GetKeyCount();
      page->DeleteEntry(last);
    }
    std::vector<uint8_t> before(page->Data(), page->Data() + static_cast<size_t>(c.entries) * slot);
    uint8_t* room = page->OpenSlots(c.after, c.opened);
    EXPECT_EQ(room, page->Data() + static_cast<size_t>(c.after) * slot);
    std::memset(room, 0xEE, static_cast<size_t>(c.opened) * slot);
    ASSERT_EQ(page->GetKeyCount(), c.entries + c.opened);
    ASSERT_EQ(page->Size(), (c.entries + c.opened) * slot);
    EXPECT_TRUE(page->IsDirty());
    const auto front = static_cast<std::ptrdiff_t>(c.after) * slot;
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + front, page->Data()));
    EXPECT_TRUE(std::equal(before.begin() + front, before.end(), room + static_cast<size_t>(c.opened) * slot));

    // An entry inserted into a slot that held another's bytes shows its key and nothing else.
    std::vector<uint8_t> key(static_cast<size_t>(k), 'z');
    const int32_t n = page->InsertEntry(key.data(), page->GetKeyCount());
    EXPECT_EQ(0, std::memcmp(page->GetEntryKey(n), key.data(), static_cast<size_t>(k)));
    EXPECT_EQ(page->GetEntryRef(n), 0);
    EXPECT_EQ(page->GetEntryD(n), 0);
    EXPECT_EQ(page->GetEntryT(n), 0);
  }
  // A place outside the entries, or more entries than the count holds, is damage.
  Pinned<TPage> page = NewLeaf();
  EXPECT_EQ(CodeOf([&] { page->OpenSlots(1, 1); }), CAIRN_INDEXCORRUPT);
  EXPECT_EQ(CodeOf([&] { page->OpenSlots(0, 65536); }), CAIRN_INDEXCORRUPT);
  EXPECT_EQ(page->GetKeyCount(), 0);
}

TEST_F(IndexPageTest, MaxKeyCountsAndOverfullPages) {
  SetUpIndex(TIndexCompression::icNone, true);
  Pinned<TPage> page = NewLeaf();
  EXPECT_EQ(page->GetMaxKeyCount(), (kPageSize - 13) / 16);
  std::vector<uint8_t> key(12, 'k');
  for (int32_t i = 0; i <= page->GetMaxKeyCount(); ++i) page->InsertEntry(key.data(), 0);
  EXPECT_TRUE(page->IsOverfull());
  // Saving an overfull page would write past it: it is refused and the page stays dirty.
  TPage* unpinned = page.Get();
  page.Release();
  EXPECT_EQ(CodeOf([&] { index_.FlushDirtyBuffers(false); }), CAIRN_INDEXCORRUPT);
  EXPECT_TRUE(unpinned->IsDirty());
  unpinned->SetPageType(kBranchPage);
  EXPECT_EQ(unpinned->GetMaxKeyCount(), (kPageSize - 13) / 20);
}

TEST_F(IndexPageTest, DamagedPagesRaiseTheIndexErrorAndNeverReadOutside) {
  for (TIndexCompression compression : kCompressions) {
    SCOPED_TRACE(static_cast<int>(compression));
    image_ = std::make_shared<FileImage>();
    index_.Close();
    data_.Close();
    SetUpIndex(compression, false);
    Pinned<TPage> page = NewLeaf();
    const auto keys = MakeKeys(page->Format().key_length, false, 20, 9);
    for (size_t i = 0; i < keys.size(); ++i) {
      const int32_t n = page->InsertEntry(keys[i].data(), static_cast<int32_t>(i));
      page->SetEntryRef(n, static_cast<int32_t>(i + 1));
      page->AdjustCompression(n, true);
    }
    std::vector<uint8_t> good(kPageSize);
    page->SaveImage(good);
    page.Release();

    // Structural bytes set to extremes, then every byte of the header and first entries flipped.
    std::vector<std::pair<size_t, uint8_t>> damage = {{0, 9}, {1, 0xFF}, {2, 0xFF}, {13, 0xFF}, {14, 0xFF}};
    for (size_t offset = 0; offset < 96; ++offset) damage.emplace_back(offset, good[offset] ^ 0xFF);
    for (const auto& [offset, value] : damage) {
      std::vector<uint8_t> bad = good;
      bad[offset] = value;
      auto fresh = index_.NewBuffer();
      fresh->Clear(1);
      const uint16_t code = CodeOf([&] { fresh->LoadImage(bad); });
      EXPECT_TRUE(code == 0 || code == CAIRN_INDEXCORRUPT) << "offset " << offset << " code " << code;
    }
    // An entry count that cannot fit the page is always damage.
    std::vector<uint8_t> bad = good;
    bytes::PutU16(bad, 1, 600);
    auto fresh = index_.NewBuffer();
    fresh->Clear(1);
    EXPECT_EQ(CodeOf([&] { fresh->LoadImage(bad); }), CAIRN_INDEXCORRUPT);
  }
}

}  // namespace
}  // namespace cairn
