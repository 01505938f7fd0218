// Locale-aware comparison and case mapping of Windows-1252 texts through ICU, standing in for
// the system's string comparison and case-mapping services under a Windows locale id.
//
// Comparison flags keep the Windows values and meanings:
//   kNormIgnoreNonSpace  accents do not count: ICU primary strength, with the case level on
//                        (so case still counts) unless kNormIgnoreCase is also given;
//   kNormIgnoreCase      case does not count: primary strength without the case level together
//                        with kNormIgnoreNonSpace, else secondary strength;
//   kSortStringSort      punctuation and symbols sort as characters: alternate non-ignorable.
//                        Without it ("word sort") the system gives hyphen and apostrophe a
//                        lesser weight; that refinement is not reproduced: punctuation counts
//                        as characters either way, so distinct names never compare equal.
// Without either Norm flag the comparison is tertiary.
//
// Collators are built once per (locale, flags) and kept for the life of the process; ICU's
// const comparison is safe from several threads. Index order written to disk depends on the
// collation, so CollatorVersion() exposes ICU's version of each locale's collation for the
// engine to store with an index and check when it is opened again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr uint32_t kNormIgnoreCase = 0x00000001;
inline constexpr uint32_t kNormIgnoreNonSpace = 0x00000002;
inline constexpr uint32_t kSortStringSort = 0x00001000;

// Result of a failed comparison (unsupported locale), as the system reports it after the
// engine has subtracted 2 from its 1/2/3 results.
inline constexpr int kCompareFailed = -2;

// Compares two Windows-1252 texts under a locale id (not 0). Returns -1, 0 or 1, or
// kCompareFailed when the locale is not supported.
int CollateCp1252(uint32_t lcid, uint32_t flags, std::string_view a, std::string_view b);

// Order of the 256 one-character texts under a locale and flags: comparing ranks[c1] with
// ranks[c2] gives the same answer as CollateCp1252 on the two one-character texts. Built on
// first use and kept; nullptr when the locale is not supported.
const std::array<uint16_t, 256>* CollationCharRanks(uint32_t lcid, uint32_t flags);

// ICU's version of the locale's collation as "a.b.c.d"; empty when the locale is not supported.
// It changes whenever ICU's collation data for the locale changes.
std::string CollatorVersion(uint32_t lcid);

// The ICU version the process runs with, as "a.b.c.d".
std::string IcuVersion();

// Locale-aware (linguistic) case mapping of single Windows-1252 bytes: the 256-byte table of
// the locale, built on first use and kept; nullptr when the locale is not supported. A byte
// whose mapping under the locale is not a single Windows-1252 character (Turkish dotted
// capital I, the "SS" of the sharp s) stays as it is, so texts keep their length.
const std::array<uint8_t, 256>* CaseMapTable(uint32_t lcid, bool upper);

// Maps `length` bytes in place; returns false (and leaves the text) when the locale is not
// supported.
bool LocaleCaseMapCp1252(uint32_t lcid, bool upper, char* text, size_t length);

}  // namespace platform
