// The diagnostic log's entries as text: SqlValue, the INSERT statement of an
// operation entry and of an exception entry, and the lines echoed to the
// debugger output. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nvdatabase {

// The columns of one row of the table Log that an entry fills. Operation
// entries leave except_object and error out of their statement.
struct LogEntry {
  std::string form_name;
  std::string control_name;
  std::string sender_name;
  std::string object_name;
  std::string app_name;
  std::string build_no;
  std::uint32_t tick_count = 0;
  std::string operation;
  std::string except_object;
  std::string error;
  std::string sender_prop;
};

// `text` as an SQL value: characters with code 0 removed; NULL when nothing is
// left; else enclosed in double quotes with every double quote inside
// doubled. With `add_comma` a "," follows directly. (SQLite reads a
// double-quoted token that names no column as a text.)
std::string SqlValue(std::string_view text, bool add_comma);

// " insert into log (FormName, ..., SenderProp)  values (...); " with the
// values of an operation entry, and of an exception entry.
std::string OperationInsert(const LogEntry& entry);
std::string ExceptionInsert(const LogEntry& entry);

// The line sent to the debugger output for each kind of entry: the values of
// its names, operation (and exception) and text, as in the statement.
std::string OperationEcho(const LogEntry& entry);
std::string ExceptionEcho(const LogEntry& entry);

}  // namespace nvdatabase
