// The full-text parameters of a table (stop words, space characters, include characters) and the
// parameter pages of the index file that store them.
//
// Pages: a chain of index pages of type 4 (parameter pages) of index slot 31, starting at slot 31's
// data root page and linked through the pages' next links; each page's usable area is the page size
// less its 13-byte header. A table without that chain uses the engine's defaults.
//
// Content, little-endian, written from byte 0 of the first page's usable area:
//   int32 n                  the number of stop words
//   n times: int32 L, L bytes  a stop word
//   int32 32, 32 bytes       the space characters: character c is bit c mod 8 of byte c div 8
//   int32 32, 32 bytes       the include characters, the same way
// No item spans two pages: before each int32 and before each run of bytes the writer moves on to the
// next page of the chain (allocating one and linking it when the chain ends) when fewer bytes than
// the item needs remain in the current page, and the reader follows the same rule. A word longer
// than a page's usable area is cut to it. Pages the chain holds beyond the content stay linked and
// are not read.
//
// Reading refuses, with 8965, a chain that ends or loops where content still follows, a page that is
// not a parameter page, a negative word count and a length that does not fit a page.
#pragma once

#include <cstdint>

#include "engine/core/formats/index_file.h"
#include "engine/core/values/locale_string_list.h"
#include "engine/core/values/text_index_words.h"
#include "engine/cursor/interface/data_cursor.h"

namespace cairn {

// The engine's defaults under the table's locale.
TextIndexParams DefaultTextIndexParams(int32_t locale_id);

// The parameters stored in the index file, or the defaults when it stores none. A page read that
// finds the table changed by another process starts the read over.
TextIndexParams ReadTextIndexParams(TIndexFile& index_file, int32_t locale_id);

// Stores the parameters on the chain (made when there is none); the pages are left dirty. The
// caller holds the table for writing.
void WriteTextIndexParams(TIndexFile& index_file, const TextIndexParams& params);

}  // namespace cairn
