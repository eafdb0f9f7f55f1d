// The container kinds a component can be owned by: a form and a frame (both
// visible or hidden on screen) and a data module (never on screen). They carry
// no window here: only what the component library asks of its owners, their
// kind and whether they are shown. Same thread rules as Component.
#pragma once

#include <string>
#include <utility>

#include "platform/component.h"

namespace platform {

// A component that appears on screen when visible.
class Control : public Component {
 public:
  using Component::Component;
  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }

 private:
  bool visible_ = false;
};

class Form : public Control {
 public:
  using Control::Control;
  ComponentKind Kind() const override { return ComponentKind::kForm; }
};

class Frame : public Control {
 public:
  using Control::Control;
  ComponentKind Kind() const override { return ComponentKind::kFrame; }
};

class DataModule : public Component {
 public:
  using Component::Component;
  ComponentKind Kind() const override { return ComponentKind::kDataModule; }
};

}  // namespace platform
