// How the engine shares its use-counted objects: std::shared_ptr for the life of the object, and
// a move-only UseHandle for each use of it.
//
// Objects below the components (the per-path file object, databases, tables) are shared by
// several users, and their owner must know how many users hold each one: a file is closed with
// its last user, a table may be freed only when nobody uses it. The engine keeps the two
// questions apart:
//  - lifetime: the object lives in a std::shared_ptr. A handle holds one, so the object outlives
//    every handle even when the owner drops its own entry (a stopped engine, a deleted table):
//    no raw pointer outlives its object, and a closed object is never confused with a new one
//    made at the same address.
//  - use: the owner keeps the use count of each object, and only the owner changes it. It counts
//    a use when it makes a handle (UseOwner::MakeHandle) and takes the use back when the handle
//    goes (its destructor, Reset or Release calls UseOwner::ReleaseUse exactly once). Nobody else
//    can make a handle or touch the count, so a use can neither be forgotten nor given back twice.
//
// A use may carry what its owner needs to give it back (Taken: how a table was opened, so that
// its close undoes exactly that), and the holder may choose how it gives the use back early
// (Given: a temporary table's buffers dropped rather than written). A handle given up by its
// destructor or Reset gives the use back with a default Given and swallows any error; Release
// gives it back with the holder's choice and lets the owner's error through (the use is given
// back all the same, and the handle is empty).
//
// Counted is the type the owner counts; a handle may show the object as a type derived from it
// (the local database of a session that counts TDataDirectory objects), and a handle of the
// derived view moves into a handle of the counted type.
//
// The owner must outlive the handles it makes (the engine outlives its files, a session its
// databases, a database its tables).
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace cairn {

// A use that carries nothing.
struct NoUseData {};

template <typename T, typename Counted, typename Taken, typename Given>
class UseHandle;

// The owner of use-counted Counted objects. Only the owner makes handles, and only a handle gives
// a use back: ReleaseUse is private, so no other code can change the count.
template <typename Counted, typename Taken = NoUseData, typename Given = NoUseData>
class UseOwner {
 protected:
  ~UseOwner() = default;
  // A handle of one use the owner has just counted, showing the object as T.
  template <typename T = Counted>
  UseHandle<T, Counted, Taken, Given> MakeHandle(std::shared_ptr<T> object, Taken taken = {}) {
    return UseHandle<T, Counted, Taken, Given>(*this, std::move(object), std::move(taken));
  }

 private:
  template <typename, typename, typename, typename>
  friend class UseHandle;
  // Takes one use of object back; called once per handle. It may raise; the use counts as given
  // back all the same.
  virtual void ReleaseUse(const std::shared_ptr<Counted>& object, const Taken& taken, const Given& given) = 0;
};

// One counted use of a shared object. Empty after a move, after Reset or Release, and when
// default-made.
template <typename T, typename Counted = T, typename Taken = NoUseData, typename Given = NoUseData>
class UseHandle {
 public:
  UseHandle() = default;
  ~UseHandle() { Reset(); }
  UseHandle(UseHandle&& other) noexcept
      : owner_(std::exchange(other.owner_, nullptr)), object_(std::move(other.object_)), taken_(other.taken_) {}
  // A handle of a derived view becomes a handle of this view; the use moves with it.
  template <typename D>
  requires(!std::is_same_v<D, T> && std::is_convertible_v<D*, T*>)
      UseHandle(UseHandle<D, Counted, Taken, Given>&& other)
  noexcept  // NOLINT(google-explicit-constructor)
      : owner_(std::exchange(other.owner_, nullptr)), object_(std::move(other.object_)), taken_(other.taken_) {}
  UseHandle& operator=(UseHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      owner_ = std::exchange(other.owner_, nullptr);
      object_ = std::move(other.object_);
      taken_ = other.taken_;
    }
    return *this;
  }
  UseHandle(const UseHandle&) = delete;
  UseHandle& operator=(const UseHandle&) = delete;

  // Gives the use back now; an error of the owner is swallowed.
  void Reset() noexcept {
    try {
      Release();
    } catch (...) {
    }
  }
  // Gives the use back now, as the holder chooses; an error of the owner is raised after the use
  // was given back. Nothing when empty.
  void Release(const Given& given = {}) {
    if (owner_ == nullptr) {
      object_.reset();
      return;
    }
    UseOwner<Counted, Taken, Given>* owner = std::exchange(owner_, nullptr);
    const std::shared_ptr<T> object = std::move(object_);
    owner->ReleaseUse(object, taken_, given);
  }

  explicit operator bool() const { return object_ != nullptr; }
  T* get() const { return object_.get(); }
  T& operator*() const { return *object_; }
  T* operator->() const { return object_.get(); }
  // How the use was taken.
  const Taken& TakenAs() const { return taken_; }

 private:
  friend class UseOwner<Counted, Taken, Given>;
  template <typename, typename, typename, typename>
  friend class UseHandle;
  UseHandle(UseOwner<Counted, Taken, Given>& owner, std::shared_ptr<T> object, Taken taken)
      : owner_(&owner), object_(std::move(object)), taken_(std::move(taken)) {}

  UseOwner<Counted, Taken, Given>* owner_ = nullptr;
  std::shared_ptr<T> object_;
  Taken taken_{};
};

}  // namespace cairn
