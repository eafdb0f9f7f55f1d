// Procedures and functions (modules) of an embedded SQL Server database: the
// reading of their CREATE statements and their place in the database's
// catalogue (__tsql_modules, __tsql_parameters; sys.objects, sys.procedures,
// sys.parameters, sys.sql_modules), so that they survive a reopening.
//
// The subset of T-SQL read here:
//   CREATE [OR ALTER] | ALTER PROC[EDURE] name [(] @p type [= constant]
//     [OUT[PUT]], ... [)] AS statements
//   CREATE [OR ALTER] | ALTER FUNCTION name (@p type [= constant], ...)
//     RETURNS type AS BEGIN RETURN expression END
//   CREATE [OR ALTER] | ALTER FUNCTION name (@p type [= constant], ...)
//     RETURNS TABLE AS RETURN [(] select [)]
//   DROP PROC[EDURE] | FUNCTION [IF EXISTS] name, ...
// The name may carry the schema dbo. A module is kept as the statement's text
// and read again when it runs. Views, triggers, multi-statement table
// functions and WITH options are refused with a message that names them.
//
// Threads: as the session's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/embedded/common/sql_lexer.h"
#include "drivers/embedded/common/sqlite_db.h"
#include "drivers/embedded/sqlserver/sqlserver_translate.h"
#include "drivers/embedded/sqlserver/sqlserver_types.h"

namespace embedded::sqlserver {

enum class ModuleKind { kProcedure, kScalarFunction, kInlineFunction };

struct ModuleParameter {
  std::string name;  // with the "@", as declared
  SqlType type;
  bool output = false;
  // The default's tokens in the definition; none when begin == end.
  std::size_t default_begin = 0;
  std::size_t default_end = 0;
  bool HasDefault() const { return default_end > default_begin; }
};

struct ModuleDefinition {
  ModuleKind kind = ModuleKind::kProcedure;
  ObjectName name;
  bool alter = false;     // ALTER ...
  bool or_alter = false;  // CREATE OR ALTER ...
  std::vector<ModuleParameter> parameters;
  std::optional<SqlType> returns;  // scalar functions
  // Procedures: the statements after AS. Scalar functions: the expression
  // of RETURN. Inline functions: the query of RETURN.
  std::size_t body_begin = 0;
  std::size_t body_end = 0;

  // The parameter named `name` (with "@") without regard to case, or nullptr.
  const ModuleParameter* Find(const std::string& parameter) const;
};

// Reads the CREATE or ALTER statement in tokens[begin, end) of `text`.
// Throws dac::DriverError: "Incorrect syntax near" (102) where the statement
// breaks the forms above, the server's refusal of a database prefix (166) or
// of a parameter named twice (134), and "does not support" (40000) for the
// forms outside the subset.
ModuleDefinition ParseModule(std::string_view text, const std::vector<Token>& tokens, std::size_t begin,
                             std::size_t end);

// A module as the catalogue holds it, read again and ready to run.
struct StoredModule {
  std::int64_t object_id = 0;
  std::string name;  // as created
  std::string text;  // the CREATE statement as written
  std::vector<Token> tokens;
  ModuleDefinition definition;
};

// The modules of the database in SQLite schema `schema` of a handle.
class ModuleCatalogue {
 public:
  ModuleCatalogue(SqliteDb& db, std::string schema) : db_(db), schema_(std::move(schema)) {}

  // The module named `name` (compared without regard to case), or nothing.
  std::shared_ptr<const StoredModule> Find(const std::string& name);

  // Records a new module, or replaces the one of the same name (keeping its
  // object_id). `text` is the statement as written. The caller checks the
  // names.
  void Store(const ModuleDefinition& definition, const std::string& text, std::optional<std::int64_t> replacing);

  void Drop(std::int64_t object_id);

 private:
  SqliteDb& db_;
  std::string schema_;
};

}  // namespace embedded::sqlserver
