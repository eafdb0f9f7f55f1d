#include "drivers/embedded/sqlserver/sqlserver_script.h"

#include <iterator>

#include "dac/script_batches.h"
#include "platform/text.h"

namespace embedded::sqlserver {

SqlServerScriptError::SqlServerScriptError(const std::string& source, std::size_t line,
                                           const dac::DriverError& cause)
    : std::runtime_error(source + ":" + std::to_string(line) + ": " + cause.ServerMessage()),
      line_(line),
      cause_(cause) {}

std::size_t RunSqlServerScript(dac::Connection& connection, std::istream& script, const std::string& source) {
  const std::string text{std::istreambuf_iterator<char>(script), std::istreambuf_iterator<char>()};
  const auto batches = dac::SplitScriptBatchesWithLines(platform::SplitLines(text));
  for (const auto& batch : batches) {
    try {
      connection.Execute(batch.text);
    } catch (const dac::DriverError& e) {
      throw SqlServerScriptError(source, batch.first_line, e);
    }
  }
  return batches.size();
}

}  // namespace embedded::sqlserver
