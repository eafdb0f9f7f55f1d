// The component base: a named object that may own other components and frees
// them with itself, as the component library's connections, datasets and
// forms expect.
// Ownership: an owner holds what it owns by unique_ptr (Create, InsertComponent)
// and destroys it in its destructor, last created first. A component without
// an owner belongs to whoever holds it (a unique_ptr, a member, the stack).
// An owned component is freed early with Free() (or handed back with
// RemoveComponent): it leaves its owner's list before it is destroyed, so the
// owner never holds a dangling entry.
// Notices: a component that keeps a pointer to another asks to be told when that
// one is destroyed (FreeNotification); the notice arrives through the virtual
// Notification before the other's memory is released. The owner and the owner's
// other components are also told when an owned component is inserted or removed
// (freed early or handed back; not while the owner itself is tearing down).
// Destruction order: interested components are told, then the owned components
// are destroyed (an owned component is out of its owner's list by the time its
// destructor runs). A derived class whose
// owned components refer to its own members calls DestroyComponents() first in
// its destructor.
// States: Loading (between BeginLoad and EndLoad: the component is being set up
// from stored properties; a derived class defers effects such as connecting to
// its Loaded()), Designing (edited in a designer, not run).
// Threads: components belong to one thread (the main thread, as the framework's
// components did); nothing here is guarded.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// What kind of container a component is; the delete-error hook asks its owner.
enum class ComponentKind { kPlain, kForm, kFrame, kDataModule };

class Component {
 public:
  enum class Operation { kInsert, kRemove };

  explicit Component(std::string name = {});
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  const std::string& Name() const { return name_; }
  // Virtual so that a component with name rules of its own (a dataset) keeps them.
  virtual void SetName(std::string name) { name_ = std::move(name); }

  virtual ComponentKind Kind() const { return ComponentKind::kPlain; }

  // The owner, or null for a component that lives on its own.
  Component* Owner() const { return owner_; }

  // Makes a T owned by this component and returns it; it lives until this
  // component is destroyed or it is freed.
  template <class T, class... Args>
  T& Create(Args&&... args) {
    auto made = std::make_unique<T>(std::forward<Args>(args)...);
    T& result = *made;
    InsertComponent(std::move(made));
    return result;
  }
  // Takes ownership of a component that has no owner (std::logic_error if it
  // has one or is null). When this component is loading or designing, so is
  // the newcomer.
  void InsertComponent(std::unique_ptr<Component> component);
  // Hands an owned component back to the caller (std::logic_error if this
  // component does not own it).
  std::unique_ptr<Component> RemoveComponent(Component& component);
  // Destroys this component now. An owned component leaves its owner first; a
  // component without an owner cannot free itself (std::logic_error): its
  // holder destroys it.
  void Free();

  std::size_t ComponentCount() const { return components_.size(); }
  // The owned component at `index` in creation order (std::out_of_range).
  Component& Components(std::size_t index) const;
  // The owned component of that name without regard to case, or null.
  Component* FindComponent(std::string_view name) const;

  // Asks for a Notification(*this, kRemove) to `interested` when this component
  // is destroyed. The link is mutual and undone by either one's destruction.
  void FreeNotification(Component& interested);
  void RemoveFreeNotification(Component& interested);

  bool Loading() const { return loading_; }
  // Marks this component and those it owns as loading.
  void BeginLoad();
  // Ends loading for this component, then for those it owns in creation order:
  // each leaves the state and then has its Loaded() called.
  void EndLoad();

  bool Designing() const { return designing_; }
  // Sets the state for this component and those it owns.
  void SetDesigning(bool designing);

  // True from the start of the destructor of Component on.
  bool Destroying() const { return destroying_; }

 protected:
  // Told of a component inserted into or removed from the owner, and of the
  // destruction of a component this one asked to hear about. A destroyed
  // component is told of from its Component destructor: its memory is still
  // there but its derived parts are gone, so use its address and Name() only.
  // It must not throw, nor free components.
  virtual void Notification(Component& component, Operation operation);
  // Called once loading has ended, with Loading() already false.
  virtual void Loaded() {}
  // Destroys every owned component, last created first.
  void DestroyComponents() noexcept;

 private:
  void NotifyOwnerAndSiblings(Component& component, Operation operation);
  void Unlink(Component& other) noexcept;

  std::string name_;
  Component* owner_ = nullptr;
  std::vector<std::unique_ptr<Component>> components_;
  std::vector<Component*> free_notifies_;
  bool loading_ = false;
  bool designing_ = false;
  bool destroying_ = false;
};

}  // namespace platform
