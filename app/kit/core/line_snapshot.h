// LineSnapshot: a document's detail lines as they were before the first change, put back when
// the document is cancelled.
//
// Lines are stored as they are typed, so cancelling the document must undo them: before the
// first change of any line the snapshot copies every line's field values (later changes take no
// new copy); Restore deletes the document's current lines and inserts the copies again, skipping
// entries whose line number is 0, and flushes the table.
//
// A field another program changes while the document is open (what a posted shipment added to
// an order line's shipped quantity) is no change of the document's: a kept field (KeepStored)
// is put back as the line holds it when the lines are restored, not as it was copied, so the
// restore never undoes another copy's write. A line that is no longer stored takes its copy.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/components/cairn_table.h"
#include "platform/dataset/variant.h"

namespace kestal {

class LineSnapshot {
 public:
  // Copies the lines the table shows now (its range or master link holds the document's lines),
  // unless a copy was taken already. The table's position is kept.
  void Take(cairn::TCairnTable& lines);
  bool Taken() const { return taken_; }
  // Puts the copied lines back (nothing when no copy was taken) and forgets the copy.
  // `line_field` numbers the lines.
  void Restore(cairn::TCairnTable& lines, const std::string& line_field);
  void Forget();
  // `field` is put back as stored, not as copied (see the file comment).
  void KeepStored(std::string field) { kept_.push_back(std::move(field)); }
  int LineCount() const { return static_cast<int>(rows_.size()); }

 private:
  bool taken_ = false;
  std::vector<std::string> fields_;
  std::vector<std::vector<platform::Variant>> rows_;
  std::vector<std::string> kept_;
};

}  // namespace kestal
