// Reading the SQL texts the datasets are given: the ":name" parameter markers
// of a statement, and the table that a select reads (the table a dataset's
// inserts go to when no updating table is set).
// Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dac {

// A statement with its ":name" markers turned into the "?" markers the driver
// seam binds, and the names in the order they appear (a name may repeat).
// Markers inside quotes ('...', "...", [...]) and comments are text, as are
// "::" and ":=".
struct MarkedStatement {
  std::string sql;
  std::vector<std::string> names;
};
MarkedStatement MarkParameters(std::string_view sql);

// The table of a select's FROM clause, read as SQL: the first FROM keyword
// outside quotes and comments, then the name after it (brackets and quotes
// kept as written, a schema prefix included): "select * from dbo.tX where 1=2"
// gives "dbo.tX". Empty when the text names none. (The run log's captions use
// connections::TableNameFromSelect, a plain text rule.)
std::string FromClauseTable(std::string_view sql);

// One dotted part of a name as written, without its quotes ([...] or "...",
// their doubled closing character made single).
struct NamePart {
  std::string name;
  bool quoted = false;
};

// The table a select reads when it reads exactly one: a SELECT whose FROM
// names one table (not a derived table or a function), with no join, no
// second table and no set operator (UNION, INTERSECT, EXCEPT, MINUS) at its
// top level. Empty for anything else. "select a, b from dbo.[t x] where c in
// (select c from u)" gives {dbo, t x}.
std::vector<NamePart> SingleTableOfSelect(std::string_view sql);

// A name quoted for SQL Server: each dotted part put in brackets, its "]"
// doubled ("dbo.tX" gives "[dbo].[tX]"); parts already in brackets or quotes
// stay as they are. (schema::EscapeBracketed only doubles the "]" of a name
// that a statement already brackets.)
std::string QuoteName(std::string_view name);

}  // namespace dac
