// The data types of the TDS endpoint: how a column of the embedded instance
// (its SqlType) is described to a client (TYPE_INFO in COLMETADATA and
// RETURNVALUE) and how its values are written in rows; and how the typed
// parameter values of an RPC request are read into dac::Values.
//
// Results use the nullable variable-length forms throughout (INTN, BITN,
// FLTN, MONEYN, DECIMALN, DATETIMN, ...), as a server does for nullable
// columns; char, varchar and text travel in the code page of the instance's
// collation, nchar, nvarchar and ntext in UTF-16LE; the (max) types travel as
// partially length-prefixed (PLP) values. Exact numbers never pass through a
// double.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dac/value.h"
#include "drivers/embedded/sqlserver/sqlserver_code_pages.h"
#include "drivers/embedded/sqlserver/sqlserver_types.h"
#include "drivers/embedded/sqlserver/tds/tds_buffer.h"

namespace embedded::sqlserver::tds {

// A client sent a type or a value this endpoint does not take; the message
// names it. The request fails with an error, the connection stays.
class TdsUnsupported : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The five bytes of a collation on the wire.
std::string CollationBytes(const Collation& c);
// The code page of a collation as a client sends it (its locale, or its sort
// id for the SQL_ collations); 1252 for one this endpoint does not know.
int CodePageOfCollationBytes(std::string_view five_bytes);

// The type of a result column: its declared type when the server knows it.
SqlType ResultType(const std::string& declared_type);

// The type that holds every value of column `column` of `rows`, for a column
// the server typed by its first value. Texts the code page cannot hold make
// it nvarchar. Unless `complete` (more rows follow that were not seen),
// lengths are the (max) ones and integers bigint.
SqlType FittingType(const std::vector<dac::Row>& rows, std::size_t column, int code_page, bool complete);

// TYPE_INFO of a column of type `t`; text and image types carry a table name
// in COLMETADATA only (`in_colmetadata`).
void WriteTypeInfo(TdsWriter& w, const SqlType& t, const Collation& collation, bool in_colmetadata);
// A value of a column of type `t` (NULL included) in a ROW or RETURNVALUE.
void WriteValue(TdsWriter& w, const SqlType& t, const dac::Value& v, const Collation& collation);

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

// Days since 0001-01-01 of a date of the proleptic Gregorian calendar, and back.
std::int64_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(std::int64_t days, int& year, int& month, int& day);

}  // namespace embedded::sqlserver::tds
