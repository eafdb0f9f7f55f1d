// The data types of the TDS endpoint's results: how a column of the embedded
// instance (its SqlType) is described to a client (TYPE_INFO in COLMETADATA
// and RETURNVALUE) and how its values are written in rows. (Parameters the
// client sends are read in tds_params.h.)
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

// Days since 0001-01-01 of a date of the proleptic Gregorian calendar, and back.
constexpr std::int64_t DaysFromCivil(int year, int month, int day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Days since 1970-01-01, moved to 0001-01-01.
  return era * 146097 + doe - 719468 + 719162;
}
void CivilFromDays(std::int64_t days, int& year, int& month, int& day);

// The first day of datetime and smalldatetime, in days since 0001-01-01.
inline constexpr std::int64_t kDay1900 = DaysFromCivil(1900, 1, 1);

// The bytes of a time value of `scale` fraction digits (time, datetime2).
int TimeBytes(int scale);

}  // namespace embedded::sqlserver::tds
