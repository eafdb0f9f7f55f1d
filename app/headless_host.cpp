/*
 * Writes progress, messages and errors to one stream. ProcessMessages redraws a single line in
 * place with a carriage return, and each message first ends that line so its text does not land on
 * it.
 */
#include "app/headless_host.h"

#include <ostream>

namespace app {

HeadlessHost::HeadlessHost(std::ostream& err) : err_(err) {}

void HeadlessHost::ProcessMessages() {
  if (!describe_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_print_ < std::chrono::milliseconds(250)) return;
  std::string line = describe_();
  // An unchanged line is not reprinted and does not restart the 250 ms wait.
  if (line == last_line_) return;
  last_print_ = now;
  const std::size_t old_size = last_line_.size();
  last_line_ = line;
  // Pads with blanks to cover a longer earlier line. Example: "copying 10" then "done" adds 6
  // blanks.
  if (line.size() < old_size) line.append(old_size - line.size(), ' ');
  err_ << '\r' << line << std::flush;
}

void HeadlessHost::EndProgress() {
  if (last_line_.empty()) return;
  err_ << '\n' << std::flush;
  last_line_.clear();
}

void HeadlessHost::ShowMessage(const std::string& text) {
  EndProgress();
  messages_.push_back(text);
  err_ << text << std::endl;
}

void HeadlessHost::PrintLine(const std::string& line) {
  EndProgress();
  err_ << line << std::endl;
}

void HeadlessHost::ShowError(const std::string& text) {
  EndProgress();
  errors_.push_back(text);
  err_ << text << std::endl;
}

}  // namespace app
