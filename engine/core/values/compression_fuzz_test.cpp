/*
 * Replays a stored corpus through the fuzz entry point as an ordinary test, and fails if the
 * replay returns zero.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "testing/corpus.h"

extern "C" int compression_fuzz_entry(const uint8_t* data, size_t size);

namespace {

TEST(CompressionFuzz, CorpusReplays) {
  EXPECT_GT(testing_support::ReplayCorpus(KESTAL_CORPUS_compression_fuzz, compression_fuzz_entry), 0u);
}

}  // namespace
