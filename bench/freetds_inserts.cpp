// freetds_inserts [ROWS [SINGLE_ROWS]]
//
// Inserts through the ODBC driver and Debian's FreeTDS driver into the
// embedded SQL Server behind its TDS endpoint (served in this process on a
// free port, in a temporary folder): ROWS rows (default 100,000) in batches
// of 2,000 as the row copy sends them (InsertRows), then SINGLE_ROWS rows
// (default 10,000) one insert statement each. Prints one "name value" line
// per figure: seconds, rows per second, and the requests the endpoint
// received (each a round trip of the client) per batch and per single row,
// by kind: RPC messages (prepare, execute), transaction-manager requests
// (begin, commit, rollback) and SQL batches.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "dac/driver.h"
#include "drivers/embedded/sqlserver/sqlserver_instance.h"
#include "drivers/embedded/sqlserver/tds/tds_server.h"
#include "drivers/odbc/odbc_connection.h"

namespace {

using Clock = std::chrono::steady_clock;
using embedded::sqlserver::tds::TdsRequestCounts;
constexpr const char* kSaPassword = "sa-secret";
constexpr std::size_t kBatchRows = 2000;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct Counts {
  std::uint64_t rpcs, transactions, batches;
};
Counts Snapshot(const TdsRequestCounts& c) { return {c.rpcs, c.transaction_requests, c.sql_batches}; }

void PrintRequests(const char* what, const Counts& before, const Counts& after, double per) {
  std::printf("%s_rpc_requests %.2f\n%s_transaction_requests %.2f\n%s_sql_batches %.2f\n", what,
              double(after.rpcs - before.rpcs) / per, what, double(after.transactions - before.transactions) / per,
              what, double(after.batches - before.batches) / per);
}

std::vector<dac::Row> MakeRows(std::size_t n) {
  std::vector<dac::Row> rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto id = static_cast<std::int64_t>(i);
    rows.push_back({dac::Value(id), dac::Value("code " + std::to_string(i)),
                    dac::Value(dac::Decimal::FromScaled(id * 7919 % 100000000, 4)), dac::Value(id % 1000),
                    dac::Value(dac::DateTime{2000 + static_cast<int>(i % 50), 1 + static_cast<int>(i % 12),
                                             1 + static_cast<int>(i % 28), 10, 30, static_cast<int>(i % 60), 0}),
                    i % 10 == 0 ? dac::Value() : dac::Value("a note for row " + std::to_string(i)),
                    dac::Value(static_cast<double>(i) / 3.0)});
  }
  return rows;
}

int Run(std::size_t rows, std::size_t single_rows) {
  const auto dir = std::filesystem::temp_directory_path() / ("migrator-bench-tds-" + std::to_string(::getpid()));
  struct Remove {
    std::filesystem::path p;
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove_all(p, ec);
    }
  } remove{dir};
  embedded::sqlserver::SqlServerInstance::Create(dir, kSaPassword);
  embedded::sqlserver::SqlServerInstance::Open(dir).CreateDatabase("bench");
  embedded::sqlserver::tds::TdsServer server(dir, 0, [](const std::string&) {});
  server.Start();

  dac::ConnectParams p;
  p.kind = dac::ServerKind::kSqlServer;
  p.server = "127.0.0.1," + std::to_string(server.Port());
  p.database = "bench";
  p.user = "sa";
  p.password = kSaPassword;
  p.odbc_driver = "FreeTDS";
  auto c = odbc::ConnectOdbc(p);
  c->Execute("create table bench_insert (id int not null, code varchar(20) null, amount decimal(19, 4) null, "
             "qty int null, at datetime null, note varchar(60) null, weight float null)");
  const std::vector<std::string> columns = {"id", "code", "amount", "qty", "at", "note", "weight"};

  const std::vector<dac::Row> source = MakeRows(std::max(rows, single_rows));
  std::size_t batches = 0;
  Counts before = Snapshot(server.Requests());
  auto start = Clock::now();
  for (std::size_t i = 0; i < rows; i += kBatchRows) {
    const std::vector<dac::Row> batch(source.begin() + static_cast<std::ptrdiff_t>(i),
                                      source.begin() + static_cast<std::ptrdiff_t>(std::min(rows, i + kBatchRows)));
    const auto r = c->InsertRows("bench_insert", columns, batch);
    if (r.error || r.inserted != batch.size()) {
      std::cerr << "batch insert: " << (r.error ? r.error->what() : "short") << "\n";
      return 1;
    }
    ++batches;
  }
  const double batched = Seconds(start);
  Counts after = Snapshot(server.Requests());
  std::printf("batched_rows %zu\nbatch_rows %zu\nbatched_seconds %.3f\nbatched_rows_per_second %.0f\n", rows,
              kBatchRows, batched, double(rows) / batched);
  PrintRequests("per_batch", before, after, double(batches));

  c->Execute("delete from bench_insert");
  const std::string single = "insert into bench_insert values (?, ?, ?, ?, ?, ?, ?)";
  before = Snapshot(server.Requests());
  start = Clock::now();
  for (std::size_t i = 0; i < single_rows; ++i) c->Execute(single, source[i]);
  const double one_by_one = Seconds(start);
  after = Snapshot(server.Requests());
  std::printf("single_rows %zu\nsingle_row_seconds %.3f\nsingle_rows_per_second %.0f\n", single_rows, one_by_one,
              double(single_rows) / one_by_one);
  PrintRequests("per_single_row", before, after, double(single_rows));
  std::printf("speedup_batched_over_single %.1f\n", (double(rows) / batched) / (double(single_rows) / one_by_one));
  c.reset();
  server.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::size_t rows = argc > 1 ? std::stoul(argv[1]) : 100000;
    const std::size_t single_rows = argc > 2 ? std::stoul(argv[2]) : 10000;
    return Run(rows, single_rows);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
