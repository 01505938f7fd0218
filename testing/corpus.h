// Replays a fuzz target's checked-in corpus inside the ordinary test run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testing_support {

using FuzzEntry = int (*)(const uint8_t* data, size_t size);

// Feeds every file of `folder` (relative to the tree's root) to `entry`; returns how many files
// it fed. A missing folder feeds nothing. A crash or sanitizer report fails the test.
size_t ReplayCorpus(const std::string& folder, FuzzEntry entry);

}  // namespace testing_support
