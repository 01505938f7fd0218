// String lists.
#include "platform/dataset/string_list.h"

#include <algorithm>

#include "platform/dataset/db_errors.h"
#include "platform/locale/cp1252.h"

namespace platform {

// Holds lines of text, in the order given or sorted, and reports changes to two handlers. Edits
// check their arguments first, then call Changing, alter the lines and call Changed, so a refused
// edit notifies nobody. A counter silences both calls while an update bracket is open. In a sorted
// list, Add and IndexOf rely on the binary search in Find, which is correct only while the lines
// are ordered by the current CompareStrings.
const std::string& TStringList::Get(int index) const {
  CheckIndex(index);
  return lines_[static_cast<size_t>(index)];
}

void TStringList::Put(int index, std::string text) {
  CheckUnsorted();
  CheckIndex(index);
  Changing();
  lines_[static_cast<size_t>(index)] = std::move(text);
  Changed();
}

int TStringList::Add(std::string text) {
  int index = Count();
  if (sorted_) {
    // Find sets `index` even without a match, to the place that keeps the order. The duplicates
    // setting has no effect in an unsorted list, which appends.
    if (Find(text, index)) {
      if (duplicates_ == dupIgnore) return index;
      if (duplicates_ == dupError) DatabaseError(messages::kDuplicateString);
    }
  }
  InsertItem(index, std::move(text));
  return index;
}

void TStringList::Insert(int index, std::string text) {
  CheckUnsorted();
  // Count() itself is allowed here, unlike in CheckIndex, and appends.
  if (index < 0 || index > Count()) DatabaseErrorFmt(messages::kListIndexError, {std::to_string(index)});
  InsertItem(index, std::move(text));
}

void TStringList::AddStrings(const TStringList& other) {
  std::vector<std::string> lines = other.lines_;  // `other` may be this list
  WithinUpdate(*this, [this, &lines] {
    for (const std::string& line : lines) Add(line);
  });
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  Changing();
  lines_.erase(lines_.begin() + index);
  Changed();
}

void TStringList::Exchange(int a, int b) {
  CheckUnsorted();
  CheckIndex(a);
  CheckIndex(b);
  Changing();
  std::swap(lines_[static_cast<size_t>(a)], lines_[static_cast<size_t>(b)]);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list notifies nobody.
  if (lines_.empty()) return;
  Changing();
  lines_.clear();
  Changed();
}

int TStringList::IndexOf(std::string_view text) const {
  if (sorted_) {
    int index = 0;
    return Find(text, index) ? index : -1;
  }
  for (size_t k = 0; k < lines_.size(); ++k) {
    if (CompareStrings(lines_[k], text) == 0) return static_cast<int>(k);
  }
  return -1;
}

std::string TStringList::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += '\n';
  }
  return text;
}

void TStringList::SetText(std::string_view text) {
  WithinUpdate(*this, [this, text] {
    Clear();
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find_first_of("\r\n", start);
      if (end == std::string_view::npos) {
        Add(std::string(text.substr(start)));
        // Reached only by a last line without a line break. Text that ends in a break adds no
        // empty line after it: "a\n\nb\n" gives "a", "" and "b".
        break;
      }
      Add(std::string(text.substr(start, end - start)));
      // Steps over "\r\n" as one break; a lone "\r" or "\n" counts as one too.
      start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
  });
}

void TStringList::BeginUpdate() {
  // The counter is already raised when the handler runs, so edits made inside the handler do not
  // call it again.
  if (update_count_++ == 0 && OnChanging) OnChanging(*this);
}

void TStringList::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored, which keeps the counter from going
  // negative.
  if (update_count_ == 0) return;
  if (--update_count_ == 0 && OnChange) OnChange(*this);
}

void TStringList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  // Sorting comes before the flag is set, so the list is in order by the time Find is used.
  // Switching the flag off keeps the current order.
  if (sorted) Sort();
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool case_sensitive) {
  if (case_sensitive == case_sensitive_) return;
  case_sensitive_ = case_sensitive;
  // The order depends on the comparison, so the lines must be sorted anew under the new rule
  // before the next binary search.
  if (sorted_) Sort();
}

bool TStringList::Find(std::string_view text, int& index) const {
  int low = 0;
  int high = Count() - 1;
  bool found = false;
  while (low <= high) {
    int middle = (low + high) / 2;
    int c = CompareStrings(lines_[static_cast<size_t>(middle)], text);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      // With dupAccept the search goes on to the left to reach the first of several equal texts:
      // in a, b, b, c a search for b hits index 1, tries 0 and ends at 1. Otherwise setting low to
      // middle, now above high, ends the loop at once.
      if (c == 0) {
        found = true;
        if (duplicates_ != dupAccept) low = middle;
      }
    }
  }
  // Without a match this is the insertion point: searching d in a, c, e ends with low at 2.
  index = low;
  return found;
}

void TStringList::Sort() {
  Changing();
  // Stable, so texts that differ only in case keep their relative order when case is ignored: b,
  // B, a becomes a, b, B.
  std::stable_sort(lines_.begin(), lines_.end(),
                   [this](const std::string& a, const std::string& b) { return CompareStrings(a, b) < 0; });
  Changed();
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  if (case_sensitive_) return a < b ? -1 : (a == b ? 0 : 1);
  return Cp1252CompareText(a, b);
}

void TStringList::Assign(const TPersistent& source) {
  const TStringList* other = dynamic_cast<const TStringList*>(&source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // Clearing first would otherwise empty the source as well.
  if (other == this) return;
  WithinUpdate(*this, [this, other] {
    Clear();
    // Only the lines come over; they pass through Add, so this list's own sorting and duplicates
    // settings apply.
    AddStrings(*other);
  });
}

void TStringList::Changing() {
  if (update_count_ == 0 && OnChanging) OnChanging(*this);
}

void TStringList::Changed() {
  if (update_count_ == 0 && OnChange) OnChange(*this);
}

void TStringList::InsertItem(int index, std::string text) {
  Changing();
  lines_.insert(lines_.begin() + index, std::move(text));
  Changed();
}

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) DatabaseErrorFmt(messages::kListIndexError, {std::to_string(index)});
}

void TStringList::CheckUnsorted() const {
  if (sorted_) DatabaseError(messages::kSortedListError);
}

}  // namespace platform
