// Components: named objects grouped under an owner (a window or a data module).
//
// The owner is a grouping, not a memory owner: it lists the components made with it, so that a
// session can find the other components of its window (automatic session names, a database's
// default session), and each component leaves the list when it goes. Who frees a component is
// ordinary C++ ownership (a member, a std::unique_ptr); an owner that goes first leaves its
// components without an owner.
#pragma once

#include <string>
#include <vector>

namespace cairn {

class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name) { name_ = name; }

  // The components made with this one as their owner, in the order they were made.
  const std::vector<TComponent*>& Components() const { return components_; }

 private:
  TComponent* owner_;
  std::string name_;
  std::vector<TComponent*> components_;
};

// The first component of type T among the owner's, other than `self`, that satisfies `test`.
template <class T, class Test>
T* FindSibling(const TComponent* owner, const TComponent* self, const Test& test) {
  if (owner == nullptr) return nullptr;
  for (TComponent* component : owner->Components()) {
    if (component == self) continue;
    if (T* typed = dynamic_cast<T*>(component); typed != nullptr && test(*typed)) return typed;
  }
  return nullptr;
}

}  // namespace cairn
