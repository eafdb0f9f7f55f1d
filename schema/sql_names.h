// Quoting of names and texts pasted into T-SQL statements. Names read from a
// catalogue or typed by an operator may hold the quote characters themselves;
// doubling them keeps the statement what it was meant to be. Texts without
// those characters come out unchanged.
#pragma once

#include <string>
#include <string_view>

namespace schema {

// For use inside the [ ] a statement writes around it: every "]" doubled, no
// brackets added (dac::QuoteName adds them).
std::string EscapeBracketed(std::string_view name);
// For use inside the ' ' a statement writes around it: every "'" doubled, no
// apostrophes added.
std::string EscapeQuoted(std::string_view text);

// A table name as each server's statements carry it. A plain identifier (an
// ASCII letter, then letters, digits, "_", "$" or "#") stays as it is: both
// servers read it without regard to case, which the ERP's register names
// (tHE_SetItem for the catalogue's THE_SETITEM) rely on. Any other name is
// quoted exactly as the catalogue spells it: "name" for Oracle, [name] with
// its "]" doubled for SQL Server, so that a blank, "--", ";" or "/*" in it is
// part of the name and not of the statement.
struct TableNameInStatements {
  std::string oracle;
  std::string sql_server;
};
// Throws std::runtime_error for a name holding a '"', which no Oracle name
// can and no Oracle quoting can carry. Names holding a control character are
// the caller's to refuse before this (platform::HasControlCharacter).
TableNameInStatements QuoteTableName(std::string_view name);

}  // namespace schema
