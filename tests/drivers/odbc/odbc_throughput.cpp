// Throughput of the ODBC driver against the PostgreSQL source of the tests:
//
//   odbc_throughput read ROWS     makes bench_read (ROWS rows of mixed types)
//                                 and reads it whole, 4000 rows per fetch,
//                                 through the driver and through a bare
//                                 SQLFetch loop on the same row arrays
//   odbc_throughput insert ROWS   inserts ROWS rows into bench_insert in
//                                 batches of 2000, then one row per statement
//   odbc_throughput insert-batched ROWS   the batches alone
//
// Run it through the throughput script beside it, which starts the server and
// times psql's own copy of the same rows for comparison. Prints one
// "name value" line per figure.
#include <netinet/in.h>
#include <linux/tcp.h>  // glibc's tcp_info lacks the data segment counters
#include <sql.h>
#include <sqlext.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "drivers/odbc/column_types.h"
#include "drivers/odbc/connection_string.h"
#include "drivers/odbc/odbc_call.h"
#include "drivers/odbc/odbc_connection.h"
#include "drivers/odbc/utf16.h"
#include "tests/drivers/odbc/pg_source.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Data segments this process has sent and received over TCP so far, summed
// over its open sockets: a request the server answers is one segment out and
// one in (replies to a batch stay well inside one segment on loopback).
struct Segments {
  long long out = 0;
  long long in = 0;
};

Segments TcpSegments() {
  Segments s;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0) {
      s.out += info.tcpi_data_segs_out;
      s.in += info.tcpi_data_segs_in;
    }
  }
  return s;
}

// The floor of the driver's read: the same server, connection string and
// search path, the columns described and planned as the cursor plans them and
// bound to row arrays of the same C types and sizes, then SQLFetch until no
// data and nothing else. Returns the rows read.
long BareFetch(const dac::ConnectParams& p, const std::string& sql, std::size_t array_rows) {
  using odbc::Check;
  using odbc::Handle;
  using odbc::HandleType;
  Handle env = Handle::Allocate(HandleType::kEnvironment, nullptr);
  Check(SQLSetEnvAttr(env.Get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), env);
  Handle dbc = Handle::Allocate(HandleType::kConnection, &env);
  std::u16string text = odbc::ToUtf16(odbc::ConnectionString(p));
  SQLSMALLINT out_length = 0;
  Check(SQLDriverConnectW(dbc.Get(), nullptr, reinterpret_cast<SQLWCHAR*>(text.data()),
                          static_cast<SQLSMALLINT>(text.size()), nullptr, 0, &out_length, SQL_DRIVER_NOPROMPT),
        dbc);
  long rows = 0;
  {
    Handle setup = Handle::Allocate(HandleType::kStatement, &dbc);
    std::string schema;
    for (const char ch : p.database) schema += ch == '\'' ? std::string("''") : std::string(1, ch);
    std::u16string path = odbc::ToUtf16("select set_config('search_path', quote_ident(upper('" + schema +
                                        "')) || ', ' || current_setting('search_path'), false)");
    Check(SQLExecDirectW(setup.Get(), reinterpret_cast<SQLWCHAR*>(path.data()), static_cast<SQLINTEGER>(path.size())),
          setup);

    Handle stmt = Handle::Allocate(HandleType::kStatement, &dbc);
    std::u16string query = odbc::ToUtf16(sql);
    Check(SQLExecDirectW(stmt.Get(), reinterpret_cast<SQLWCHAR*>(query.data()), static_cast<SQLINTEGER>(query.size())),
          stmt);
    SQLSMALLINT count = 0;
    Check(SQLNumResultCols(stmt.Get(), &count), stmt);
    std::vector<std::vector<unsigned char>> buffers(static_cast<std::size_t>(count));
    std::vector<std::vector<SQLLEN>> lengths(static_cast<std::size_t>(count));
    std::vector<SQLUSMALLINT> status(array_rows);
    SQLULEN fetched = 0;
    Check(SQLSetStmtAttr(stmt.Get(), SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0), stmt);
    Check(SQLSetStmtAttr(stmt.Get(), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), stmt);
    Check(SQLSetStmtAttr(stmt.Get(), SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), stmt);
    Check(SQLSetStmtAttr(stmt.Get(), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(array_rows), 0), stmt);
    for (SQLUSMALLINT i = 1; i <= count; ++i) {
      odbc::ColumnDescription d;
      SQLWCHAR name[128];
      SQLSMALLINT name_length = 0;
      SQLSMALLINT type = 0;
      SQLULEN size = 0;
      SQLSMALLINT digits = 0;
      SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
      Check(SQLDescribeColW(stmt.Get(), i, name, 128, &name_length, &type, &size, &digits, &nullable), stmt);
      d.sql_type = type;
      d.column_size = size;
      d.decimal_digits = digits;
      const odbc::ColumnPlan plan = odbc::PlanColumn(d, p.kind);
      if (plan.chunked) throw std::runtime_error("the bare loop binds bounded columns only");
      const SQLSMALLINT c_type = [&] {
        switch (plan.read_as) {
          case odbc::ReadAs::kInteger: return SQL_C_SBIGINT;
          case odbc::ReadAs::kBoolean: return SQL_C_BIT;
          case odbc::ReadAs::kDouble: return SQL_C_DOUBLE;
          case odbc::ReadAs::kDecimalText: return SQL_C_CHAR;
          case odbc::ReadAs::kText: return SQL_C_WCHAR;
          case odbc::ReadAs::kBytes: return SQL_C_BINARY;
          case odbc::ReadAs::kTimestamp: return SQL_C_TYPE_TIMESTAMP;
          case odbc::ReadAs::kDate: return SQL_C_TYPE_DATE;
          case odbc::ReadAs::kTime: return SQL_C_TYPE_TIME;
        }
        return SQL_C_CHAR;
      }();
      auto& buffer = buffers[i - 1];
      buffer.assign(array_rows * plan.buffer_bytes, 0);
      lengths[i - 1].assign(array_rows, 0);
      Check(SQLBindCol(stmt.Get(), i, c_type, buffer.data(), static_cast<SQLLEN>(plan.buffer_bytes),
                       lengths[i - 1].data()),
            stmt);
    }
    while (Check(SQLFetch(stmt.Get()), stmt) != SQL_NO_DATA) rows += static_cast<long>(fetched);
  }
  return rows;
}

const char* const kColumns =
    "id integer, code varchar(20), amount numeric(19,4), qty numeric(10), at timestamp(0), note varchar(60), "
    "weight float8";

int Read(dac::Connection& c, const dac::ConnectParams& params, long rows) {
  c.Execute("drop table if exists bench_read");
  c.Execute(std::string("create table bench_read (") + kColumns + ")");
  c.Execute("insert into bench_read select g, 'code ' || g, (g::bigint * 7919 % 100000000) / 10000.0, g % 1000, "
            "timestamp '2000-01-01' + g * interval '37 seconds', case when g % 10 = 0 then null else "
            "'a note for row ' || g end, g / 3.0 from generate_series(1, " +
            std::to_string(rows) + ") g");
  c.Execute("analyze bench_read");
  // Three rounds of each, alternating, so that a change of load on the
  // machine falls on both: the minimum and the median.
  constexpr std::size_t kBlock = 4000;
  std::vector<double> ours, bare;
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    const long floor_rows = BareFetch(params, "select * from bench_read", kBlock);
    bare.push_back(Seconds(start));
    if (floor_rows != rows) {
      std::cerr << "bare loop read " << floor_rows << " rows of " << rows << "\n";
      return 1;
    }
    start = Clock::now();
    auto cursor = c.Query("select * from bench_read");
    std::vector<dac::Row> block;
    long read = 0;
    for (bool more = true; more;) {
      block.clear();
      more = cursor->Fetch(block, kBlock);
      read += static_cast<long>(block.size());
    }
    ours.push_back(Seconds(start));
    if (read != rows) {
      std::cerr << "read " << read << " rows of " << rows << "\n";
      return 1;
    }
  }
  std::sort(ours.begin(), ours.end());
  std::sort(bare.begin(), bare.end());
  std::printf("odbc_read_rows %ld\nodbc_read_seconds %.3f\nodbc_read_median_seconds %.3f\n", rows, ours[0], ours[1]);
  std::printf("bare_fetch_seconds %.3f\nbare_fetch_median_seconds %.3f\n", bare[0], bare[1]);
  std::printf("odbc read/bare fetch: %.2fx (min %.3f s / %.3f s), median %.2fx (%.3f s / %.3f s)\n", ours[0] / bare[0],
              ours[0], bare[0], ours[1] / bare[1], ours[1], bare[1]);
  return 0;
}

int Insert(dac::Connection& c, long rows, bool batched_only) {
  auto source = odbc::testing::AllRows(c, "select * from bench_read order by id limit " + std::to_string(rows));
  const std::vector<std::string> columns = {"id", "code", "amount", "qty", "at", "note", "weight"};
  c.Execute("drop table if exists bench_insert");
  c.Execute(std::string("create table bench_insert (") + kColumns + ")");

  constexpr std::size_t kBatch = 2000;
  std::vector<std::vector<dac::Row>> batches;
  for (std::size_t i = 0; i < source.size(); i += kBatch) {
    batches.emplace_back(source.begin() + static_cast<std::ptrdiff_t>(i),
                         source.begin() + static_cast<std::ptrdiff_t>(std::min(source.size(), i + kBatch)));
  }
  // The first batch describes the table; it is not timed.
  c.InsertRows("bench_insert", columns, {source.front()});
  c.Execute("truncate bench_insert");
  const Segments before = TcpSegments();
  auto start = Clock::now();
  for (const auto& batch : batches) {
    const auto r = c.InsertRows("bench_insert", columns, batch);
    if (r.error || r.inserted != batch.size()) {
      std::cerr << "batch insert: " << (r.error ? r.error->what() : "short") << "\n";
      return 1;
    }
  }
  const double batched = Seconds(start);
  const Segments after = TcpSegments();
  if (batched_only) {
    std::printf("insert_rows %zu\nbatched_seconds %.3f\n", source.size(), batched);
    return 0;
  }

  c.Execute("truncate bench_insert");
  const std::string single = "insert into bench_insert values (?, ?, ?, ?, ?, ?, ?)";
  start = Clock::now();
  for (const auto& row : source) c.Execute(single, row);
  const double one_by_one = Seconds(start);

  std::printf("insert_rows %zu\nbatch_rows %zu\nbatched_seconds %.3f\nsingle_row_seconds %.3f\n", source.size(), kBatch,
              batched, one_by_one);
  std::printf("segments_out_per_batch %.1f\nsegments_in_per_batch %.1f\n",
              double(after.out - before.out) / double(batches.size()),
              double(after.in - before.in) / double(batches.size()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: odbc_throughput read|insert|insert-batched ROWS\n";
    return 2;
  }
  try {
    const dac::ConnectParams params = odbc::testing::PgSource();
    auto c = odbc::ConnectOdbc(params);
    const std::string what = argv[1];
    const long rows = std::stol(argv[2]);
    if (what == "read") return Read(*c, params, rows);
    if (what == "insert") return Insert(*c, rows, false);
    // The batched inserts alone, for counting their round trips with strace.
    if (what == "insert-batched") return Insert(*c, rows, true);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: odbc_throughput read|insert|insert-batched ROWS\n";
  return 2;
}
