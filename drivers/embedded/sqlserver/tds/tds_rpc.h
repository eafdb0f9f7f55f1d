// RPC requests: reading the procedure calls of an RPC message one at a time,
// and binding their parameter values to the markers (@P1, @name, ...) of the
// statement text that sp_executesql, sp_prepare and sp_prepexec carry.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dac/value.h"
#include "drivers/embedded/sqlserver/tds/tds_buffer.h"
#include "drivers/embedded/sqlserver/tds/tds_params.h"

namespace embedded::sqlserver::tds {

struct RpcParam {
  std::string name;  // "@P1", or "" for a value given by position
  bool output = false;
  ParamType type;
  dac::Value value;
};

struct RpcCall {
  std::string name;            // as the client wrote it, or "" when called by number
  std::uint16_t proc_id = 0;   // for a call by number
  std::vector<RpcParam> params;
};

// Skips the ALL_HEADERS block that starts a batch, RPC or transaction
// manager request. Throws TdsProtocolError when its length is wrong.
void SkipAllHeaders(TdsReader& r);

// The next call of an RPC message, or nothing at its end. A call may follow
// the previous one after a batch separator. Throws TdsProtocolError for a
// layout that breaks the message and TdsUnsupported for a parameter type this
// endpoint does not read; either way the rest of the message cannot be read.
std::optional<RpcCall> ReadRpcCall(TdsReader& r);

// The parameter names a declaration lists: "@P1 int,@P2 nvarchar(4000)".
// Throws TdsUnsupported for a declaration that cannot be read.
std::vector<std::string> DeclaredNames(const std::string& declaration);

struct BoundStatement {
  std::string sql;                // the statement with each marker turned into "?"
  std::vector<dac::Value> values;  // the "?" markers' values in order
};

// Binds `values` to the markers `declared` in `statement`: a value with a
// name goes to the marker of that name, the others to the declared names in
// order. Throws dac::DriverError 8178, as SQL Server does, when a declared
// marker the statement uses has no value.
BoundStatement BindMarkers(const std::string& statement, const std::vector<std::string>& declared,
                           const std::vector<RpcParam>& values, const std::string& declaration);

}  // namespace embedded::sqlserver::tds
