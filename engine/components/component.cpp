// Components and their owners.
#include "engine/components/component.h"

#include <algorithm>

namespace cairn {

// Links a component and its owner both ways, so that whichever is destroyed first leaves the other
// no dangling pointer.
TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  for (TComponent* component : components_) component->owner_ = nullptr;
  if (owner_ != nullptr) std::erase(owner_->components_, this);
}

}  // namespace cairn
