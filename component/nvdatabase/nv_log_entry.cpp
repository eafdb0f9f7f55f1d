#include "component/nvdatabase/nv_log_entry.h"

namespace nvdatabase {
namespace {

constexpr std::string_view kOperationHead =
    " insert into log (FormName, ControlName, SenderName, ObjectName, AppName, BuildNo, TickCount, Operation, "
    "SenderProp)  values (";
constexpr std::string_view kExceptionHead =
    " insert into log (FormName, ControlName, SenderName, ObjectName, AppName, BuildNo, TickCount, Operation, "
    "ExceptObject, Error, SenderProp)  values (";
constexpr std::string_view kTail = "); ";

// FormName to BuildNo, then the tick count, a comma and a blank.
std::string Head(std::string_view head, const LogEntry& e) {
  std::string s(head);
  s += SqlValue(e.form_name, true);
  s += SqlValue(e.control_name, true);
  s += SqlValue(e.sender_name, true);
  s += SqlValue(e.object_name, true);
  s += SqlValue(e.app_name, true);
  s += SqlValue(e.build_no, true);
  s += std::to_string(e.tick_count);
  s += ", ";
  return s;
}

std::string Names(const LogEntry& e) {
  return SqlValue(e.form_name, true) + SqlValue(e.control_name, true) + SqlValue(e.sender_name, true) +
         SqlValue(e.object_name, true);
}

}  // namespace

std::string SqlValue(std::string_view text, bool add_comma) {
  std::string inner;
  for (char c : text) {
    if (c == '\0') continue;
    if (c == '"') inner += '"';
    inner += c;
  }
  std::string value = inner.empty() ? std::string("NULL") : '"' + inner + '"';
  if (add_comma) value += ',';
  return value;
}

std::string OperationInsert(const LogEntry& entry) {
  return Head(kOperationHead, entry) + SqlValue(entry.operation, true) + SqlValue(entry.sender_prop, false) +
         std::string(kTail);
}

std::string ExceptionInsert(const LogEntry& entry) {
  return Head(kExceptionHead, entry) + SqlValue(entry.operation, true) + SqlValue(entry.except_object, true) +
         SqlValue(entry.error, true) + SqlValue(entry.sender_prop, false) + std::string(kTail);
}

std::string OperationEcho(const LogEntry& entry) {
  return Names(entry) + SqlValue(entry.operation, true) + SqlValue(entry.sender_prop, false);
}

std::string ExceptionEcho(const LogEntry& entry) {
  return Names(entry) + SqlValue(entry.operation, true) + SqlValue(entry.except_object, true) +
         SqlValue(entry.error, true) + SqlValue(entry.sender_prop, false);
}

}  // namespace nvdatabase
