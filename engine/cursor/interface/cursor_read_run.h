// A run of reads over the cursors of a statement or a dataset's fill, held while the run is in
// scope: each cursor's operations inside it share one read bracket (TDataCursor::BeginReadRun).
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "engine/cursor/interface/data_cursor.h"

namespace cairn {

class ReadRun {
 public:
  ReadRun() = default;
  explicit ReadRun(TDataCursor& cursor) { Add(cursor); }
  // The cursors of a statement's tables (each element's Cursor a cursor handle; empty ones and
  // closed cursors are passed over).
  template <class Tables>
  requires(!std::is_base_of_v<TDataCursor, Tables>) explicit ReadRun(const Tables& tables) {
    for (const auto& table : tables) {
      if (table && table->Cursor) Add(*table->Cursor);
    }
  }
  ~ReadRun() {
    for (size_t i = count_; i > 0; --i) {
      try {
        Slot(i - 1)->EndReadRun();
      } catch (...) {
      }
    }
  }
  ReadRun(const ReadRun&) = delete;
  ReadRun& operator=(const ReadRun&) = delete;

  // The cursors must outlive the run.
  void Add(TDataCursor& cursor) {
    if (!cursor.Active()) return;
    // Room first, so that a bracket begun is always ended.
    if (count_ >= kInline) more_.resize(count_ - kInline + 1);
    cursor.BeginReadRun();
    Slot(count_++) = &cursor;
  }

 private:
  // Most runs hold a cursor or two (a prepared single-row INSERT runs once per row): those take no
  // heap memory.
  static constexpr size_t kInline = 4;
  TDataCursor*& Slot(size_t i) { return i < kInline ? first_[i] : more_[i - kInline]; }
  std::array<TDataCursor*, kInline> first_{};
  std::vector<TDataCursor*> more_;
  size_t count_ = 0;
};

}  // namespace cairn
