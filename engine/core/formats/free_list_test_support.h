// The checks every free list gets, shared by the tests of the index and BLOB files: the validating
// open refuses a head that is in use, and allocation refuses a buffer in use further down the list
// without writing anything.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/cache/buffer_test_file.h"

namespace cairn::testing_files {

// A head of the list and the code the validating open gives it.
struct FreeHeadCase {
  const char* what;
  int32_t head;
  uint16_t code;
};

// make(head, link): an image whose buffer 3 is free and links to link, the list headed by head.
// open(image): the file kind opened over it. allocate(file): the number of a buffer allocated.
// Each head gets its code; then, with buffer 3 leading to in_use, the first allocation takes 3 and
// the second raises refusal, leaves in_use at the head and writes nothing. The file of that last
// image is handed back for the caller's own checks.
template <class Make, class Open, class Allocate>
auto ExpectFreeListChecks(Make make, Open open, Allocate allocate, std::span<const FreeHeadCase> heads, int32_t in_use,
                          uint16_t refusal) {
  for (const FreeHeadCase& c : heads) {
    SCOPED_TRACE(c.what);
    auto file = open(make(c.head, 0));
    EXPECT_EQ(CodeOf([&] { file->ValidateHeader(); }), c.code);
  }
  const std::shared_ptr<FileImage> image = make(3, in_use);
  auto file = open(image);
  EXPECT_NO_THROW(file->ValidateHeader());
  EXPECT_EQ(allocate(*file), 3);
  file->FlushDirtyBuffers(false);
  file->WriteHeader(false);
  const std::vector<uint8_t> before = image->contents;
  EXPECT_EQ(CodeOf([&] { allocate(*file); }), refusal);
  EXPECT_EQ(file->Header().FirstFree(), in_use);
  file->FlushDirtyBuffers(false);
  file->WriteHeader(false);
  EXPECT_TRUE(image->contents == before) << "the refused allocation wrote";
  return file;
}

}  // namespace cairn::testing_files
