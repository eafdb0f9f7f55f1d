// What the diagnostic log learns about the object that makes an entry (its
// sender): the class name, and for a component its name and its owner's name.
// An exception entry also carries the sender's details when the sender
// implements LogDetailSource; the library's dataset, script and stored
// procedure do, so the log reads their details without knowing their types.
//
// A LogSender is a view: it holds pointers only and must not outlive the
// sender. Threads: a sender is read on the thread that makes the entry.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "platform/component.h"

namespace nvdatabase {

// Implemented by components whose exception entries carry more than names:
// the text that goes into the entry's details (column SenderProp). It may
// throw; the entry is then written without it.
class LogDetailSource {
 public:
  virtual std::string LogDetails() const = 0;

 protected:
  virtual ~LogDetailSource() = default;
};

// The details of each kind of sender, so that they read alike everywhere:
// "TableName --> " table CR LF "SQL --> " sql for a dataset, "SQL --> " sql
// for a script, "SP name --> " name for a stored procedure.
std::string DatasetLogDetails(std::string_view updating_table, std::string_view sql);
std::string ScriptLogDetails(std::string_view sql);
std::string StoredProcLogDetails(std::string_view stored_proc_name);

class LogSender {
 public:
  // No sender.
  LogSender() = default;
  LogSender(std::nullptr_t) {}
  // Any object of a polymorphic class, or none when `object` is null.
  template <class T>
    requires std::is_polymorphic_v<T>
  LogSender(const T* object)
      : type_(object != nullptr ? &typeid(*object) : nullptr),
        component_(dynamic_cast<const platform::Component*>(object)),
        details_(dynamic_cast<const LogDetailSource*>(object)) {}
  template <class T>
    requires std::is_polymorphic_v<T>
  LogSender(const T& object) : LogSender(&object) {}

  bool Given() const { return type_ != nullptr; }
  // The sender's class name without its namespaces ("TnvDataset"); throws
  // std::runtime_error when the name cannot be read.
  std::string ClassName() const;
  // The sender as a component, or null when it is none.
  const platform::Component* AsComponent() const { return component_; }
  // The sender's details, or null when it has none to give.
  const LogDetailSource* Details() const { return details_; }

 private:
  const std::type_info* type_ = nullptr;
  const platform::Component* component_ = nullptr;
  const LogDetailSource* details_ = nullptr;
};

// The name of a class as its declaration spells it, without namespaces;
// throws std::runtime_error when the type's name cannot be read.
std::string ClassNameOf(const std::type_info& type);

// Stands for the application where an exception entry names no sender. It has
// no name and no owner.
class TApplication final : public platform::Component {};

// The one application object.
const TApplication& Application();

}  // namespace nvdatabase
