// A run of reads over the cursors of a statement or a dataset's fill, held while the run is in
// scope: each cursor's operations inside it share one read bracket (TDataCursor::BeginReadRun).
#pragma once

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
    for (auto it = cursors_.rbegin(); it != cursors_.rend(); ++it) {
      try {
        (*it)->EndReadRun();
      } catch (...) {
      }
    }
  }
  ReadRun(const ReadRun&) = delete;
  ReadRun& operator=(const ReadRun&) = delete;

  // The cursors must outlive the run.
  void Add(TDataCursor& cursor) {
    if (!cursor.Active()) return;
    cursor.BeginReadRun();
    cursors_.push_back(&cursor);
  }

 private:
  std::vector<TDataCursor*> cursors_;
};

}  // namespace cairn
