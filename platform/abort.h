// The silent abort: an exception that ends the current operation without an
// error message. The application's error display never shows it.
// When an error handler chose the abort over an error, the abort carries that
// error's message as its reason, so that code which ends more than the one
// operation can still say why.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace platform {

class EAbort : public std::exception {
 public:
  EAbort() = default;
  explicit EAbort(std::string reason) : reason_(std::move(reason)) {}

  const char* what() const noexcept override { return "Operation aborted"; }
  // The message of the error the abort stands for; empty for a plain abort.
  const std::string& Reason() const noexcept { return reason_; }

 private:
  std::string reason_;
};

}  // namespace platform
