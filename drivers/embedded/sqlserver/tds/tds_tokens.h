// The tokens of a TDS response that the endpoint writes: LOGINACK, ENVCHANGE,
// ERROR and INFO, COLMETADATA, ROW and NBCROW, RETURNSTATUS, RETURNVALUE, and
// the DONE family.
//
// Pure functions over a TdsWriter; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dac/driver.h"
#include "drivers/embedded/sqlserver/sqlserver_code_pages.h"
#include "drivers/embedded/sqlserver/sqlserver_types.h"
#include "drivers/embedded/sqlserver/tds/tds_buffer.h"

namespace embedded::sqlserver::tds {

// The name the endpoint gives itself in messages and LOGINACK.
inline constexpr const char* kServerName = "EMBEDDED";

struct ServerMessage {
  int number = 0;
  std::uint8_t state = 1;
  std::uint8_t severity = 16;  // SQL Server's class: 10 and below is information
  std::string text;
  std::string procedure;
  int line = 1;
};

// The messages of a server error, each with the class SQL Server gives its number.
std::vector<ServerMessage> MessagesOf(const dac::DriverError& e);
// An error of the endpoint itself (a request it does not take), class 16.
ServerMessage EndpointError(int number, const std::string& text);

// ERROR for a severity above 10, INFO otherwise.
void WriteMessage(TdsWriter& w, const ServerMessage& m);
void WriteDone(TdsWriter& w, std::uint8_t token, std::uint16_t status, std::uint16_t command, std::uint64_t rows);
void WriteEnvChange(TdsWriter& w, std::uint8_t type, const std::string& new_value, const std::string& old_value);
void WriteEnvChangeBytes(TdsWriter& w, std::uint8_t type, const std::string& new_value, const std::string& old_value);
void WriteLoginAck(TdsWriter& w);
void WriteColMetadata(TdsWriter& w, const std::vector<dac::Column>& columns, const std::vector<SqlType>& types,
                      const Collation& collation);
void WriteRow(TdsWriter& w, const dac::Row& row, const std::vector<SqlType>& types, const Collation& collation);
void WriteReturnStatus(TdsWriter& w, std::int32_t status);
void WriteReturnValue(TdsWriter& w, std::uint16_t ordinal, const std::string& name, const SqlType& type,
                      const dac::Value& value, const Collation& collation);

// The command numbers a DONE carries (SQL Server's own; clients show them at most).
inline constexpr std::uint16_t kCommandSelect = 0xC1;
inline constexpr std::uint16_t kCommandInsert = 0xC3;
inline constexpr std::uint16_t kCommandExecute = 0xE0;
inline constexpr std::uint16_t kCommandOther = 0x00;

}  // namespace embedded::sqlserver::tds
