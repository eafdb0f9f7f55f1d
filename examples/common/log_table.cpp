#include "examples/common/log_table.h"

#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>

#include "examples/common/example_output.h"

namespace examples {

int PrintLogTable(const std::string& file, const std::function<void(const std::string&)>& print) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    print("cannot open the log " + file);
    sqlite3_close(db);
    return -1;
  }
  const auto count = [db] {
    sqlite3_stmt* stmt = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(db, "select count(*) from Log", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      n = sqlite3_column_int(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return n;
  };
  int last = -1;
  auto steady_since = std::chrono::steady_clock::now();
  const auto give_up = steady_since + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < give_up) {
    const int n = count();
    if (n != last) {
      last = n;
      steady_since = std::chrono::steady_clock::now();
    } else if (n > 0 && std::chrono::steady_clock::now() - steady_since > std::chrono::milliseconds(1500)) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  print("-- table Log (" + std::to_string(last) + " rows)");
  sqlite3_stmt* stmt = nullptr;
  const char* sql =
      "select AnNo, FormName, Sendername, ObjectName, Operation, ExceptObject, Error, SenderProp from Log order by "
      "AnNo";
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string line;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* v = sqlite3_column_text(stmt, i);
        if (i > 0) line += " | ";
        line += v != nullptr ? OneLine(reinterpret_cast<const char*>(v)) : std::string("NULL");
      }
      print(line);
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return last;
}

}  // namespace examples
