/*
 * Replays the saved corpus through the fuzz entry; a replay count of zero fails.
 */
#include <gtest/gtest.h>

#include "testing/corpus.h"

extern "C" int field_text_fuzz_entry(const uint8_t* data, size_t size);

namespace {

TEST(FieldTextFuzz, ReplaysCorpus) {
  EXPECT_GT(testing_support::ReplayCorpus(KESTAL_CORPUS_field_text_fuzz, field_text_fuzz_entry), 0u);
}

}  // namespace
