// The SQL Server of the ODBC driver's tests: an embedded SQL Server instance
// in a folder of its own, served by its TDS endpoint on a free port of
// 127.0.0.1, and reached through Debian's FreeTDS driver as a run reaches a
// real server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dac/driver.h"
#include "drivers/embedded/sqlserver/sqlserver_instance.h"
#include "drivers/embedded/sqlserver/tds/tds_server.h"
#include "tests/support/temp_dir.h"

namespace odbc::testing {

inline constexpr const char* kEndpointSaPassword = "sa-secret";

class TdsEndpoint {
 public:
  // A new instance holding `databases` (none: master alone), or the one in
  // `dir` when given; served until destroyed.
  explicit TdsEndpoint(const std::vector<std::string>& databases = {}, std::filesystem::path dir = {})
      : dir_(dir.empty() ? temp_.path() / "sqlserver" : std::move(dir)) {
    using embedded::sqlserver::SqlServerInstance;
    if (!std::filesystem::exists(dir_)) SqlServerInstance::Create(dir_, kEndpointSaPassword);
    for (const std::string& d : databases) SqlServerInstance::Open(dir_).CreateDatabase(d);
    server_ = std::make_unique<embedded::sqlserver::tds::TdsServer>(dir_, 0, [](const std::string&) {});
    server_->Start();
  }
  ~TdsEndpoint() { server_->Stop(); }
  TdsEndpoint(const TdsEndpoint&) = delete;
  TdsEndpoint& operator=(const TdsEndpoint&) = delete;

  const std::filesystem::path& Dir() const { return dir_; }
  std::uint16_t Port() const { return server_->Port(); }
  // The requests its clients sent so far, by kind: their round trips.
  const embedded::sqlserver::tds::TdsRequestCounts& Requests() const { return server_->Requests(); }
  // "127.0.0.1,PORT", as the "Server" field names a server with its port.
  std::string Server() const { return "127.0.0.1," + std::to_string(Port()); }

  // sa's login to `database` through FreeTDS.
  dac::ConnectParams Login(const std::string& database, const std::string& password = kEndpointSaPassword) const {
    dac::ConnectParams p;
    p.kind = dac::ServerKind::kSqlServer;
    p.server = Server();
    p.database = database;
    p.user = "sa";
    p.password = password;
    p.odbc_driver = "FreeTDS";
    return p;
  }

 private:
  testing_support::TempDir temp_;
  std::filesystem::path dir_;
  std::unique_ptr<embedded::sqlserver::tds::TdsServer> server_;
};

}  // namespace odbc::testing
