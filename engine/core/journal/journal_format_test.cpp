// The journal format: what is written reads back, and nothing cut, changed or spliced passes as a
// whole journal.
#include "engine/core/journal/journal_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace cairn {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The names and lengths are the same for every salt, so two of these journals differ in nothing
// but the salt and the checksums that follow from it, and are equally long: 51 bytes of header,
// 234 of entries and 20 of closing record, 305 in all. The splice test below depends on that.
JournalBuilder EveryEntry(uint64_t salt) {
  JournalBuilder builder(JournalKind::kRedo, salt, "cairn-12-00ff.mjnl");
  builder.AddImage(FileKind::kIndex, 25'088, Bytes("page image"));
  builder.AddLength(FileKind::kBlob, 512);
  builder.AddChangeCount(0xFFFFFFFFu);
  builder.AddRename("orders.jnl.t0", "orders.dat");
  builder.AddDelete("orders.blb");
  builder.AddCopy(FileKind::kData, "orders.jnl.t0", "Orders.dat");
  builder.AddChild("orders.jnl");
  builder.Close();
  return builder;
}

TEST(JournalFormatTest, TheChecksumIsCrc32cAndChains) {
  const std::vector<uint8_t> digits = Bytes("123456789");
  // The published check value of CRC-32C: the checksum of the nine ASCII digits 1 to 9, from a
  // start of 0.
  EXPECT_EQ(Crc32c(0, digits), 0xE3069283u);
  EXPECT_EQ(Crc32c(0, {}), 0u);
  std::vector<uint8_t> long_text(1'000);
  for (size_t i = 0; i < long_text.size(); ++i) long_text[i] = static_cast<uint8_t>(i * 13);
  const std::span<const uint8_t> all(long_text);
  EXPECT_EQ(Crc32c(Crc32c(0, all.first(333)), all.subspan(333)), Crc32c(0, all));
  // Lengths just below, at and above eight bytes catch mistakes in a leftover tail, and the start
  // of 5 shows that both versions carry a non-zero checksum in.
  for (size_t length : {0u, 1u, 7u, 8u, 9u, 333u, 1'000u}) {
    EXPECT_EQ(Crc32cPortable(5, all.first(length)), Crc32c(5, all.first(length))) << length;
  }
  // Long runs are taken in streams side by side and joined: every length around the steps of
  // three streams must agree with the byte-at-a-time table.
  std::vector<uint8_t> page_run(3 * 3'072 + 40);
  // Without the shifted term the pattern would repeat every 256 bytes, so blocks 3,072 apart would
  // be equal and a join that took them in the wrong order could pass. With it, bytes 3,072 apart
  // differ by 24.
  for (size_t i = 0; i < page_run.size(); ++i) page_run[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
  const std::span<const uint8_t> run(page_run);
  for (size_t length :
       std::initializer_list<size_t>{3'071, 3'072, 3'073, 3'080, 6'144, 6'151, 9'216, page_run.size()}) {
    EXPECT_EQ(Crc32cPortable(0xDEADBEEF, run.first(length)), Crc32c(0xDEADBEEF, run.first(length))) << length;
    // The second part starts at byte 100, which is not a multiple of eight. The shortest length is
    // 3,071, so the subtraction cannot wrap.
    EXPECT_EQ(Crc32c(Crc32c(0, run.first(100)), run.subspan(100, length - 100)), Crc32c(0, run.first(length)))
        << length;
  }
}

TEST(JournalFormatTest, EveryEntryReadsBackAsWritten) {
  const JournalBuilder builder = EveryEntry(42);
  const ParsedJournal journal = ParseJournal(builder.Bytes());
  ASSERT_TRUE(journal.valid_header);
  ASSERT_TRUE(journal.complete);
  EXPECT_EQ(journal.kind, JournalKind::kRedo);
  EXPECT_EQ(journal.master, "cairn-12-00ff.mjnl");
  EXPECT_EQ(journal.salt, 42u);
  // Eight records were written, but the closing one is not handed out as an entry. The assertion
  // also has to stop the test here on a wrong count, because the indexing below goes up to 6.
  ASSERT_EQ(journal.entries.size(), 7u);
  EXPECT_EQ(builder.EntryCount(), 7u);
  const auto& e = journal.entries;
  EXPECT_EQ(e[0].type, JournalEntryType::kImage);
  EXPECT_EQ(e[0].file, FileKind::kIndex);
  EXPECT_EQ(e[0].value, 25'088);
  EXPECT_EQ(e[0].bytes, Bytes("page image"));
  EXPECT_EQ(e[1].type, JournalEntryType::kLength);
  EXPECT_EQ(e[1].file, FileKind::kBlob);
  EXPECT_EQ(e[1].value, 512);
  EXPECT_EQ(e[2].type, JournalEntryType::kChangeCount);
  // The value field is a signed 64-bit number. The cast compares the low 32 bits only, which are
  // what goes into the data header.
  EXPECT_EQ(static_cast<uint32_t>(e[2].value), 0xFFFFFFFFu);
  EXPECT_EQ(e[3].type, JournalEntryType::kRename);
  EXPECT_EQ(e[3].name, "orders.jnl.t0");
  EXPECT_EQ(e[3].target, "orders.dat");
  EXPECT_EQ(e[4].type, JournalEntryType::kDelete);
  EXPECT_EQ(e[4].name, "orders.blb");
  EXPECT_EQ(e[5].type, JournalEntryType::kCopy);
  EXPECT_EQ(e[5].file, FileKind::kData);
  EXPECT_EQ(e[5].name, "orders.jnl.t0");
  // Differs from the rename's target only in the case of its first letter: names must come back
  // exactly as given, not folded.
  EXPECT_EQ(e[5].target, "Orders.dat");
  EXPECT_EQ(e[6].type, JournalEntryType::kChild);
  EXPECT_EQ(e[6].name, "orders.jnl");
}

TEST(JournalFormatTest, ALongImageIsSplitIntoEntriesThatJoinUp) {
  std::vector<uint8_t> image(journal_layout::kMaxImageEntry * 2 + 100);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  JournalBuilder builder(JournalKind::kUndo, 1);
  // By the layout this is 65: a header of 33 bytes without a master name, 20 bytes of entry header
  // and 12 of image head.
  const size_t start = builder.AddImage(FileKind::kData, 1'000, image);
  builder.Close();
  // The first piece lies whole where AddImage said (a flush plays its images back from there).
  ASSERT_LE(start + journal_layout::kMaxImageEntry, builder.Bytes().size());
  // Only the first piece can be compared in one run, since the head of the next piece lies between
  // it and the bytes that follow in the image.
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + journal_layout::kMaxImageEntry,
                         builder.Bytes().begin() + static_cast<std::ptrdiff_t>(start)));
  const ParsedJournal journal = ParseJournal(builder.Bytes());
  ASSERT_TRUE(journal.complete);
  ASSERT_EQ(journal.entries.size(), 3u);
  std::vector<uint8_t> joined;
  // Each piece must start where the one before it ended: 1,000, then 1,049,576, then 2,098,152,
  // the last with 100 bytes.
  int64_t next = 1'000;
  for (const JournalEntry& entry : journal.entries) {
    EXPECT_EQ(entry.value, next);
    next += static_cast<int64_t>(entry.bytes.size());
    joined.insert(joined.end(), entry.bytes.begin(), entry.bytes.end());
  }
  EXPECT_EQ(joined, image);

  // Small images of one file share an entry; another file starts the next.
  JournalBuilder packed(JournalKind::kUndo, 2);
  const std::vector<uint8_t> record = Bytes("record");
  std::vector<size_t> starts;
  // The offsets are out of order on purpose: images keep the order they were added in, so the
  // third one read back is the one at 200.
  for (int64_t at : {100, 300, 200}) starts.push_back(packed.AddImage(FileKind::kData, at, record));
  starts.push_back(packed.AddImage(FileKind::kIndex, 0, record));
  packed.Close();
  // The positions are checked after everything has been added and closed: they are offsets into
  // the journal, so they still hold when the buffer has grown and moved.
  for (size_t at : starts) {
    EXPECT_EQ(std::vector<uint8_t>(packed.Bytes().begin() + static_cast<std::ptrdiff_t>(at),
                                   packed.Bytes().begin() + static_cast<std::ptrdiff_t>(at + record.size())),
              record);
  }
  EXPECT_EQ(packed.EntryCount(), 2u);
  const ParsedJournal read = ParseJournal(packed.Bytes());
  ASSERT_TRUE(read.complete);
  // Two entries were written, one per file, but the reader gives one entry per image: three of the
  // data file and one of the index.
  ASSERT_EQ(read.entries.size(), 4u);
  EXPECT_EQ(read.entries[2].value, 200);
  EXPECT_EQ(read.entries[3].file, FileKind::kIndex);
  EXPECT_EQ(read.entries[3].bytes, record);
}

// Images referred to instead of copied make, written as the pieces, the same journal byte for byte:
// also where a long one is split and where copies and references mix in one entry.
TEST(JournalFormatTest, ReferredImagesWrittenAsPiecesMakeTheSameJournal) {
  std::vector<uint8_t> long_image(journal_layout::kMaxImageEntry + 3'000);
  for (size_t i = 0; i < long_image.size(); ++i) long_image[i] = static_cast<uint8_t>(i * 11);
  const std::vector<uint8_t> record = Bytes("record"), page = Bytes("index page");
  // Salt, master name and order of images are the same for both builds, as any difference there
  // would change the checksums. The images are declared outside the lambda because a returned
  // builder may still refer to their bytes.
  const auto build = [&](bool refer) {
    JournalBuilder builder(JournalKind::kUndo, 9, "cairn-1-02.mjnl");
    const auto add = [&](FileKind file, int64_t at, const std::vector<uint8_t>& image, bool by_reference) {
      if (by_reference) {
        builder.AddImageRef(file, at, image);
      } else {
        builder.AddImage(file, at, image);
      }
    };
    add(FileKind::kData, 0, record, refer);
    // Copied in both builds, so in the referring one it stands between two referred images of the
    // same file.
    add(FileKind::kData, 40, record, false);
    add(FileKind::kData, 80, long_image, refer);
    add(FileKind::kIndex, 25'088, page, refer);
    builder.AddLength(FileKind::kData, 4'000);
    builder.Close();
    return builder;
  };
  const JournalBuilder copied = build(false);
  const JournalBuilder referred = build(true);
  std::vector<uint8_t> joined;
  for (std::span<const uint8_t> piece : referred.Pieces()) joined.insert(joined.end(), piece.begin(), piece.end());
  EXPECT_EQ(referred.Size(), joined.size());
  // Equal bytes mean equal checksums too, so the referred images were counted into the CRC just as
  // copied ones are.
  EXPECT_EQ(joined, copied.Bytes());
  const ParsedJournal journal = ParseJournal(joined);
  ASSERT_TRUE(journal.complete);
  // Two records, two pieces of the long image, the index page and the length, which puts the page
  // at index 4.
  ASSERT_EQ(journal.entries.size(), 6u);  // the long image in two pieces
  EXPECT_EQ(journal.entries[4].bytes, page);
}

// A journal cut anywhere (its writer died while writing it) or with any byte changed is never
// whole, so it is never played.
TEST(JournalFormatTest, EveryCutAndEveryChangedByteLeavesTheJournalIncomplete) {
  // Bytes() returns a reference into a builder that is gone after this statement, so the journal
  // has to be copied.
  const std::vector<uint8_t> bytes = EveryEntry(7).Bytes();
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    const ParsedJournal journal = ParseJournal(std::span<const uint8_t>(bytes.data(), cut));
    ASSERT_FALSE(journal.complete) << "cut at " << cut;
    // Entries that were whole before the cut are held back as well, so a caller cannot play part
    // of a journal.
    ASSERT_TRUE(journal.entries.empty());
  }
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::vector<uint8_t> changed = bytes;
    // Flipping this bit turns a letter of a name into its other case, which is still a bare file
    // name, so there only the checksum can tell.
    changed[at] ^= 0x20;
    ASSERT_FALSE(ParseJournal(changed).complete) << "byte " << at;
  }
}

// A kept journal file is written again from its start: a shorter journal over a longer, ended
// one (its fixed header zeroed) leaves the old tail behind it. The tail never completes a cut
// journal, and a whole one reads as itself.
TEST(JournalFormatTest, TheTailOfAnEarlierJournalInTheSameFileNeverCounts) {
  std::vector<uint8_t> earlier = EveryEntry(1).Bytes();
  // Only the fixed 32 bytes are cleared. The master name and all entries stay behind with their
  // old checksums.
  std::fill_n(earlier.begin(), journal_layout::kFixedHeaderSize, uint8_t{0});
  JournalBuilder builder(JournalKind::kUndo, 2);
  builder.AddImage(FileKind::kData, 512, Bytes("record"));
  builder.AddLength(FileKind::kData, 4'096);
  builder.Close();
  const std::vector<uint8_t> now = builder.Bytes();
  // The loop takes the tail from the same offset in the earlier journal, so that one must be
  // longer: 305 bytes against 111 here.
  ASSERT_LT(now.size(), earlier.size());
  EXPECT_FALSE(ParseJournal(earlier).valid_header);
  for (size_t cut = 0; cut <= now.size(); ++cut) {
    std::vector<uint8_t> file(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(cut));
    file.insert(file.end(), earlier.begin() + static_cast<std::ptrdiff_t>(cut), earlier.end());
    const ParsedJournal journal = ParseJournal(file);
    // At the full length 194 old bytes still follow the closing record, and the journal must read
    // as complete all the same.
    ASSERT_EQ(journal.complete, cut == now.size()) << "cut at " << cut;
    if (journal.complete) {
      EXPECT_EQ(journal.kind, JournalKind::kUndo);
      ASSERT_EQ(journal.entries.size(), 2u);
      EXPECT_EQ(journal.entries[0].value, 512);
      EXPECT_EQ(journal.entries[1].value, 4'096);
    }
  }
}

// Entries of one journal never pass inside another: the chain starts from each journal's salt.
TEST(JournalFormatTest, EntriesOfAnotherJournalDoNotPass) {
  const std::vector<uint8_t> first = EveryEntry(1).Bytes();
  const std::vector<uint8_t> second = EveryEntry(2).Bytes();
  ASSERT_EQ(first.size(), second.size());
  // 32 + 1 + 18 = 51, the offset of the first entry in both journals.
  const size_t header = journal_layout::kFixedHeaderSize + 1 + std::string("cairn-12-00ff.mjnl").size();
  std::vector<uint8_t> spliced(second.begin(), second.begin() + static_cast<std::ptrdiff_t>(header));
  spliced.insert(spliced.end(), first.begin() + static_cast<std::ptrdiff_t>(header), first.end());
  const ParsedJournal journal = ParseJournal(spliced);
  EXPECT_TRUE(journal.valid_header);
  // The first entry's checksum was seeded with the other journal's header CRC, so the chain breaks
  // at once although the entry's content is the same in both.
  EXPECT_FALSE(journal.complete);
}

TEST(JournalFormatTest, OnlyBareFileNamesAreWritten) {
  const struct {
    // Dots are refused only when they are the whole name, as in "." and "..". Inside a longer name
    // they are ordinary characters.
    const char* name;
    bool bare;
  } cases[] = {
      {"orders.dat", true}, {"a", true},     {"", false},     {".", false},  {"..", false},    {"../x", false},
      {"a/b", false},       {"a\\b", false}, {"/etc", false}, {"..x", true}, {"x..dat", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBareFileName(c.name), c.bare) << c.name;
    JournalBuilder builder(JournalKind::kRedo, 3);
    if (c.bare) {
      EXPECT_NO_THROW(builder.AddDelete(c.name));
    } else {
      EXPECT_THROW(builder.AddDelete(c.name), std::invalid_argument) << c.name;
    }
  }
  // One character more than a length byte can state.
  EXPECT_FALSE(IsBareFileName(std::string(256, 'n')));
  // The length is given because a string built from the literal alone would end at the NUL and be
  // the valid name "a".
  EXPECT_FALSE(IsBareFileName(std::string("a\0b", 3)));
  EXPECT_THROW(JournalBuilder(JournalKind::kUndo, 1, "../master"), std::invalid_argument);
}

TEST(JournalFormatTest, NothingCanBeAddedAfterTheClose) {
  JournalBuilder builder(JournalKind::kUndo, 5);
  builder.Close();
  EXPECT_THROW(builder.AddLength(FileKind::kData, 1), std::logic_error);
  // The refused entry left the closed journal untouched. A journal of just a header and a closing
  // record that counts 0 entries is complete.
  EXPECT_TRUE(ParseJournal(builder.Bytes()).complete);
  EXPECT_TRUE(ParseJournal(builder.Bytes()).entries.empty());
}

}  // namespace
}  // namespace cairn
