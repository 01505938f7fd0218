// How the engine shares its use-counted objects: std::shared_ptr for the life of the object, and
// a move-only UseHandle for each use of it.
//
// Objects below the components (the per-path file object now; databases and tables with the
// database layer) are shared by several users, and their owner must know how many users hold
// each one: a file is closed with its last user, a table may be freed only when nobody uses it.
// The engine keeps the two questions apart:
//  - lifetime: the object lives in a std::shared_ptr. A handle holds one, so the object outlives
//    every handle even when the owner drops its own entry (a stopped engine, a deleted table):
//    no raw pointer outlives its object, and a closed object is never confused with a new one
//    made at the same address.
//  - use: the owner keeps the use count of each object, and only the owner changes it. It counts
//    a use when it makes a handle (UseOwner::MakeHandle) and takes the use back when the handle
//    goes (its destructor or Reset calls UseOwner::ReleaseUse exactly once). Nobody else can
//    make a handle or touch the count, so a use can neither be forgotten nor given back twice.
//
// The owner must outlive the handles it makes (the engine outlives its files, a session its
// databases). ReleaseUse runs in destructors: it must not raise.
#pragma once

#include <memory>
#include <utility>

namespace cairn {

template <typename T>
class UseHandle;

// The owner of use-counted T objects. Only the owner makes handles, and only a handle gives a
// use back: ReleaseUse is private, so no other code can change the count.
template <typename T>
class UseOwner {
 protected:
  ~UseOwner() = default;
  // A handle of one use the owner has just counted.
  UseHandle<T> MakeHandle(std::shared_ptr<T> object) { return UseHandle<T>(*this, std::move(object)); }

 private:
  friend class UseHandle<T>;
  // Takes one use of object back; called once per handle.
  virtual void ReleaseUse(const std::shared_ptr<T>& object) noexcept = 0;
};

// One counted use of a shared T. Empty after a move, after Reset and when default-made.
template <typename T>
class UseHandle {
 public:
  UseHandle() = default;
  ~UseHandle() { Reset(); }
  UseHandle(UseHandle&& other) noexcept
      : owner_(std::exchange(other.owner_, nullptr)), object_(std::move(other.object_)) {}
  UseHandle& operator=(UseHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      owner_ = std::exchange(other.owner_, nullptr);
      object_ = std::move(other.object_);
    }
    return *this;
  }
  UseHandle(const UseHandle&) = delete;
  UseHandle& operator=(const UseHandle&) = delete;

  // Gives the use back now.
  void Reset() noexcept {
    if (owner_ != nullptr) std::exchange(owner_, nullptr)->ReleaseUse(object_);
    object_.reset();
  }

  explicit operator bool() const { return object_ != nullptr; }
  T* get() const { return object_.get(); }
  T& operator*() const { return *object_; }
  T* operator->() const { return object_.get(); }

 private:
  friend class UseOwner<T>;
  UseHandle(UseOwner<T>& owner, std::shared_ptr<T> object) : owner_(&owner), object_(std::move(object)) {}

  UseOwner<T>* owner_ = nullptr;
  std::shared_ptr<T> object_;
};

}  // namespace cairn
