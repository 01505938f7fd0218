// Persistent objects, collections and definition collections.
#include "platform/dataset/collection.h"

#include <algorithm>

#include "platform/dataset/dataset.h"
#include "platform/dataset/db_errors.h"
#include "platform/locale/cp1252.h"

namespace platform {

// The target passes itself to the source, whose AssignTo may know how to fill it. If the source
// has no override, the default AssignTo raises, so an unsupported pair ends in an error and not in
// a silent no-op.
void TPersistent::Assign(const TPersistent& source) { source.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent& dest) const { dest.AssignError(this); }

// Runs on the target, so ClassName() names the class that could not be filled, and the argument
// names the source ("nil" for a null pointer).
void TPersistent::AssignError(const TPersistent* source) const {
  std::string source_name = source != nullptr ? source->ClassName() : "nil";
  DatabaseErrorFmt(messages::kAssignError, {source_name, ClassName()});
}

int TCollectionItem::Index() const { return collection_ != nullptr ? collection_->IndexOf(*this) : -1; }

// Setting the current position again reports no change; MoveItem clamps an index outside the list.
void TCollectionItem::SetIndex(int index) {
  int current = Index();
  if (collection_ == nullptr || current == index) return;
  collection_->MoveItem(current, index);
}

void TCollectionItem::Changed(bool all_items) {
  if (collection_ != nullptr) collection_->ItemChanged(all_items ? nullptr : this);
}

TCollection::~TCollection() = default;

TCollectionItem& TCollection::Add() { return Insert(Count()); }

// An index equal to Count() appends. The owner and id are set before Notify, so the hook sees a
// complete item. Ids come from a counter that only grows: after ids 0, 1, 2 and a deletion of 2,
// the next item gets 3.
TCollectionItem& TCollection::Insert(int index) {
  if (index < 0 || index > Count()) DatabaseErrorFmt(messages::kListIndexError, {std::to_string(index)});
  std::unique_ptr<TCollectionItem> item = CreateItem();
  item->collection_ = this;
  item->id_ = next_id_++;
  TCollectionItem& ref = *item;
  items_.insert(items_.begin() + index, std::move(item));
  Notify(ref, CollectionNotification::kAdded);
  Changed();
  return ref;
}

// Notify comes before the erase, while the item is still alive and in its place; the erase
// destroys it, so references to it end here.
void TCollection::Delete(int index) {
  TCollectionItem& item = Items(index);
  Notify(item, CollectionNotification::kDeleting);
  items_.erase(items_.begin() + index);
  Changed();
}

void TCollection::Clear() {
  if (items_.empty()) return;
  // Goes from the back, so no remaining item shifts; each item is still notified, but the list
  // change is reported once.
  WithinUpdate(*this, [this] {
    while (!items_.empty()) Delete(Count() - 1);
  });
}

TCollectionItem& TCollection::Items(int index) const {
  if (index < 0 || index >= Count()) DatabaseErrorFmt(messages::kListIndexError, {std::to_string(index)});
  return *items_[static_cast<size_t>(index)];
}

int TCollection::IndexOf(const TCollectionItem& item) const {
  for (size_t k = 0; k < items_.size(); ++k) {
    if (items_[k].get() == &item) return static_cast<int>(k);
  }
  return -1;
}

TCollectionItem* TCollection::FindItemID(int id) const {
  for (const auto& item : items_) {
    if (item->id_ == id) return item.get();
  }
  return nullptr;
}

void TCollection::BeginUpdate() { ++update_count_; }

void TCollection::EndUpdate() {
  // An EndUpdate without an open bracket is ignored, so the count cannot go negative.
  if (update_count_ == 0) return;
  if (--update_count_ == 0) Changed();
}

void TCollection::Assign(const TPersistent& source) {
  const TCollection* other = dynamic_cast<const TCollection*>(&source);
  // The class names must be equal; any other source takes the AssignTo route, which raises by
  // default.
  if (other == nullptr || other->ClassName() != ClassName()) {
    TPersistent::Assign(source);
    return;
  }
  // Without this, Clear would destroy the very items about to be copied.
  if (other == this) return;
  WithinUpdate(*this, [this, other] {
    Clear();
    for (const auto& item : other->items_) Add().Assign(*item);
  });
}

void TCollection::Changed() {
  if (update_count_ == 0) Update(nullptr);
}

// `to` is the final position, since the item is taken out first: moving 0 to 2 in A, B, C, D gives
// B, C, A, D.
void TCollection::MoveItem(int from, int to) {
  if (to < 0) to = 0;
  if (to >= Count()) to = Count() - 1;
  std::unique_ptr<TCollectionItem> item = std::move(items_[static_cast<size_t>(from)]);
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, std::move(item));
  Changed();
}

void TCollection::ItemChanged(TCollectionItem* item) {
  if (update_count_ == 0) Update(item);
}

void TNamedItem::SetName(std::string name) {
  // The comparison is exact, so a change of letter case alone still counts as a change.
  if (name == name_) return;
  name_ = std::move(name);
  Changed(false);
}

TNamedItem* TDefCollection::Find(std::string_view name) const {
  int index = IndexOf(name);
  return index < 0 ? nullptr : static_cast<TNamedItem*>(&Items(index));
}

int TDefCollection::IndexOf(std::string_view name) const {
  for (int k = 0; k < Count(); ++k) {
    if (Cp1252SameText(static_cast<TNamedItem&>(Items(k)).Name(), name)) return k;
  }
  return -1;
}

std::vector<std::string> TDefCollection::GetItemNames() const {
  std::vector<std::string> names;
  for (int k = 0; k < Count(); ++k) names.push_back(static_cast<TNamedItem&>(Items(k)).Name());
  return names;
}

// The dataset hears of the change before the OnUpdate handler; both receive the collection, not
// the item that changed.
void TDefCollection::Update(TCollectionItem* item) {
  (void)item;
  if (dataset_ != nullptr) dataset_->DefChanged(*this);
  if (OnUpdate) OnUpdate(*this);
}

}  // namespace platform
