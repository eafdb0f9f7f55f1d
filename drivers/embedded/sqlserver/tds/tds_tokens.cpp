#include "drivers/embedded/sqlserver/tds/tds_tokens.h"

#include "drivers/embedded/sqlserver/sqlserver_session.h"
#include "drivers/embedded/sqlserver/tds/tds_protocol.h"
#include "drivers/embedded/sqlserver/tds/tds_types.h"

namespace embedded::sqlserver::tds {
namespace {

// SQL Server's class of the errors the embedded instance raises: most are 16
// (the user can correct them); a failed login is 14, a database that cannot
// be opened 11, a lock timeout and a deadlock 16 and 13.
std::uint8_t SeverityOf(const dac::Diagnostic& d) {
  if (d.sqlstate.rfind("01", 0) == 0) return 0;  // a warning: "The statement has been terminated." and the like
  switch (d.native_error) {
    case 18456: return 14;
    case 4060:
    case 4064: return 11;
    case 1205: return 13;
    default: return 16;
  }
}

// Nullable, identity, and "updateable unknown" as a server marks a query's columns.
std::uint16_t ColumnFlags(const dac::Column& c) {
  std::uint16_t flags = 0;
  if (c.nullable) flags |= 0x0001;
  if (c.identity) flags |= 0x0010;
  flags |= 0x0008;
  return flags;
}

}  // namespace

std::vector<ServerMessage> MessagesOf(const dac::DriverError& e) {
  std::vector<ServerMessage> out;
  for (const auto& d : e.Records()) {
    ServerMessage m;
    m.number = d.native_error;
    m.severity = SeverityOf(d);
    m.state = d.native_error == 3621 ? 0 : 1;
    m.text = d.message;
    out.push_back(std::move(m));
  }
  return out;
}

ServerMessage EndpointError(int number, const std::string& text) {
  ServerMessage m;
  m.number = number;
  m.text = text;
  return m;
}

void WriteMessage(TdsWriter& w, const ServerMessage& m) {
  w.Byte(m.severity > 10 ? kErrorToken : kInfoToken);
  const std::size_t at = w.Size();
  w.U16(0);
  w.I32(m.number);
  w.Byte(m.state);
  w.Byte(m.severity);
  w.UsVarchar(m.text);
  w.BVarchar(kServerName);
  w.BVarchar(m.procedure);
  w.I32(m.line);
  w.PatchU16(at, static_cast<std::uint16_t>(w.Size() - at - 2));
}

void WriteDone(TdsWriter& w, std::uint8_t token, std::uint16_t status, std::uint16_t command, std::uint64_t rows) {
  w.Byte(token);
  w.U16(status);
  w.U16(command);
  w.U64(rows);
}

void WriteEnvChange(TdsWriter& w, std::uint8_t type, const std::string& new_value, const std::string& old_value) {
  w.Byte(kEnvChangeToken);
  const std::size_t at = w.Size();
  w.U16(0);
  w.Byte(type);
  w.BVarchar(new_value);
  w.BVarchar(old_value);
  w.PatchU16(at, static_cast<std::uint16_t>(w.Size() - at - 2));
}

void WriteEnvChangeBytes(TdsWriter& w, std::uint8_t type, const std::string& new_value, const std::string& old_value) {
  w.Byte(kEnvChangeToken);
  const std::size_t at = w.Size();
  w.U16(0);
  w.Byte(type);
  w.Byte(static_cast<std::uint8_t>(new_value.size()));
  w.Bytes(new_value);
  w.Byte(static_cast<std::uint8_t>(old_value.size()));
  w.Bytes(old_value);
  w.PatchU16(at, static_cast<std::uint16_t>(w.Size() - at - 2));
}

void WriteLoginAck(TdsWriter& w) {
  w.Byte(kLoginAckToken);
  const std::size_t at = w.Size();
  w.U16(0);
  w.Byte(1);  // the T-SQL interface
  w.U32BigEndian(kTds74);
  w.BVarchar("Microsoft SQL Server");
  // The version of kProductVersion: 15.0.2000.
  w.Byte(15);
  w.Byte(0);
  w.U16BigEndian(2000);
  w.PatchU16(at, static_cast<std::uint16_t>(w.Size() - at - 2));
}

void WriteColMetadata(TdsWriter& w, const std::vector<dac::Column>& columns, const std::vector<SqlType>& types,
                      const Collation& collation) {
  w.Byte(kColMetadataToken);
  w.U16(static_cast<std::uint16_t>(columns.size()));
  for (std::size_t i = 0; i < columns.size(); ++i) {
    w.U32(0);  // user type
    w.U16(ColumnFlags(columns[i]));
    WriteTypeInfo(w, types[i], collation, true);
    w.BVarchar(columns[i].name);
  }
}

void WriteRow(TdsWriter& w, const dac::Row& row, const std::vector<SqlType>& types, const Collation& collation) {
  bool any_null = false;
  for (const auto& v : row) any_null = any_null || v.IsNull();
  if (!any_null) {
    w.Byte(kRowToken);
    for (std::size_t i = 0; i < row.size(); ++i) WriteValue(w, types[i], row[i], collation);
    return;
  }
  // NBCROW: a bitmap of the NULLs, then the other values.
  w.Byte(kNbcRowToken);
  std::string bitmap((row.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row[i].IsNull()) bitmap[i / 8] = static_cast<char>(bitmap[i / 8] | (1 << (i % 8)));
  }
  w.Bytes(bitmap);
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (!row[i].IsNull()) WriteValue(w, types[i], row[i], collation);
  }
}

void WriteReturnStatus(TdsWriter& w, std::int32_t status) {
  w.Byte(kReturnStatusToken);
  w.I32(status);
}

void WriteReturnValue(TdsWriter& w, std::uint16_t ordinal, const std::string& name, const SqlType& type,
                      const dac::Value& value, const Collation& collation) {
  w.Byte(kReturnValueToken);
  w.U16(ordinal);
  w.BVarchar(name);
  w.Byte(0x01);  // an output parameter
  w.U32(0);      // user type
  w.U16(0x0001); // nullable
  WriteTypeInfo(w, type, collation, false);
  WriteValue(w, type, value, collation);
}

}  // namespace embedded::sqlserver::tds
