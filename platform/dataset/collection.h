// Persistent objects and collections: the base of field, index and parameter definitions.
//
// TPersistent gives objects a two-way copy: `Assign` (source) asks the target class first and
// falls back to `source.AssignTo (target)`, whose default refuses with "Cannot assign a X to
// a Y"; a class that knows how to copy itself into an unrelated class overrides AssignTo.
//
// A TCollection owns its items. Every change of an item or of the list ends in Changed(),
// which calls the virtual `Update` (item, or nullptr for the whole list) unless an update
// bracket (BeginUpdate ... EndUpdate) is open; closing the outermost bracket reports one
// change of the whole list. Items know their collection and their position.
//
// TDefCollection is a collection of named definitions that belongs to a dataset: it finds
// items by name without regard to case, keeps an `Updated` flag (the definitions reflect the
// data source), and tells its dataset of every change (`TDataSet::DefChanged`).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TDataSet;

// Runs `body` inside an update bracket of `target` (BeginUpdate ... EndUpdate), closing the
// bracket also when the body raises.
template <class T, class F>
void WithinUpdate(T& target, F&& body) {
  target.BeginUpdate();
  try {
    body();
  } catch (...) {
    target.EndUpdate();
    throw;
  }
  target.EndUpdate();
}
class TCollection;

class TPersistent {
 public:
  virtual ~TPersistent() = default;
  virtual void Assign(const TPersistent& source);
  // Copies this object into `dest`; raises the assign error unless a class overrides it.
  virtual void AssignTo(TPersistent& dest) const;
  virtual std::string ClassName() const { return "TPersistent"; }

 protected:
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

class TCollectionItem : public TPersistent {
 public:
  TCollectionItem() = default;
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;
  ~TCollectionItem() override = default;

  TCollection* Collection() const { return collection_; }
  // Position in the collection, -1 when the item belongs to none.
  int Index() const;
  void SetIndex(int index);
  int ID() const { return id_; }

  // The default is the class name; named items answer their name.
  virtual std::string GetDisplayName() const { return ClassName(); }
  std::string DisplayName() const { return GetDisplayName(); }
  std::string ClassName() const override { return "TCollectionItem"; }

 protected:
  // Reports a change of this item (or, with all_items, of the whole collection).
  void Changed(bool all_items);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

enum class CollectionNotification { kAdded, kDeleting };

class TCollection : public TPersistent {
 public:
  TCollection() = default;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;
  ~TCollection() override;

  TCollectionItem& Add();
  TCollectionItem& Insert(int index);
  void Delete(int index);
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  // "List index out of bounds (n)" outside 0 .. Count - 1.
  TCollectionItem& Items(int index) const;
  int IndexOf(const TCollectionItem& item) const;
  TCollectionItem* FindItemID(int id) const;

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return update_count_; }

  // From a collection of the same class: the items are replaced by copies (item Assign)
  // inside one update bracket.
  void Assign(const TPersistent& source) override;
  std::string ClassName() const override { return "TCollection"; }

 protected:
  virtual std::unique_ptr<TCollectionItem> CreateItem() const = 0;
  // A change that ended outside any update bracket: of `item`, or of the whole list (nullptr).
  virtual void Update(TCollectionItem* item) { (void)item; }
  virtual void Notify(TCollectionItem& item, CollectionNotification action) {
    (void)item;
    (void)action;
  }
  void Changed();

 private:
  friend class TCollectionItem;
  void MoveItem(int from, int to);
  void ItemChanged(TCollectionItem* item);

  std::vector<std::unique_ptr<TCollectionItem>> items_;
  int update_count_ = 0;
  int next_id_ = 0;
};

// A collection item with a name.
class TNamedItem : public TCollectionItem {
 public:
  const std::string& Name() const { return name_; }
  void SetName(std::string name);
  std::string GetDisplayName() const override { return name_; }
  std::string ClassName() const override { return "TNamedItem"; }

 private:
  std::string name_;
};

class TDefCollection : public TCollection {
 public:
  explicit TDefCollection(TDataSet* dataset) : dataset_(dataset) {}

  TDataSet* DataSet() const { return dataset_; }
  bool Updated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }

  // The first item of that name without regard to case, or nullptr / -1.
  TNamedItem* Find(std::string_view name) const;
  int IndexOf(std::string_view name) const;
  using TCollection::IndexOf;
  std::vector<std::string> GetItemNames() const;

  std::function<void(TDefCollection&)> OnUpdate;

 protected:
  void Update(TCollectionItem* item) override;

 private:
  TDataSet* dataset_;
  bool updated_ = false;
};

}  // namespace platform
