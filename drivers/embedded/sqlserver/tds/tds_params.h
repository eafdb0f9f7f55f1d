// The parameters of an RPC request as the TDS endpoint reads them: the
// TYPE_INFO the client declared for each and its value, turned into a
// dac::Value (texts of a code page and UTF-16 into UTF-8, exact numbers into
// exact decimals), and the server's type for a value sent back.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>

#include "dac/value.h"
#include "drivers/embedded/sqlserver/sqlserver_types.h"
#include "drivers/embedded/sqlserver/tds/tds_buffer.h"

namespace embedded::sqlserver::tds {

// The type of an RPC parameter as the client declared it.
struct ParamType {
  std::uint8_t code = 0;
  std::uint32_t max_length = 0;
  std::uint8_t precision = 0;
  std::uint8_t scale = 0;
  int code_page = 1252;
  bool plp = false;  // a (max) type: the value comes in chunks
};

// Reads TYPE_INFO of a parameter. Throws TdsUnsupported for a type this
// endpoint does not read (xml, udt, sql_variant, the old short types), and
// TdsProtocolError for a layout that breaks the message.
ParamType ReadParamType(TdsReader& r);
// The server's type for a parameter the client typed so: the type its output
// value goes back in.
SqlType TypeOfParam(const ParamType& t);

// Reads the parameter's value. Throws TdsProtocolError when the value's
// lengths break the message, TdsUnsupported for a value this endpoint cannot
// represent.
dac::Value ReadParamValue(TdsReader& r, const ParamType& t);

}  // namespace embedded::sqlserver::tds
