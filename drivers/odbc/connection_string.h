// Connection strings for the ODBC drivers a run may name in its settings:
// SQL Server through FreeTDS or Microsoft's driver, Oracle through Oracle's
// Instant Client driver, and PostgreSQL through its own driver (the server the
// tests dress as an Oracle source).
// Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dac/driver.h"

namespace odbc {

// The kind of ODBC driver a connection goes through: it decides the
// connection string and the session set-up after the login.
enum class DriverFamily { kSqlServer, kOracle, kPostgreSql };

inline constexpr char kDefaultSqlServerDriver[] = "FreeTDS";
inline constexpr char kDefaultOracleDriver[] = "Oracle 21 ODBC driver";

// Rows the PostgreSQL driver takes from its server-side cursor per round trip:
// the fetch size of the table copy's source.
inline constexpr int kPostgreSqlFetchRows = 4000;
// Rows of a parameter array the PostgreSQL driver sends per round trip (its
// own default is 100): the table copy's batch.
inline constexpr int kPostgreSqlBatchRows = 2000;

// The ODBC driver a connection uses: p.odbc_driver, or the default of p.kind.
std::string DriverName(const dac::ConnectParams& p);

// A driver whose name says PostgreSQL is that, whatever p.kind says; any
// other driver serves the server p.kind names.
DriverFamily FamilyOf(const dac::ConnectParams& p);

// An Oracle server string split up: "host:port:SID" (direct) names a SID,
// "host:port/name" (client) a service; blanks around each part are removed.
struct OracleAddress {
  std::string host;
  std::string port;
  std::string name;
  bool service = false;
};
// Nothing for any other form (a TNS alias, for one).
std::optional<OracleAddress> ParseOracleServer(std::string_view server);

// How a driver reads a value in braces. Every driver reads a value without
// braces up to the next ";", and one in braces up to a "}" before ";".
// Microsoft's rule (ODBC's own) has a "}" inside the braces doubled; FreeTDS
// before 1.4 keeps "}}" as two characters, FreeTDS 1.4 on undoubles it.
enum class BraceRule { kDoubledBrace, kFreeTds };

// The driver a connection goes through reads braces by FreeTDS's rule when
// its name says FreeTDS (the default SQL Server driver is).
BraceRule BraceRuleOf(const dac::ConnectParams& p);

// One "key=value;" pair. The value goes in braces only when it needs them: it
// holds ";", starts with "{" or has blanks at either end, so that no password
// can end the pair early or add a key of its own. A value in braces that
// holds "}" cannot reach FreeTDS intact under both of its rules: it throws
// dac::DriverError (08001), which names the key but never the value.
std::string ConnectionAttribute(std::string_view key, std::string_view value,
                                BraceRule rule = BraceRule::kDoubledBrace);

// The whole string for SQLDriverConnect, password included: never log it.
// The server name goes without blanks around it (FreeTDS looks a blank up as
// part of the host name); the settings' own options (p.odbc_options) come
// last, as they stand. Throws dac::DriverError as ConnectionAttribute does.
std::string ConnectionString(const dac::ConnectParams& p);

}  // namespace odbc
