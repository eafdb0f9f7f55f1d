// Whole runs whose Oracle side is the PostgreSQL source of pg-cluster, read
// through PostgreSQL's ODBC driver: how a run's window is pointed at it, and
// the source's rows for comparing with what the target received.
#pragma once

#include <string>
#include <vector>

#include "connections/database_password.h"
#include "drivers/odbc/odbc_connection.h"
#include "schema/sql_names.h"
#include "tests/drivers/odbc/pg_source.h"
#include "tests/support/embedded_run.h"

namespace odbc::testing {

inline constexpr const char* kTypedOwnerPassword = "nortiva";

// The ERP keeps its schema owner's password in the scrambled form a run
// derives from what the operator types; the fixture's owner gets it here.
inline void StoreScrambledOwnerPassword() {
  auto c = odbc::ConnectOdbc(PgSource());
  c->Execute("alter role \"NORTIVA\" password '" +
             schema::EscapeQuoted(connections::DeriveDatabasePassword(kTypedOwnerPassword, true)) + "'");
}

// The source's owner as a run logs in.
inline dac::ConnectParams OwnerSource() {
  dac::ConnectParams p = PgSource();
  p.password = connections::DeriveDatabasePassword(kTypedOwnerPassword, true);
  return p;
}

// Points the run's Oracle side at the PostgreSQL source through ODBC.
inline void UsePgSource(testing_support::EmbeddedRun& r) {
  const std::string server = RequiredEnv("MIGRATOR_PG_SERVER");  // host:port:SID
  const auto first = server.find(':');
  const auto second = server.find(':', first + 1);
  r.form.eORAHost.text = server.substr(0, first);
  r.form.eORAPort.text = server.substr(first + 1, second - first - 1);
  r.form.eORASID.text = server.substr(second + 1);
  r.form.rgORAConnectionType.item_index = 0;
  r.form.eORAUsername.text = RequiredEnv("MIGRATOR_PG_USER");
  r.form.eORAPassword.text = kTypedOwnerPassword;
  r.form.eORADatabaseName.text = RequiredEnv("MIGRATOR_PG_SCHEMA");
  r.form.eSQLDatabase.text = "Nortiva55";
  r.form.Drivers.Oracle = "odbc";
  r.form.Drivers.OracleOdbcDriver = RequiredEnv("MIGRATOR_PG_ODBC_DRIVER");
}

// Every row of a query on `c`, each value in its text form.
inline std::vector<std::vector<std::string>> TextRows(dac::Connection& c, const std::string& sql) {
  std::vector<std::vector<std::string>> out;
  for (const auto& r : AllRows(c, sql)) {
    std::vector<std::string> texts;
    for (const auto& v : r) texts.push_back(v.IsNull() ? "NULL" : v.ToText());
    out.push_back(std::move(texts));
  }
  return out;
}

// Every row of a source query, each value in its text form.
inline std::vector<std::vector<std::string>> SourceRows(const std::string& sql) {
  auto c = odbc::ConnectOdbc(OwnerSource());
  return TextRows(*c, sql);
}

}  // namespace odbc::testing
