// The tests' client of the TDS endpoint: an embedded SQL Server instance in a
// folder of its own behind a TdsServer on a free port, and a thin RAII layer
// over unixODBC that talks to it through Debian's FreeTDS driver, as the
// migration's ODBC path does. Values are read as wide text (UTF-16), so what
// the test compares is exactly what the driver decoded from the wire.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/embedded/sqlserver/sqlserver_instance.h"
#include "drivers/embedded/sqlserver/tds/tds_server.h"
#include "tests/support/temp_dir.h"

namespace embedded::sqlserver::tds::testing {

inline constexpr const char* kSaPassword = "Sa-Secret-1";

// One diagnostic record as the driver reports it.
struct OdbcRecord {
  std::string sqlstate;
  int native_error = 0;
  std::string message;
};

// A call that returned SQL_ERROR, with every record of the handle.
class OdbcFailure : public std::runtime_error {
 public:
  OdbcFailure(const std::string& call, std::vector<OdbcRecord> records);
  const std::vector<OdbcRecord>& Records() const { return records_; }

 private:
  std::vector<OdbcRecord> records_;
};

using Cell = std::optional<std::string>;  // NULL is nullopt
using Rows = std::vector<std::vector<Cell>>;

// A parameter bound as text of a given SQL type, as an application binds a
// value for the driver to convert; bytes for the binary types.
struct Param {
  SQLSMALLINT sql_type = SQL_WVARCHAR;
  Cell text;
  SQLULEN column_size = 0;  // 0: the text's length
  SQLSMALLINT digits = 0;
  bool binary = false;
};

class OdbcConnection {
 public:
  // Throws OdbcFailure when the driver refuses the connection string.
  explicit OdbcConnection(const std::string& connection_string);
  ~OdbcConnection();
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  // Runs `sql` (SQLExecDirect, or SQLPrepare + SQLExecute when `params` are
  // given) and returns the rows of its first result. Throws OdbcFailure.
  Rows Query(const std::string& sql, const std::vector<Param>& params = {});
  // Runs a statement; returns its row count. Throws OdbcFailure.
  SQLLEN Execute(const std::string& sql, const std::vector<Param>& params = {});
  // Executes `sql` once for each row of `rows` with one SQLExecute over a
  // parameter array; returns each row's status (SQL_PARAM_SUCCESS, ...).
  // Does not throw for rows the server refused.
  std::vector<SQLUSMALLINT> ExecuteArray(const std::string& sql, const std::vector<std::vector<Param>>& rows);

  // Starts `sql`, fetches `fetch` rows, then cancels the statement; returns the
  // rows fetched.
  std::size_t FetchThenCancel(const std::string& sql, std::size_t fetch);

  void SetAutocommit(bool on);
  void EndTransaction(bool commit);

  SQLHDBC Handle() const { return dbc_; }

 private:
  SQLHSTMT NewStatement();
  void BindAll(SQLHSTMT stmt, const std::vector<Param>& params, std::vector<std::u16string>& text_buffers,
               std::vector<std::string>& byte_buffers, std::vector<SQLLEN>& indicators);
  Rows FetchAll(SQLHSTMT stmt);
  // SQLExecDirect, or SQLPrepare + SQLExecute with `params` bound; the bound
  // buffers are read only while SQLExecute runs.
  void Run(SQLHSTMT stmt, const std::string& sql, const std::vector<Param>& params);

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};

// An instance with the database Erp, served on a free port for one test.
class TdsEndpointTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path Dir() const { return dir_ / "instance"; }
  std::uint16_t Port() const { return server_->Port(); }
  std::string ConnectionString(const std::string& user = "sa", const std::string& password = kSaPassword,
                               const std::string& database = "Erp") const;
  std::unique_ptr<OdbcConnection> Connect(const std::string& database = "Erp") {
    return std::make_unique<OdbcConnection>(ConnectionString("sa", kSaPassword, database));
  }
  // What the endpoint logged so far, one line each.
  std::vector<std::string> LogLines();

 private:
  testing_support::TempDir dir_;
  std::unique_ptr<TdsServer> server_;
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

// The records of the OdbcFailure that `call` throws; fails the test when it throws none.
template <typename Call>
std::vector<OdbcRecord> FailureRecords(Call&& call) {
  try {
    call();
  } catch (const OdbcFailure& e) {
    return e.Records();
  }
  ADD_FAILURE() << "the call succeeded";
  return {};
}

}  // namespace embedded::sqlserver::tds::testing
