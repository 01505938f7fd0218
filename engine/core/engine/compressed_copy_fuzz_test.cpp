// Replays the checked-in corpus of the file-copy reader fuzz target.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "testing/corpus.h"

extern "C" int compressed_copy_fuzz_entry(const uint8_t* data, size_t size);

TEST(CompressedCopyFuzz, CorpusReplays) {
  EXPECT_GT(testing_support::ReplayCorpus(KESTAL_CORPUS_compressed_copy_fuzz, compressed_copy_fuzz_entry), 0u);
}
