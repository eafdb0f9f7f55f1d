#include "dac/ms_stored_proc.h"

#include <cctype>
#include <vector>

#include "dac/command_timeout_scope.h"
#include "dac/sql_text.h"
#include "platform/scope_guard.h"
#include "platform/text.h"

namespace dac {
namespace {

constexpr char kReturnValue[] = "RETURN_VALUE";

// The parameters of a procedure, in its order; parameter_id 0 is a
// function's result, which a procedure does not have.
constexpr char kParametersQuery[] =
    "select name, system_type_id, max_length, precision, scale, is_output from sys.parameters "
    "where object_id = object_id(?) and parameter_id > 0 order by parameter_id";

struct ServerType {
  std::int64_t system_type_id;  // sys.types.system_type_id
  FieldType field_type;
  const char* name;
};

constexpr ServerType kServerTypes[] = {
    {34, FieldType::ftBlob, "image"},
    {35, FieldType::ftMemo, "text"},
    {36, FieldType::ftGuid, "uniqueidentifier"},
    {40, FieldType::ftDate, "date"},
    {41, FieldType::ftTime, "time"},
    {42, FieldType::ftDateTime, "datetime2"},
    {43, FieldType::ftDateTime, "datetimeoffset"},
    {48, FieldType::ftWord, "tinyint"},
    {52, FieldType::ftSmallint, "smallint"},
    {56, FieldType::ftInteger, "int"},
    {58, FieldType::ftDateTime, "smalldatetime"},
    {59, FieldType::ftFloat, "real"},
    {60, FieldType::ftCurrency, "money"},
    {61, FieldType::ftDateTime, "datetime"},
    {62, FieldType::ftFloat, "float"},
    {99, FieldType::ftWideMemo, "ntext"},
    {104, FieldType::ftBoolean, "bit"},
    {106, FieldType::ftBCD, "decimal"},
    {108, FieldType::ftBCD, "numeric"},
    {122, FieldType::ftCurrency, "smallmoney"},
    {127, FieldType::ftLargeint, "bigint"},
    {165, FieldType::ftVarBytes, "varbinary"},
    {167, FieldType::ftString, "varchar"},
    {173, FieldType::ftBytes, "binary"},
    {175, FieldType::ftFixedChar, "char"},
    {231, FieldType::ftWideString, "nvarchar"},
    {239, FieldType::ftFixedChar, "nchar"},
};

ServerType TypeOf(std::int64_t system_type_id) {
  for (const ServerType& t : kServerTypes) {
    if (t.system_type_id == system_type_id) return t;
  }
  return {system_type_id, FieldType::ftUnknown, "sql_variant"};
}

bool IsWide(std::int64_t system_type_id) { return system_type_id == 231 || system_type_id == 239; }

// The declaration of a variable that receives an output parameter.
std::string DeclaredType(std::int64_t system_type_id, std::int64_t max_length, std::int64_t precision,
                         std::int64_t scale) {
  const std::string name = TypeOf(system_type_id).name;
  switch (system_type_id) {
    case 165:
    case 167:
    case 173:
    case 175:
    case 231:
    case 239: {
      if (max_length < 0) return name + "(max)";
      const std::int64_t length = IsWide(system_type_id) ? max_length / 2 : max_length;
      return name + "(" + std::to_string(length) + ")";
    }
    case 106:
    case 108:
      return name + "(" + std::to_string(precision) + ", " + std::to_string(scale) + ")";
    default:
      return name;
  }
}

// A parameter name as the catalogue gives it ("@p_a") goes into the call's
// text: it must be a plain name, whatever the server holds.
std::string PlainParameterName(const std::string& written, const std::string& procedure) {
  const std::string name = written.starts_with('@') ? written.substr(1) : written;
  bool plain = !name.empty();
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '_' && c != '#' && c != '$' && c != '@' && u < 0x80) plain = false;
  }
  if (!plain) throw DatabaseError("Stored procedure '" + procedure + "' has a parameter named '" + written + "'");
  return name;
}

std::int64_t IntegerOf(const Value& v) { return v.Kind() == ValueKind::kInteger ? v.AsInteger() : 0; }

bool IsSet(const Value& v) {
  if (v.Kind() == ValueKind::kBoolean) return v.AsBoolean();
  return IntegerOf(v) != 0;
}

bool IsOutput(ParamType type) { return type == ParamType::ptOutput || type == ParamType::ptInputOutput; }

}  // namespace

MSStoredProc::~MSStoredProc() { CloseQuietly(); }

void MSStoredProc::SetStoredProcName(std::string name) {
  Close();
  if (name != name_) SqlDataSet::Params().Clear();
  name_ = std::move(name);
  prepared_ = false;
  if (!name_.empty() && UsedConnection() && UsedConnection()->Connected()) PrepareSQL();
}

std::string MSStoredProc::ProcedureReference() const {
  if (platform::Trim(name_).empty()) throw DatabaseError("StoredProcName must be set");
  return QuoteName(platform::Trim(name_));
}

void MSStoredProc::PrepareSQL() {
  ProcedureReference();  // a name must be set
  // object_id reads the name as written: "pX", "dbo.pX", "[dbo].[p X]".
  const std::string reference = platform::Trim(name_);
  dac::Connection& connection = ServerConnection();
  CommandTimeoutScope timeout(connection, CommandTimeout);
  dac::Params read;
  declared_.clear();
  Param& status = read.Add(kReturnValue);
  status.param_type = ParamType::ptResult;
  status.data_type = FieldType::ftInteger;
  {
    const auto cursor = connection.Query(kParametersQuery, {Value(reference)});
    std::vector<Row> rows;
    while (cursor->Fetch(rows, 100)) {
    }
    for (const Row& row : rows) {
      Param& p = read.Add(PlainParameterName(row.at(0).ToText(), name_));
      const std::int64_t type_id = IntegerOf(row.at(1));
      // An OUTPUT parameter also takes the caller's value in.
      p.param_type = IsSet(row.at(5)) ? ParamType::ptInputOutput : ParamType::ptInput;
      p.data_type = TypeOf(type_id).field_type;
      const std::int64_t length = IntegerOf(row.at(2));
      p.size = static_cast<int>(length < 0 ? 0 : IsWide(type_id) ? length / 2 : length);
      declared_[p.name] = DeclaredType(type_id, length, IntegerOf(row.at(3)), IntegerOf(row.at(4)));
    }
    if (rows.empty()) {
      const auto probe = connection.Query("select object_id(?)", {Value(reference)});
      std::vector<Row> found;
      probe->Fetch(found, 1);
      if (found.empty() || found.front().empty() || found.front().front().IsNull()) {
        throw DatabaseError("Could not find stored procedure '" + name_ + "'.");
      }
    }
  }
  // Values already given keep their place under the same name.
  for (const Param& old : SqlDataSet::Params()) {
    Param* same = read.FindParam(old.name);
    if (same && old.param_type != ParamType::ptResult && (old.bound || !old.value.IsNull())) {
      same->value = old.value;
      same->bound = old.bound;
    }
  }
  SqlDataSet::Params() = std::move(read);
  prepared_ = true;
}

void MSStoredProc::EnsurePrepared() {
  if (!prepared_) PrepareSQL();
}

dac::Params& MSStoredProc::Params() {
  EnsurePrepared();
  return SqlDataSet::Params();
}

Param& MSStoredProc::ParamByName(std::string_view name) { return Params().ParamByName(name); }

std::string MSStoredProc::BuildCall(std::vector<Value>& values) {
  EnsurePrepared();
  values.clear();
  std::string declarations = std::string("declare @") + kReturnValue + " int;\n";
  std::string arguments;
  std::string outputs = std::string("select @") + kReturnValue + " as [@" + kReturnValue + "]";
  std::vector<Value> argument_values;
  for (const Param& p : SqlDataSet::Params()) {
    if (p.param_type == ParamType::ptResult) continue;
    const std::string variable = "@" + p.name;
    if (IsOutput(p.param_type)) {
      // An output parameter goes through a variable of the batch, which
      // starts with the caller's value.
      const auto declared = declared_.find(p.name);
      declarations +=
          "declare " + variable + " " + (declared == declared_.end() ? "sql_variant" : declared->second) + " = ?;\n";
      values.push_back(p.param_type == ParamType::ptOutput ? Value() : p.value);
      if (!arguments.empty()) arguments += ", ";
      arguments += variable + " = " + variable + " output";
      outputs += ", " + variable + " as [" + variable + "]";
      continue;
    }
    if (!p.bound && p.value.IsNull()) continue;
    if (!arguments.empty()) arguments += ", ";
    arguments += variable + " = ?";
    argument_values.push_back(p.value);
  }
  values.insert(values.end(), argument_values.begin(), argument_values.end());
  std::string call = declarations + "exec @" + kReturnValue + " = " + ProcedureReference();
  if (!arguments.empty()) call += " " + arguments;
  return call + ";\n" + outputs;
}

std::unique_ptr<Cursor> MSStoredProc::RunCall() {
  std::vector<Value> values;
  const std::string call = BuildCall(values);
  dac::Connection& connection = ServerConnection();
  CommandTimeoutScope timeout(connection, CommandTimeout);
  auto cursor = connection.Query(call, values);
  const auto& columns = cursor->Columns();
  const std::string status_column = std::string("@") + kReturnValue;
  if (columns.empty() || columns.front().name != status_column) return cursor;
  // The batch's closing select: the procedure returned no rows.
  std::vector<Row> rows;
  while (rows.empty() && cursor->Fetch(rows, 1)) {
  }
  if (!rows.empty()) {
    for (std::size_t i = 0; i < columns.size() && i < rows.front().size(); ++i) {
      if (Param* p = SqlDataSet::Params().FindParam(std::string_view(columns[i].name).substr(1))) {
        p->SetValue(rows.front()[i]);
      }
    }
  }
  return nullptr;
}

void MSStoredProc::ExecProc() {
  Close();
  auto rows = RunCall();
  if (!rows) return;
  pending_ = std::move(rows);
  platform::ScopeGuard forget([this]() noexcept { pending_.reset(); });
  Open();
}

std::unique_ptr<Cursor> MSStoredProc::OpenQuery() {
  if (pending_) return std::move(pending_);
  auto rows = RunCall();
  if (!rows) throw DatabaseError("Stored procedure '" + name_ + "' returned no rows to open");
  return rows;
}

}  // namespace dac
