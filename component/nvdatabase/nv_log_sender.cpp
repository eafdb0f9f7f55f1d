#include "component/nvdatabase/nv_log_sender.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace nvdatabase {

std::string DatasetLogDetails(std::string_view updating_table, std::string_view sql) {
  return "TableName --> " + std::string(updating_table) + "\r\nSQL --> " + std::string(sql);
}

std::string ScriptLogDetails(std::string_view sql) { return "SQL --> " + std::string(sql); }

std::string StoredProcLogDetails(std::string_view stored_proc_name) {
  return "SP name --> " + std::string(stored_proc_name);
}

std::string LogSender::ClassName() const {
  if (type_ == nullptr) throw std::runtime_error("no sender");
  return ClassNameOf(*type_);
}

std::string ClassNameOf(const std::type_info& type) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  if (status != 0 || demangled == nullptr) throw std::runtime_error("unreadable class name");
  const std::string_view full(demangled.get());
  // Namespaces and enclosing classes go; a template's arguments stay whole.
  const std::string_view plain = full.substr(0, full.find('<'));
  const std::size_t colons = plain.rfind("::");
  return std::string(colons == std::string_view::npos ? full : full.substr(colons + 2));
}

const TApplication& Application() {
  static const TApplication application;
  return application;
}

}  // namespace nvdatabase
