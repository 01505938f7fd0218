// The serialised form of expression trees: what a remote cursor sends with a filter, and what a
// server sends with the computed fields of a result.
//
// Format. Token records in pre-order (a token, its left subtree, its right subtree, then each
// argument's subtree). A record is 19 fields, each an int32 length (little-endian) followed by
// that many bytes:
//    1 text (any length)      2 kind (1)          3 code (1)            4 optimise level (1)
//    5 name (0..255)          6 field number (2)  7 data size (4)       8 value (data size)
//    9 null flag (1)         10 partial length (4) 11 case-insensitive (1) 12 reserved, 0 (1)
//   13 data type (1)         14 subtype (1)      15 scale (1)
//   16 left offset (4)       17 right offset (4) 18 argument count (4) 19 arguments offset (4)
// Offsets count from the start of the buffer; 0 means absent (the root is at 0, so a child never
// is). Peers of version 4.05 or older number the kinds differently (see TokenKindsToOldFormat).
//
// Reading trusts nothing: every length is checked against its field's width and against what
// remains, every offset against the position where its subtree must start, counts, depth and the
// number of tokens against limits, and kinds, codes, types, subtypes and field numbers against
// the values that exist. Damage is refused with CAIRN_REMOTEINVREQUEST and no tree survives.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/expr/exp_token.h"

namespace cairn {

// Peers whose version is at most this use the old kind numbering.
constexpr int32_t kOldTokenKindsVersion = 40500;

// Bytes of a token's record.
int64_t SerializedSize(const TExpToken& token);

// Replaces `buffer` with the serialised tree and returns its size; a nil tree writes nothing and
// returns 0. Empty argument slots are left out (the count written is the number of arguments
// present). Raises CAIRN_SQLEXEC for a tree larger than 2 GB.
size_t WriteExpression(const TExpToken* tree, std::vector<uint8_t>& buffer);

struct ExpReadLimits {
  bool OldKindNumbering = false;   // the peer is of version 4.05 or older
  int32_t MaxFieldNumber = 1024;   // the largest column number a token may name
  int32_t MaxDepth = 512;          // nesting of subtrees; a chain's links add none (ContinuesChain)
  int64_t MaxTokens = 50000;       // tokens in one tree
  int32_t MaxValueSize = 1 << 20;  // bytes of one value
};

// Builds a new tree from the buffer and returns the number of bytes read; an empty buffer returns
// 0 and leaves `tree` unchanged. Read kinds are in the current numbering.
size_t ReadExpression(std::span<const uint8_t> buffer, std::unique_ptr<TExpToken>& tree,
                      const ExpReadLimits& limits = {});

// Renumber every token's Kind in place (children before their parent); nil does nothing.
// Current 4, 5, 6, 7, 8 are old 12, 4, 5, 6, 10; 1, 2 and 3 are the same in both.
void TokenKindsToOldFormat(TExpToken* tree);
void TokenKindsFromOldFormat(TExpToken* tree);

}  // namespace cairn
