#include "tests/drivers/embedded/sqlserver/tds/tds_test_client.h"

#include "platform/text.h"

namespace embedded::sqlserver::tds::testing {
namespace {

std::u16string ToWide(const std::string& utf8) {
  const std::string bytes = platform::Utf8ToUtf16(utf8, false);
  std::u16string out(bytes.size() / 2, u'\0');
  for (std::size_t k = 0; k < out.size(); ++k) {
    out[k] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                   static_cast<unsigned char>(bytes[2 * k + 1]) << 8);
  }
  return out;
}

std::string FromWide(const SQLWCHAR* text, std::size_t units) {
  std::string bytes;
  for (std::size_t k = 0; k < units; ++k) {
    bytes += static_cast<char>(text[k] & 0xFF);
    bytes += static_cast<char>(text[k] >> 8);
  }
  return platform::Utf16ToUtf8(bytes, false).value_or("<not UTF-16>");
}

std::vector<OdbcRecord> Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::vector<OdbcRecord> out;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[2048] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRecW(type, handle, i, state, &native, message, 2048, &length);
    if (!SQL_SUCCEEDED(rc)) break;
    // The driver names itself and the server before the server's own text.
    std::string text = FromWide(message, static_cast<std::size_t>(length));
    for (const char* prefix : {"[FreeTDS]", "[SQL Server]"}) {
      if (text.rfind(prefix, 0) == 0) text.erase(0, std::string(prefix).size());
    }
    out.push_back({FromWide(state, 5), static_cast<int>(native), text});
  }
  return out;
}

void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const std::string& call) {
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA) return;
  throw OdbcFailure(call, Diagnostics(type, handle));
}

std::string Describe(const std::string& call, const std::vector<OdbcRecord>& records) {
  std::string out = call + " failed";
  for (const auto& r : records) out += "\n  [" + r.sqlstate + "] (" + std::to_string(r.native_error) + ") " + r.message;
  return out;
}

class Statement {
 public:
  explicit Statement(SQLHDBC dbc) {
    testing::Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_), SQL_HANDLE_DBC, dbc, "SQLAllocHandle");
  }
  ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT Get() const { return stmt_; }
  void Check(SQLRETURN rc, const std::string& call) const { testing::Check(rc, SQL_HANDLE_STMT, stmt_, call); }

 private:
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

// Reads the statement's further results, so that an error of a later
// statement of the batch is not lost.
void DrainResults(SQLHSTMT stmt) {
  for (;;) {
    const SQLRETURN rc = SQLMoreResults(stmt);
    if (rc == SQL_NO_DATA) return;
    Check(rc, SQL_HANDLE_STMT, stmt, "SQLMoreResults");
  }
}

}  // namespace

OdbcFailure::OdbcFailure(const std::string& call, std::vector<OdbcRecord> records)
    : std::runtime_error(Describe(call, records)), records_(std::move(records)) {}

OdbcConnection::OdbcConnection(const std::string& connection_string) {
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
  std::u16string wide = ToWide(connection_string);
  const SQLRETURN rc = SQLDriverConnectW(dbc_, nullptr, reinterpret_cast<SQLWCHAR*>(wide.data()),
                                         static_cast<SQLSMALLINT>(wide.size()), nullptr, 0, nullptr,
                                         SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    auto records = Diagnostics(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    throw OdbcFailure("SQLDriverConnect", std::move(records));
  }
}

OdbcConnection::~OdbcConnection() {
  SQLDisconnect(dbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

void OdbcConnection::BindAll(SQLHSTMT stmt, const std::vector<Param>& params, std::vector<std::u16string>& texts,
                             std::vector<std::string>& bytes, std::vector<SQLLEN>& indicators) {
  texts.resize(params.size());
  bytes.resize(params.size());
  indicators.resize(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    const Param& p = params[i];
    SQLPOINTER data = nullptr;
    SQLSMALLINT c_type = SQL_C_WCHAR;
    SQLLEN buffer_length = 0;
    if (!p.text) {
      indicators[i] = SQL_NULL_DATA;
    } else if (p.binary) {
      bytes[i] = *p.text;
      data = bytes[i].data();
      c_type = SQL_C_BINARY;
      buffer_length = indicators[i] = static_cast<SQLLEN>(bytes[i].size());
    } else {
      texts[i] = ToWide(*p.text);
      data = texts[i].data();
      buffer_length = indicators[i] = static_cast<SQLLEN>(texts[i].size() * sizeof(char16_t));
    }
    const SQLULEN size = p.column_size ? p.column_size
                         : p.text      ? std::max<SQLULEN>(1, p.binary ? bytes[i].size() : texts[i].size())
                                       : 1;
    testing::Check(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, c_type, p.sql_type, size,
                                    p.digits, data, buffer_length, &indicators[i]),
                   SQL_HANDLE_STMT, stmt, "SQLBindParameter");
  }
}

Rows OdbcConnection::FetchAll(SQLHSTMT stmt) {
  Rows rows;
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt, &columns);
  if (columns == 0) return rows;
  for (;;) {
    const SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA) break;
    Check(rc, SQL_HANDLE_STMT, stmt, "SQLFetch");
    std::vector<Cell> row;
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
      // Long values come in pieces.
      std::u16string value;
      bool null = false;
      for (;;) {
        SQLWCHAR buffer[4096];
        SQLLEN indicator = 0;
        const SQLRETURN got = SQLGetData(stmt, c, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
        if (got == SQL_NO_DATA) break;
        Check(got, SQL_HANDLE_STMT, stmt, "SQLGetData");
        if (indicator == SQL_NULL_DATA) {
          null = true;
          break;
        }
        // A piece that fills the buffer ends at its terminator (binary as
        // hexadecimal leaves a unit free before it).
        std::size_t units = indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer)
                                ? sizeof buffer / sizeof(SQLWCHAR) - 1
                                : static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR);
        if (got == SQL_SUCCESS_WITH_INFO) {
          for (std::size_t k = 0; k < units; ++k) {
            if (buffer[k] == 0) units = k;
          }
        }
        value.append(reinterpret_cast<const char16_t*>(buffer), units);
        if (got == SQL_SUCCESS) break;
      }
      if (null) {
        row.emplace_back();
      } else {
        row.emplace_back(FromWide(reinterpret_cast<const SQLWCHAR*>(value.data()), value.size()));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void OdbcConnection::Run(SQLHSTMT stmt, const std::string& sql, const std::vector<Param>& params) {
  std::u16string wide = ToWide(sql);
  if (params.empty()) {
    Check(SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(wide.data()), static_cast<SQLINTEGER>(wide.size())),
          SQL_HANDLE_STMT, stmt, "SQLExecDirect");
    return;
  }
  std::vector<std::u16string> texts;
  std::vector<std::string> bytes;
  std::vector<SQLLEN> indicators;
  Check(SQLPrepareW(stmt, reinterpret_cast<SQLWCHAR*>(wide.data()), static_cast<SQLINTEGER>(wide.size())),
        SQL_HANDLE_STMT, stmt, "SQLPrepare");
  BindAll(stmt, params, texts, bytes, indicators);
  Check(SQLExecute(stmt), SQL_HANDLE_STMT, stmt, "SQLExecute");
}

Rows OdbcConnection::Query(const std::string& sql, const std::vector<Param>& params) {
  Statement stmt(dbc_);
  Run(stmt.Get(), sql, params);
  Rows rows = FetchAll(stmt.Get());
  DrainResults(stmt.Get());
  return rows;
}

SQLLEN OdbcConnection::Execute(const std::string& sql, const std::vector<Param>& params) {
  Statement stmt(dbc_);
  Run(stmt.Get(), sql, params);
  SQLLEN count = -1;
  SQLRowCount(stmt.Get(), &count);
  DrainResults(stmt.Get());
  return count;
}

std::vector<SQLUSMALLINT> OdbcConnection::ExecuteArray(const std::string& sql,
                                                       const std::vector<std::vector<Param>>& rows) {
  Statement stmt(dbc_);
  std::u16string wide = ToWide(sql);
  stmt.Check(SQLPrepareW(stmt.Get(), reinterpret_cast<SQLWCHAR*>(wide.data()), static_cast<SQLINTEGER>(wide.size())),
             "SQLPrepare");
  // Column-wise arrays of wide text, one per parameter.
  const std::size_t n = rows.size(), columns = rows.front().size();
  std::size_t width = 1;
  for (const auto& row : rows) {
    for (const auto& p : row) width = std::max(width, p.text ? ToWide(*p.text).size() + 1 : 1);
  }
  std::vector<std::vector<char16_t>> data(columns, std::vector<char16_t>(n * width, u'\0'));
  std::vector<std::vector<SQLLEN>> indicators(columns, std::vector<SQLLEN>(n));
  for (std::size_t c = 0; c < columns; ++c) {
    for (std::size_t r = 0; r < n; ++r) {
      const Cell& cell = rows[r][c].text;
      if (!cell) {
        indicators[c][r] = SQL_NULL_DATA;
        continue;
      }
      const std::u16string w = ToWide(*cell);
      std::copy(w.begin(), w.end(), data[c].begin() + static_cast<std::ptrdiff_t>(r * width));
      indicators[c][r] = static_cast<SQLLEN>(w.size() * sizeof(char16_t));
    }
  }
  std::vector<SQLUSMALLINT> status(n, 0);
  SQLULEN processed = 0;
  SQLSetStmtAttr(stmt.Get(), SQL_ATTR_PARAM_BIND_TYPE, SQL_PARAM_BIND_BY_COLUMN, 0);
  SQLSetStmtAttr(stmt.Get(), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(n), 0);
  SQLSetStmtAttr(stmt.Get(), SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0);
  SQLSetStmtAttr(stmt.Get(), SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
  for (std::size_t c = 0; c < columns; ++c) {
    const Param& p = rows.front()[c];
    stmt.Check(SQLBindParameter(stmt.Get(), static_cast<SQLUSMALLINT>(c + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, p.sql_type,
                                p.column_size ? p.column_size : width, p.digits, data[c].data(),
                                static_cast<SQLLEN>(width * sizeof(char16_t)), indicators[c].data()),
               "SQLBindParameter");
  }
  SQLExecute(stmt.Get());
  while (SQL_SUCCEEDED(SQLMoreResults(stmt.Get()))) {
  }
  return status;
}

std::size_t OdbcConnection::FetchThenCancel(const std::string& sql, std::size_t fetch) {
  Statement stmt(dbc_);
  std::u16string wide = ToWide(sql);
  stmt.Check(SQLExecDirectW(stmt.Get(), reinterpret_cast<SQLWCHAR*>(wide.data()), static_cast<SQLINTEGER>(wide.size())),
             "SQLExecDirect");
  std::size_t fetched = 0;
  while (fetched < fetch && SQLFetch(stmt.Get()) == SQL_SUCCESS) ++fetched;
  stmt.Check(SQLCancel(stmt.Get()), "SQLCancel");
  return fetched;
}

void OdbcConnection::SetAutocommit(bool on) {
  Check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                          0),
        SQL_HANDLE_DBC, dbc_, "SQLSetConnectAttr(AUTOCOMMIT)");
}

void OdbcConnection::EndTransaction(bool commit) {
  Check(SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_HANDLE_DBC, dbc_, "SQLEndTran");
}

void TdsEndpointTest::SetUp() {
  SqlServerInstance::Create(Dir(), kSaPassword);
  SqlServerInstance::Open(Dir()).CreateDatabase("Erp");
  server_ = std::make_unique<TdsServer>(Dir(), 0, [this](const std::string& line) {
    std::lock_guard lock(log_mutex_);
    log_.push_back(line);
  });
  server_->Start();
}

void TdsEndpointTest::TearDown() { server_->Stop(); }

std::string TdsEndpointTest::ConnectionString(const std::string& user, const std::string& password,
                                              const std::string& database) const {
  return "Driver=FreeTDS;Server=127.0.0.1;Port=" + std::to_string(Port()) + ";TDS_Version=7.4;UID=" + user +
         ";PWD=" + password + ";Database=" + database;
}

std::vector<std::string> TdsEndpointTest::LogLines() {
  std::lock_guard lock(log_mutex_);
  return log_;
}

}  // namespace embedded::sqlserver::tds::testing
