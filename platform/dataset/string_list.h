// TStringList: an ordered list of texts with change notification (the SQL text of a query,
// field lists, plan texts).
//
// OnChanging runs before and OnChange after every change; inside BeginUpdate ... EndUpdate
// they run once, when the outermost bracket opens and closes. `Text` joins the lines with
// "\n" after each; assigning it splits at "\r\n", "\r" or "\n". Texts are compared without
// regard to case unless CaseSensitive is set (CompareStrings, which a subclass may replace).
// A sorted list keeps its order on Add and refuses Insert, Put and Exchange; Duplicates says
// what Add does with a text already present.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/collection.h"

namespace platform {

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TPersistent {
 public:
  TStringList() = default;
  TStringList(const TStringList& other) : lines_(other.lines_) {}
  TStringList& operator=(const TStringList&) = delete;
  ~TStringList() override = default;

  int Count() const { return static_cast<int>(lines_.size()); }
  // "List index out of bounds (n)" outside 0 .. Count - 1.
  const std::string& Get(int index) const;
  const std::string& operator[](int index) const { return Get(index); }
  void Put(int index, std::string text);

  // Returns the index of the added text (for dupIgnore in a sorted list: of the one present).
  int Add(std::string text);
  void Insert(int index, std::string text);
  void AddStrings(const TStringList& other);
  void Delete(int index);
  void Exchange(int a, int b);
  void Clear();
  int IndexOf(std::string_view text) const;

  std::string Text() const;
  void SetText(std::string_view text);

  void BeginUpdate();
  void EndUpdate();

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }
  bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool case_sensitive);

  // Binary search of a sorted list: true on a match, with the index of the first equal text;
  // otherwise false with the index where the text would be inserted.
  virtual bool Find(std::string_view text, int& index) const;
  virtual void Sort();
  virtual int CompareStrings(std::string_view a, std::string_view b) const;

  bool Equals(const TStringList& other) const { return lines_ == other.lines_; }
  void Assign(const TPersistent& source) override;
  std::string ClassName() const override { return "TStringList"; }

  std::function<void(TStringList&)> OnChange;
  std::function<void(TStringList&)> OnChanging;

 private:
  void Changing();
  void Changed();
  void InsertItem(int index, std::string text);
  void CheckIndex(int index) const;
  void CheckUnsorted() const;

  std::vector<std::string> lines_;
  int update_count_ = 0;
  bool sorted_ = false;
  bool case_sensitive_ = false;
  TDuplicates duplicates_ = dupIgnore;
};

using TStrings = TStringList;

}  // namespace platform
