#include "drivers/odbc/prepared_insert.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>

#include "drivers/odbc/utf16.h"

namespace odbc {
namespace {

// FreeTDS's message number for text its character conversion could not carry.
constexpr int kFreeTdsConversionLoss = 2402;

std::string InsertSql(const std::string& table, const std::vector<std::string>& columns) {
  std::string sql = "insert into " + table + " (";
  for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + columns[i];
  sql += ") values (";
  for (std::size_t i = 0; i < columns.size(); ++i) sql += i ? ", ?" : "?";
  return sql + ")";
}

bool IsWarning(const dac::Diagnostic& d) { return d.sqlstate.rfind("01", 0) == 0; }

}  // namespace

bool MeansValueLost(const dac::Diagnostic& d) {
  return d.native_error == kFreeTdsConversionLoss || d.sqlstate == "01004" || d.sqlstate == "01S07";
}

PreparedInsert::PreparedInsert(const Handle& connection, const std::string& table,
                               const std::vector<std::string>& columns, std::vector<ParameterType> targets,
                               bool parameter_arrays)
    : statement_(Handle::Allocate(HandleType::kStatement, &connection)),
      table_(table),
      columns_(columns),
      sql_(InsertSql(table, columns)),
      parameter_arrays_(parameter_arrays) {
  params_.reserve(targets.size());
  for (const ParameterType& t : targets) params_.emplace_back(t);
  std::u16string text = ToUtf16(sql_);
  Check(SQLPrepareW(statement_.Get(), reinterpret_cast<SQLWCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size())),
        statement_, sql_, "SQLPrepareW");
}

std::size_t PreparedInsert::RowsWithin(const std::vector<dac::Row>& rows, std::size_t pos, std::size_t n,
                                       std::size_t max_bytes) const {
  for (std::size_t size = n;; size = std::max<std::size_t>(size / 2, 1)) {
    std::size_t bytes = 0;
    for (std::size_t c = 0; c < params_.size(); ++c) bytes += params_[c].BytesFor(ColumnValues(rows, pos, size, c));
    if (bytes <= max_bytes || size == 1) return size;
  }
}

std::size_t PreparedInsert::Bytes() const {
  std::size_t bytes = 0;
  for (const ParameterColumn& p : params_) bytes += p.Bytes();
  return bytes;
}

PreparedInsert::Outcome PreparedInsert::Execute(const std::vector<dac::Row>& rows, std::size_t pos, std::size_t size) {
  const Handle& s = statement_;
  for (std::size_t c = 0; c < params_.size(); ++c) {
    params_[c].Fill(ColumnValues(rows, pos, size, c));
    if (params_[c].NeedsBind()) params_[c].Bind(s, static_cast<unsigned short>(c + 1));
  }
  std::vector<SQLUSMALLINT> status(size, SQL_PARAM_UNUSED);
  SQLULEN processed = 0;
  if (parameter_arrays_) {
    Check(SQLSetStmtAttr(s.Get(), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(size), 0), s, sql_,
          "SQLSetStmtAttr");
    Check(SQLSetStmtAttr(s.Get(), SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0), s, sql_, "SQLSetStmtAttr");
    Check(SQLSetStmtAttr(s.Get(), SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), s, sql_, "SQLSetStmtAttr");
  }
  std::vector<RowDiagnostic> records;
  bool failed = Collect(SQLExecute(s.Get()), s, records) == SQL_ERROR;
  if (!failed) {
    // Results of the rows after the first (FreeTDS answers row by row).
    for (short more; (more = Collect(SQLMoreResults(s.Get()), s, records)) != SQL_NO_DATA;) {
      if (more == SQL_ERROR) {
        failed = true;
        break;
      }
    }
  }
  Check(SQLFreeStmt(s.Get(), SQL_CLOSE), s, sql_, "SQLFreeStmt");
  if (parameter_arrays_) {
    // The status array must not outlive this call.
    Check(SQLSetStmtAttr(s.Get(), SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0), s, sql_, "SQLSetStmtAttr");
    Check(SQLSetStmtAttr(s.Get(), SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0), s, sql_, "SQLSetStmtAttr");
  }

  // With a parameter array FreeTDS answers SQL_SUCCESS_WITH_INFO though a
  // row was refused: the row's status and the error records say so.
  failed = failed || std::count(status.begin(), status.end(), SQL_PARAM_ERROR) > 0 ||
           std::any_of(records.begin(), records.end(), [](const RowDiagnostic& r) { return !IsWarning(r.record); });
  const bool lost = std::any_of(records.begin(), records.end(),
                                [](const RowDiagnostic& r) { return MeansValueLost(r.record); });
  if (!failed && !lost) return {size, std::nullopt, true};

  // The refused row: the one an error names, when the rows before it are
  // all confirmed; a driver that failed a row it never sent (FreeTDS, when
  // its own conversion fails) or marks a whole chunk (the PostgreSQL driver)
  // names none for certain. A lost value is never placed by its warning
  // (FreeTDS reports it on another row).
  std::size_t refused = 0;
  bool located = true;
  if (parameter_arrays_ && size > 1) {
    std::size_t confirmed = 0;
    while (confirmed < size &&
           (status[confirmed] == SQL_PARAM_SUCCESS || status[confirmed] == SQL_PARAM_SUCCESS_WITH_INFO)) {
      ++confirmed;
    }
    // A failure with every row marked good confirms none of them.
    if (confirmed == size) confirmed = 0;
    long named = 0;
    for (const RowDiagnostic& r : records) {
      if (!IsWarning(r.record) && r.row > 0 && (named == 0 || r.row < named)) named = r.row;
    }
    located = !lost && named > 0 && static_cast<std::size_t>(named) == confirmed + 1;
    refused = lost ? 0 : confirmed;
  }

  // The records of the refused row; those of rows the driver failed after
  // it ("current transaction is aborted") would only bury its message.
  std::vector<dac::Diagnostic> own;
  std::vector<dac::Diagnostic> unplaced;
  for (const RowDiagnostic& r : records) {
    if (r.row == static_cast<long>(refused) + 1) {
      own.push_back(r.record);
    } else if (r.row <= 0) {
      unplaced.push_back(r.record);
    }
  }
  if (own.empty()) own = unplaced;
  if (own.empty()) {
    for (const RowDiagnostic& r : records) own.push_back(r.record);
  }
  // Only errors and lost values: another warning of an accepted row is no reason.
  std::erase_if(own, [](const dac::Diagnostic& d) { return IsWarning(d) && !MeansValueLost(d); });
  if (own.empty()) own.push_back({"HY000", 0, "The server refused the row without a message"});
  return {refused, dac::DriverError(std::move(own), sql_, "SQLExecute"), located};
}

}  // namespace odbc
