#include "platform/component.h"

#include <algorithm>
#include <stdexcept>

#include "platform/text.h"

namespace platform {

Component::Component(std::string name) : name_(std::move(name)) {}

Component::~Component() {
  destroying_ = true;
  // Tell the interested first, while every owned component still exists.
  while (!free_notifies_.empty()) {
    Component* other = free_notifies_.back();
    free_notifies_.pop_back();
    other->Unlink(*this);
    other->Notification(*this, Operation::kRemove);
  }
  DestroyComponents();
}

void Component::InsertComponent(std::unique_ptr<Component> component) {
  if (!component) throw std::logic_error("InsertComponent: no component");
  if (component->owner_ != nullptr)
    throw std::logic_error("InsertComponent: '" + component->name_ + "' already has an owner");
  if (component.get() == this) throw std::logic_error("InsertComponent: a component cannot own itself");
  Component& inserted = *component;
  inserted.owner_ = this;
  if (loading_) inserted.BeginLoad();
  if (designing_) inserted.SetDesigning(true);
  components_.push_back(std::move(component));
  NotifyOwnerAndSiblings(inserted, Operation::kInsert);
}

std::unique_ptr<Component> Component::RemoveComponent(Component& component) {
  auto it = std::find_if(components_.begin(), components_.end(),
                         [&component](const auto& p) { return p.get() == &component; });
  if (it == components_.end())
    throw std::logic_error("RemoveComponent: '" + component.name_ + "' is not owned by '" + name_ + "'");
  std::unique_ptr<Component> removed = std::move(*it);
  components_.erase(it);
  removed->owner_ = nullptr;
  NotifyOwnerAndSiblings(*removed, Operation::kRemove);
  return removed;
}

void Component::Free() {
  if (owner_ == nullptr)
    throw std::logic_error("Free: '" + name_ + "' has no owner; its holder destroys it");
  owner_->RemoveComponent(*this).reset();
}

Component& Component::Components(std::size_t index) const {
  if (index >= components_.size()) throw std::out_of_range("Components: index out of range");
  return *components_[index];
}

Component* Component::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (const auto& c : components_)
    if (SameText(c->name_, name)) return c.get();
  return nullptr;
}

void Component::FreeNotification(Component& interested) {
  if (&interested == this) return;
  if (std::find(free_notifies_.begin(), free_notifies_.end(), &interested) == free_notifies_.end())
    free_notifies_.push_back(&interested);
  auto& back = interested.free_notifies_;
  if (std::find(back.begin(), back.end(), this) == back.end()) back.push_back(this);
}

void Component::RemoveFreeNotification(Component& interested) {
  Unlink(interested);
  interested.Unlink(*this);
}

void Component::Unlink(Component& other) noexcept {
  std::erase(free_notifies_, &other);
}

void Component::BeginLoad() {
  loading_ = true;
  for (const auto& c : components_) c->BeginLoad();
}

void Component::EndLoad() {
  if (loading_) {
    loading_ = false;
    Loaded();
  }
  for (std::size_t i = 0; i < components_.size(); ++i) components_[i]->EndLoad();
}

void Component::SetDesigning(bool designing) {
  designing_ = designing;
  for (const auto& c : components_) c->SetDesigning(designing);
}

void Component::Notification(Component&, Operation) {}

void Component::DestroyComponents() noexcept {
  while (!components_.empty()) {
    std::unique_ptr<Component> last = std::move(components_.back());
    components_.pop_back();
    last->owner_ = nullptr;
    last.reset();
  }
}

void Component::NotifyOwnerAndSiblings(Component& component, Operation operation) {
  Notification(component, operation);
  for (const auto& c : components_)
    if (c.get() != &component) c->Notification(component, operation);
}

}  // namespace platform
