/*
 * Rewrites an Oracle statement by collecting text edits against its tokens and splicing them into
 * the original text, so every untouched byte passes as written. Translator keeps a stack of
 * Frames, one per parenthesis depth. Each frame records whether a FROM list is waiting for a table
 * reference and whether an ORDER BY term is being read. Step handles each token and hands words to
 * Word, which sets those states and rewrites pseudo-columns and literals; TableReference resolves
 * a table through the caller's resolver. Apply then orders the edits by offset and builds the
 * output.
 */
#include "drivers/embedded/oracle/oracle_translate.h"

#include <algorithm>
#include <set>

#include "dac/value.h"
#include "drivers/embedded/oracle/oracle_error.h"
#include "drivers/embedded/common/sqlite_db.h"
#include "platform/text.h"

namespace embedded::oracle {
namespace {

bool IsOneOf(const Token& t, std::initializer_list<std::string_view> words) {
  for (auto w : words) {
    if (t.Is(w)) return true;
  }
  return false;
}

bool IsName(const Token& t) { return t.kind == TokenKind::kWord || t.kind == TokenKind::kQuotedName; }

// Words that may follow a table reference without being its alias.
bool EndsTableReference(const Token& t) {
  return IsOneOf(t, {"WHERE",     "GROUP",  "ORDER", "HAVING",    "UNION",  "INTERSECT", "MINUS", "EXCEPT", "CONNECT",
                     "START",     "JOIN",   "INNER", "LEFT",      "RIGHT",  "FULL",      "OUTER", "CROSS",  "NATURAL",
                     "ON",        "USING",  "SET",   "VALUES",    "SELECT", "FOR",       "FETCH", "OFFSET", "LIMIT",
                     "PARTITION", "SAMPLE", "WITH",  "RETURNING", "MODEL",  "WINDOW",    "LOG"});
}

// Words that end a FROM list at their depth.
bool EndsFromList(const Token& t) {
  return IsOneOf(
      t, {"WHERE", "GROUP", "ORDER",  "HAVING", "UNION",  "INTERSECT", "MINUS", "EXCEPT", "CONNECT", "START",
          "FOR",   "FETCH", "OFFSET", "LIMIT",  "WINDOW", "MODEL",     "SET",   "VALUES", "SELECT",  "RETURNING"});
}

bool EndsOrderBy(const Token& t) {
  return IsOneOf(
      t, {"FETCH", "OFFSET", "LIMIT", "FOR", "ROWS", "RANGE", "GROUPS", "UNION", "INTERSECT", "MINUS", "EXCEPT"});
}

// `open` must index a "(". When no ")" matches it, the result is the last token's index, so
// callers never step past the end token.
std::size_t MatchingParen(const std::vector<Token>& t, std::size_t open) {
  int depth = 0;
  for (std::size_t k = open; k < t.size(); ++k) {
    if (t[k].IsSymbol("(")) ++depth;
    if (t[k].IsSymbol(")") && --depth == 0) return k;
  }
  return t.size() - 1;
}

class Translator {
 public:
  Translator(std::string_view sql, const std::vector<Token>& tokens, const TableResolver* resolve)
      : sql_(sql), t_(tokens), resolve_(resolve) {}

  // WITH names are gathered before the walk so TableReference can skip them at any depth. Step
  // returns the next index to read, which may skip several tokens.
  std::string Run() {
    CollectCommonTableNames();
    frames_.emplace_back();
    const std::size_t n = t_.size();
    for (std::size_t i = 0; i < n;) i = Step(i);
    return Apply();
  }

 private:
  enum class From { kNone, kExpectTable, kAfterTable };
  struct Frame {
    // A FROM only begins a table list in a frame where this is set. EXTRACT(YEAR FROM d) opens a
    // new frame, so its FROM is left alone.
    bool lists_tables = false;  // a SELECT or DELETE began at this depth: its FROM names tables
    From from = From::kNone;
    bool order_by = false;
    bool term_has_nulls = false;
    // term_tokens counts the tokens of the current ORDER BY term; zero means there is no term to
    // close. term_has_nulls records that the term already has a NULLS clause.
    std::size_t term_tokens = 0;
  };
  // Replaces sql_[begin, end) with text. An edit with begin equal to end is an insertion.
  struct Edit {
    std::size_t begin, end;
    std::string text;
  };

  void AddEdit(std::size_t begin, std::size_t end, std::string text) {
    edits_.push_back({begin, end, std::move(text)});
  }

  // Names a WITH clause gives its subqueries are no tables; a WITH may also
  // follow INSERT INTO t (...).
  void CollectCommonTableNames() {
    // Matches "WITH name AS" or "WITH name (". Bounds are checked only for these three tokens; the
    // rest relies on the list ending with an end token.
    for (std::size_t k = 0; k + 2 < t_.size(); ++k) {
      if (!t_[k].Is("WITH") || !IsName(t_[k + 1]) || !(t_[k + 2].Is("AS") || t_[k + 2].IsSymbol("("))) continue;
      std::size_t j = k + 1;
      // Walks "name [(columns)] AS (query), name ..." and stops at the first part that does not
      // fit. For example, WITH a AS (...), b (x) AS (...) SELECT adds A and B.
      while (IsName(t_[j])) {
        ctes_.insert(OracleName(t_[j++]));
        if (t_[j].IsSymbol("(")) j = MatchingParen(t_, j) + 1;
        if (!t_[j].Is("AS")) break;
        ++j;
        if (!t_[j].IsSymbol("(")) break;
        j = MatchingParen(t_, j) + 1;
        if (!t_[j].IsSymbol(",")) break;
        ++j;
      }
    }
  }

  // The ORDER BY term that ends before token i gets Oracle's order of NULLs.
  void EndOrderTerm(std::size_t i) {
    Frame& f = frames_.back();
    if (f.term_tokens > 0 && !f.term_has_nulls) {
      // The NULLS clause goes after the term's last token. "x DESC" gains " NULLS FIRST", while
      // "x" or "x ASC" gains " NULLS LAST".
      AddEdit(t_[i - 1].end, t_[i - 1].end, t_[i - 1].Is("DESC") ? " NULLS FIRST" : " NULLS LAST");
    }
    f.term_tokens = 0;
    f.term_has_nulls = false;
  }

  std::size_t TableReference(std::size_t i) {
    Frame& f = frames_.back();
    f.from = From::kAfterTable;
    // Returning i unchanged means nothing was consumed, and Step goes on to handle the token
    // itself.
    if (t_[i].IsSymbol("(")) return i;  // a subquery: the main loop walks into it
    if (!IsName(t_[i])) return i;
    TableName name;
    std::size_t j = i + 1;
    std::size_t end = t_[i].end;
    if (t_[j].IsSymbol(".") && IsName(t_[j + 1])) {
      name.schema = OracleName(t_[i]);
      name.name = OracleName(t_[j + 1]);
      end = t_[j + 1].end;
      j += 2;
    } else {
      name.name = OracleName(t_[i]);
    }
    // An unqualified name that a WITH clause defines stays as written; a schema-qualified one is
    // always resolved.
    if (!name.schema && ctes_.count(name.name)) return j;
    // TranslateExpression passes no resolver, so any table reference there fails with ORA-00900.
    if (!resolve_ || !*resolve_) throw OracleError(900, "invalid SQL statement");
    std::string replacement = (*resolve_)(name);
    const Token& next = t_[j];
    // An alias is present after AS, after a quoted name, or after a word that cannot follow a
    // table reference. "FROM emp e" keeps e; "FROM emp WHERE" has no alias.
    const bool has_alias = next.Is("AS") || next.kind == TokenKind::kQuotedName ||
                           (next.kind == TokenKind::kWord && !EndsTableReference(next));
    // Without an alias, the table's own name (quoted by QuoteSqliteName) becomes one. So "hr.emp"
    // is replaced together with its schema, and "emp.col" still resolves.
    if (!has_alias) replacement += " AS " + QuoteSqliteName(name.name);
    AddEdit(t_[i].begin, end, std::move(replacement));
    return j;
  }

  std::size_t Step(std::size_t i) {
    const Token& tok = t_[i];
    Frame& f = frames_.back();
    // The end token closes an ORDER BY term that is still open at the end of the statement.
    if (tok.kind == TokenKind::kEnd) {
      if (f.order_by) EndOrderTerm(i);
      return i + 1;
    }
    // When TableReference returns a later index it has consumed a name. For a subquery or a
    // non-name, the token falls through to the cases below.
    if (f.from == From::kExpectTable) {
      const std::size_t next = TableReference(i);
      if (next != i) return next;
    }
    if (tok.IsSymbol("(")) {
      // A "(" inside an ORDER BY term counts toward that term before its contents get a frame of
      // their own.
      if (f.order_by) ++f.term_tokens;
      frames_.emplace_back();
      return i + 1;
    }
    if (tok.IsSymbol(")")) {
      if (f.order_by) EndOrderTerm(i);
      // The root frame is never popped, so an unmatched ")" cannot empty the stack. After the pop,
      // the ")" counts toward the enclosing frame's term.
      if (frames_.size() > 1) frames_.pop_back();
      if (frames_.back().order_by) ++frames_.back().term_tokens;
      return i + 1;
    }
    if (f.order_by) {
      // A "," closes one term and the next begins. Neither token counts toward a term.
      if (tok.IsSymbol(",") || tok.IsSymbol(";")) {
        EndOrderTerm(i);
        return i + 1;
      }
      // A word from EndsOrderBy closes the last term and the ORDER BY, as with FETCH FIRST or the
      // ROWS of a window frame, and is then read as usual.
      if (EndsOrderBy(tok)) {
        EndOrderTerm(i);
        f.order_by = false;
      } else {
        if (tok.Is("NULLS")) f.term_has_nulls = true;
        ++f.term_tokens;
      }
    }
    if (tok.kind == TokenKind::kWord) return Word(i);
    if (tok.kind == TokenKind::kString && tok.text.empty()) {
      AddEdit(tok.begin, tok.end, "NULL");  // Oracle has no empty text: '' is NULL
    } else if (tok.IsSymbol(",") && f.from == From::kAfterTable) {
      f.from = From::kExpectTable;
    } else if (IsName(tok) && t_[i + 1].IsSymbol(".") && IsName(t_[i + 2]) && t_[i + 3].IsSymbol(".") &&
               IsName(t_[i + 4]) && (i == 0 || !t_[i - 1].IsSymbol("."))) {
      // schema.table.column: the table is known by its own name as alias.
      AddEdit(tok.begin, t_[i + 2].begin, "");
      // The index returned points at the table token, so the column's table and name are read next
      // as usual.
      return i + 2;
    }
    return i + 1;
  }

  std::size_t Word(std::size_t i) {
    const Token& tok = t_[i];
    Frame& f = frames_.back();
    // A qualified word follows a "."; a called word is followed by "(" or ".". Neither is taken
    // for a pseudo-column, so t.USER and USER.col keep their text.
    const bool qualified = i > 0 && t_[i - 1].IsSymbol(".");
    const bool called = t_[i + 1].IsSymbol("(") || t_[i + 1].IsSymbol(".");

    // SELECT resets FROM tracking for this depth: a set operator's second SELECT starts a new FROM
    // list.
    if (tok.Is("SELECT")) {
      f.lists_tables = true;
      f.from = From::kNone;
    } else if (tok.Is("FROM") && f.lists_tables) {
      f.from = From::kExpectTable;
    } else if (tok.Is("JOIN") && f.from != From::kNone) {
      f.from = From::kExpectTable;
    } else if (EndsFromList(tok)) {
      f.from = From::kNone;
    }
    // Both words are consumed, and term counting starts afresh for the first term.
    if (tok.Is("ORDER") && t_[i + 1].Is("BY")) {
      f.order_by = true;
      f.term_tokens = 0;
      f.term_has_nulls = false;
      return i + 2;
    }
    // Only a DELETE that is the statement's first token at the top level counts. "DELETE emp"
    // gains " FROM" and expects the table now; "DELETE FROM emp" gets its expectation from the
    // FROM, through lists_tables.
    if (tok.Is("DELETE") && frames_.size() == 1 && i == 0) {
      f.lists_tables = true;
      if (!t_[i + 1].Is("FROM")) {
        AddEdit(tok.end, tok.end, " FROM");
        f.from = From::kExpectTable;
      }
    } else if (tok.Is("UPDATE") && frames_.size() == 1 && i == 0) {
      f.from = From::kExpectTable;
    } else if (tok.Is("INTO") && i > 0 && t_[i - 1].Is("INSERT")) {
      f.from = From::kExpectTable;
    } else if ((tok.Is("DATE") || tok.Is("TIMESTAMP")) && t_[i + 1].kind == TokenKind::kString && !qualified) {
      // A literal that DateTime cannot parse fails with ORA-01861. A DATE literal drops its
      // fraction of a second, and both kinds become a quoted text in DateTime's own form.
      const auto value = dac::DateTime::Parse(platform::Trim(t_[i + 1].text));
      if (!value) throw OracleError(1861, "literal does not match format string");
      dac::DateTime d = *value;
      if (tok.Is("DATE")) d.nanosecond = 0;
      AddEdit(tok.begin, t_[i + 1].end, QuoteSqlString(d.ToString()));
      return i + 2;
    } else if (!qualified && !called) {
      if (tok.Is("SYSDATE") || tok.Is("CURRENT_DATE")) {
        AddEdit(tok.begin, tok.end, "SYSDATE()");
      } else if (tok.Is("SYSTIMESTAMP") || tok.Is("CURRENT_TIMESTAMP") || tok.Is("LOCALTIMESTAMP")) {
        AddEdit(tok.begin, tok.end, "SYSTIMESTAMP()");
      } else if (tok.Is("USER")) {
        AddEdit(tok.begin, tok.end, "SYS_CONTEXT('USERENV', 'SESSION_USER')");
      } else if (tok.Is("CURRENT_SCHEMA")) {
        AddEdit(tok.begin, tok.end, "SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA')");
      } else if (tok.Is("MINUS")) {
        AddEdit(tok.begin, tok.end, "EXCEPT");
      }
    }
    // Where a table is expected, TableReference has already resolved schema.table, so the strip
    // here applies only to column references.
    if (IsName(tok) && t_[i + 1].IsSymbol(".") && IsName(t_[i + 2]) && t_[i + 3].IsSymbol(".") && IsName(t_[i + 4]) &&
        !qualified && f.from != From::kExpectTable) {
      AddEdit(tok.begin, t_[i + 2].begin, "");
      return i + 2;
    }
    return i + 1;
  }

  std::string Apply() {
    // The stable sort keeps edits made at the same offset in the order they were added.
    std::stable_sort(edits_.begin(), edits_.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string out;
    out.reserve(sql_.size() + 64);
    std::size_t pos = 0;
    for (const Edit& e : edits_) {
      // An edit that starts inside text an earlier edit already replaced is dropped.
      if (e.begin < pos) continue;
      out.append(sql_.substr(pos, e.begin - pos));
      out += e.text;
      pos = e.end;
    }
    out.append(sql_.substr(pos));
    return out;
  }

  std::string_view sql_;
  const std::vector<Token>& t_;
  const TableResolver* resolve_;
  std::vector<Frame> frames_;
  std::vector<Edit> edits_;
  std::set<std::string> ctes_;
};

}  // namespace

std::string OracleName(const Token& token) {
  return token.kind == TokenKind::kWord ? platform::UpperAscii(token.text) : token.text;
}

StatementKind KindOf(const std::vector<Token>& t) {
  if (t.empty()) return StatementKind::kOther;
  // A statement that starts with "(" is taken for a query.
  if (t[0].Is("SELECT") || t[0].Is("WITH") || t[0].IsSymbol("(")) return StatementKind::kSelect;
  if (t[0].Is("INSERT")) return StatementKind::kInsert;
  if (t[0].Is("UPDATE")) return StatementKind::kUpdate;
  if (t[0].Is("DELETE")) return StatementKind::kDelete;
  return StatementKind::kOther;
}

std::vector<Token> StatementTokens(std::string_view sql) {
  std::vector<Token> tokens;
  try {
    tokens = Tokenize(sql);
  } catch (const LexError& e) {
    if (e.What() == LexError::Unclosed::kText) throw OracleError(1756, "quoted string not properly terminated");
    throw OracleError(900, "invalid SQL statement");
  }
  // A trailing ";" ends the statement in scripts; Oracle's call interface
  // takes the statement without it.
  while (tokens.size() >= 2 && tokens[tokens.size() - 2].IsSymbol(";")) {
    tokens.erase(tokens.end() - 2);
  }
  // One statement per call: a ";" inside is what Oracle refuses so (blocks
  // aside, which fail as statements the instance does not know).
  if (!tokens.front().Is("BEGIN") && !tokens.front().Is("DECLARE")) {
    for (const Token& t : tokens) {
      if (t.IsSymbol(";")) throw OracleError(911, "invalid character");
    }
  }
  return tokens;
}

TranslatedSql TranslateStatement(std::string_view sql, const TableResolver& resolve) {
  const std::vector<Token> tokens = StatementTokens(sql);
  TranslatedSql out;
  out.kind = KindOf(tokens);
  for (const Token& t : tokens) {
    if (t.kind == TokenKind::kQuotedName) out.quoted_names.push_back(t.text);
    if (t.kind == TokenKind::kWord) out.words.insert(platform::UpperAscii(t.text));
  }
  // The text ends where the last token ends: a dropped ";" stays out.
  const std::size_t end = tokens.size() >= 2 ? tokens[tokens.size() - 2].end : 0;
  out.text = Translator(sql.substr(0, end), tokens, &resolve).Run();
  return out;
}

std::string TranslateExpression(std::string_view expression) {
  const std::vector<Token> tokens = StatementTokens(expression);
  // The whole expression is translated, with no trimming of its end.
  return Translator(expression, tokens, nullptr).Run();
}

}  // namespace embedded::oracle
