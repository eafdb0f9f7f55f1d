#include "platform/component.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/containers.h"

namespace platform {
namespace {

using Log = std::vector<std::string>;

// Writes its destruction and every notice it gets into a shared log.
class Recorder : public Component {
 public:
  Recorder(std::string name, Log& log) : Component(std::move(name)), log_(log) {}
  ~Recorder() override { log_.push_back("free " + Name()); }

 protected:
  void Notification(Component& component, Operation operation) override {
    log_.push_back(Name() + (operation == Operation::kInsert ? " +" : " -") + component.Name());
  }

 private:
  Log& log_;
};

// Connects only when not loading; a connect asked for while loading waits for Loaded.
class Connection : public Component {
 public:
  using Component::Component;
  bool Connected() const { return connected_; }
  void SetConnected(bool connected) {
    if (Loading())
      stream_connected_ = connected;
    else
      connected_ = connected;
  }
  bool loaded_while_loading = true;

 protected:
  void Loaded() override {
    loaded_while_loading = Loading();
    if (stream_connected_) connected_ = true;
  }

 private:
  bool connected_ = false;
  bool stream_connected_ = false;
};

TEST(Component, OwnerFreesWhatItOwnsLastCreatedFirst) {
  Log log;
  {
    Component owner("owner");
    owner.Create<Recorder>("a", log);
    auto& b = owner.Create<Recorder>("b", log);
    b.Create<Recorder>("b1", log);
    owner.Create<Recorder>("c", log);
    log.clear();
  }
  EXPECT_EQ(log, (Log{"free c", "free b", "free b1", "free a"}));
}

TEST(Component, ComponentFreedFirstLeavesItsOwnerConsistent) {
  Log log;
  {
    Component owner("owner");
    owner.Create<Recorder>("a", log);
    auto& b = owner.Create<Recorder>("b", log);
    b.Create<Recorder>("b1", log);
    owner.Create<Recorder>("c", log);
    log.clear();

    b.Free();
    EXPECT_EQ(log, (Log{"a -b", "c -b", "free b", "free b1"}));
    ASSERT_EQ(owner.ComponentCount(), 2u);
    EXPECT_EQ(owner.Components(0).Name(), "a");
    EXPECT_EQ(owner.Components(1).Name(), "c");
    EXPECT_EQ(owner.FindComponent("B"), nullptr);
    EXPECT_EQ(owner.FindComponent("C"), &owner.Components(1));
    log.clear();
  }
  EXPECT_EQ(log, (Log{"free c", "free a"}));
}

TEST(Component, SiblingsHearOfInsertAndRemove) {
  Log log;
  Component owner("owner");
  owner.Create<Recorder>("a", log);
  owner.Create<Recorder>("b", log);
  EXPECT_EQ(log, (Log{"a +b"}));

  std::unique_ptr<Component> b = owner.RemoveComponent(owner.Components(1));
  EXPECT_EQ(b->Owner(), nullptr);
  EXPECT_EQ(owner.ComponentCount(), 1u);
  EXPECT_EQ(log, (Log{"a +b", "a -b"}));
}

TEST(Component, InterestedComponentHearsOfDestructionOnce) {
  Log log;
  Component owner("owner");
  auto& listener = owner.Create<Recorder>("listener", log);
  auto watched = std::make_unique<Recorder>("watched", log);
  watched->FreeNotification(listener);
  watched->FreeNotification(listener);
  log.clear();

  watched.reset();
  EXPECT_EQ(log, (Log{"free watched", "listener -watched"}));
}

TEST(Component, InterestDiesWithTheInterestedComponent) {
  Log log;
  auto watched = std::make_unique<Recorder>("watched", log);
  {
    Recorder listener("listener", log);
    watched->FreeNotification(listener);
  }
  log.clear();
  // Under AddressSanitizer a notice sent to the freed listener fails here.
  watched.reset();
  EXPECT_EQ(log, (Log{"free watched"}));
}

TEST(Component, RemovedInterestIsNotNotified) {
  Log log;
  Recorder listener("listener", log);
  auto watched = std::make_unique<Recorder>("watched", log);
  watched->FreeNotification(listener);
  watched->RemoveFreeNotification(listener);
  log.clear();
  watched.reset();
  EXPECT_EQ(log, (Log{"free watched"}));
}

TEST(Component, OwnershipMisuseIsRefused) {
  Component alone("alone");
  EXPECT_THROW(alone.Free(), std::logic_error);

  Component owner("owner");
  Component other("other");
  auto& child = owner.Create<Component>("child");
  EXPECT_THROW(other.RemoveComponent(child), std::logic_error);
  EXPECT_THROW(owner.InsertComponent(nullptr), std::logic_error);
  auto adopted = std::make_unique<Component>("adopted");
  Component* raw = adopted.get();
  other.InsertComponent(std::move(adopted));
  EXPECT_EQ(raw->Owner(), &other);
  EXPECT_THROW(owner.Components(5), std::out_of_range);
}

TEST(Component, ConnectSetWhileLoadingWaitsForLoaded) {
  Form form("fMain");
  form.BeginLoad();
  auto& connection = form.Create<Connection>("db");
  EXPECT_TRUE(connection.Loading());
  connection.SetConnected(true);
  EXPECT_FALSE(connection.Connected());

  form.EndLoad();
  EXPECT_FALSE(form.Loading());
  EXPECT_FALSE(connection.Loading());
  EXPECT_FALSE(connection.loaded_while_loading);
  EXPECT_TRUE(connection.Connected());
}

TEST(Component, DesigningReachesOwnedComponents) {
  DataModule module("dm");
  auto& connection = module.Create<Connection>("db");
  module.SetDesigning(true);
  EXPECT_TRUE(connection.Designing());
  EXPECT_TRUE(module.Create<Component>("later").Designing());
  module.SetDesigning(false);
  EXPECT_FALSE(connection.Designing());
}

TEST(Component, OwnerKinds) {
  Form form("f");
  Frame& frame = form.Create<Frame>("fr");
  DataModule module("dm");
  Component plain;
  EXPECT_EQ(form.Kind(), ComponentKind::kForm);
  EXPECT_EQ(frame.Owner()->Kind(), ComponentKind::kForm);
  EXPECT_EQ(frame.Kind(), ComponentKind::kFrame);
  EXPECT_EQ(module.Kind(), ComponentKind::kDataModule);
  EXPECT_EQ(plain.Kind(), ComponentKind::kPlain);
  EXPECT_FALSE(form.Visible());
  form.SetVisible(true);
  EXPECT_TRUE(form.Visible());
}

}  // namespace
}  // namespace platform
