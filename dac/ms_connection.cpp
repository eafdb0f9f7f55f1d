#include "dac/ms_connection.h"

namespace dac {
namespace {

TransactionIsolation ToSeam(IsolationLevel level) {
  switch (level) {
    case IsolationLevel::ilReadCommitted:
      return TransactionIsolation::kReadCommitted;
    case IsolationLevel::ilReadUnCommitted:
      return TransactionIsolation::kReadUncommitted;
    case IsolationLevel::ilRepeatableRead:
      return TransactionIsolation::kRepeatableRead;
    case IsolationLevel::ilIsolated:
      return TransactionIsolation::kSerializable;
    case IsolationLevel::ilSnapshot:
      return TransactionIsolation::kSnapshot;
  }
  return TransactionIsolation::kServerDefault;
}

}  // namespace

MSConnection::~MSConnection() = default;

ConnectParams MSConnection::MakeConnectParams() const {
  ConnectParams p;
  p.kind = ServerKind::kSqlServer;
  p.server = Server;
  p.database = Database;
  p.user = Username;
  p.password = Password;
  p.odbc_driver = OdbcDriver;
  p.odbc_options = OdbcOptions;
  p.instance_dir = InstanceDir;
  p.multiple_active_result_sets = Options.MultipleActiveResultSets;
  p.isolation = ToSeam(IsolationLevel);
  return p;
}

}  // namespace dac
