#include "dac/driver.h"

#include <map>
#include <mutex>

#include "platform/text.h"

namespace dac {
namespace {

std::string JoinMessages(const std::vector<Diagnostic>& records) {
  std::string out;
  for (const auto& r : records) {
    if (!out.empty()) out += "\n";
    out += r.message;
  }
  return out;
}

// The server's text, then the call and the SQL where known.
std::string WithContextLine(std::string message, const std::string& sql, const std::string& call) {
  if (call.empty() && sql.empty()) return message;
  message += "\n";
  if (!call.empty()) message += call;
  if (!call.empty() && !sql.empty()) message += ": ";
  if (call.empty()) message += "SQL: ";
  return message + sql;
}

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Driver>> drivers;  // by case-folded name
};

Registry& TheRegistry() {
  static Registry r;
  return r;
}

}  // namespace

const char* FieldTypeName(FieldType t) {
  static const char* const kNames[] = {
      "ftUnknown",  "ftString", "ftWideString", "ftFixedChar", "ftMemo",     "ftWideMemo",  "ftSmallint", "ftInteger",
      "ftWord",     "ftLargeint", "ftAutoInc",  "ftBoolean",   "ftFloat",    "ftCurrency",  "ftBCD",      "ftFMTBcd",
      "ftDate",     "ftTime",   "ftDateTime",   "ftTimeStamp", "ftBlob",     "ftBytes",     "ftVarBytes", "ftGuid",
  };
  return kNames[static_cast<int>(t)];
}

DriverError::DriverError(std::vector<Diagnostic> records, std::string sql, std::string call)
    : std::runtime_error(WithContextLine(JoinMessages(records), sql, call)),
      records_(records.empty() ? std::vector<Diagnostic>{{"HY000", 0, ""}} : std::move(records)),
      server_message_(JoinMessages(records_)),
      sql_(std::move(sql)),
      call_(std::move(call)) {}

DriverError::DriverError(const std::string& message, std::string sqlstate, int native_error)
    : DriverError(std::vector<Diagnostic>{{std::move(sqlstate), native_error, message}}) {}

DriverError DriverError::WithContext(const std::string& sql, const std::string& call) const {
  return DriverError(records_, sql_.empty() ? sql : sql_, call_.empty() ? call : call_);
}

std::string MessageWithoutContext(const std::exception& error) {
  if (const auto* d = dynamic_cast<const DriverError*>(&error)) return d->ServerMessage();
  return error.what();
}

bool Cursor::FetchWithin(std::vector<Row>& rows, std::size_t max_rows, std::size_t max_bytes) {
  std::size_t bytes = 0;
  for (std::size_t n = 0; n < max_rows; ++n) {
    const std::size_t before = rows.size();
    const bool more = Fetch(rows, 1);
    for (std::size_t r = before; r < rows.size(); ++r) bytes += HeldBytes(rows[r]);
    if (!more) return false;
    if (bytes >= max_bytes) break;
  }
  return true;
}

void RegisterDriver(std::shared_ptr<Driver> driver) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.drivers[platform::CaseFold(driver->Name())] = std::move(driver);
}

std::shared_ptr<Driver> FindDriver(const std::string& name) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  const auto it = r.drivers.find(platform::CaseFold(name));
  if (it == r.drivers.end()) throw UsageError("Unknown database driver \"" + name + "\"");
  return it->second;
}

std::vector<std::string> DriverNames() {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> names;
  for (const auto& [key, d] : r.drivers) names.push_back(d->Name());
  return names;
}

}  // namespace dac
