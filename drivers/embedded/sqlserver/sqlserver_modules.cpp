#include "drivers/embedded/sqlserver/sqlserver_modules.h"

#include "drivers/embedded/sqlserver/sqlserver_errors.h"
#include "drivers/embedded/sqlserver/sqlserver_objects.h"
#include "drivers/embedded/sqlserver/sqlserver_system_types.h"
#include "platform/text.h"

namespace embedded::sqlserver {
namespace {

bool IsParameterName(const Token& t) {
  return t.kind == TokenKind::kWord && t.text.size() > 1 && t.text[0] == '@' && t.text[1] != '@';
}

const char* TypeCode(ModuleKind kind) {
  switch (kind) {
    case ModuleKind::kProcedure: return "P";
    case ModuleKind::kScalarFunction: return "FN";
    case ModuleKind::kInlineFunction: return "IF";
  }
  return "P";
}

class ModuleReader {
 public:
  ModuleReader(std::string_view text, const std::vector<Token>& tokens, std::size_t end)
      : text_(text), t_(tokens), end_(end) {}

  ModuleDefinition Read(std::size_t i) {
    ModuleDefinition d;
    if (t_[i].Is("alter")) {
      d.alter = true;
      ++i;
    } else {
      ++i;
      if (t_[i].Is("or")) {
        if (!t_[i + 1].Is("alter")) SyntaxAt(i + 1);
        d.or_alter = true;
        i += 2;
      }
    }
    const bool function = t_[i].Is("function");
    if (!function && !t_[i].Is("proc") && !t_[i].Is("procedure")) {
      throw NotSupported((d.alter ? "ALTER " : "CREATE ") + platform::UpperAscii(t_[i].text));
    }
    d.kind = function ? ModuleKind::kScalarFunction : ModuleKind::kProcedure;
    const std::string statement = function ? "FUNCTION" : "PROCEDURE";
    ++i;
    const auto name = ReadObjectName(t_, i);
    if (!name || name->end > end_) SyntaxAt(i);
    if (name->parts.size() > 2) {
      throw ServerError(166, "42000",
                        "'CREATE/ALTER " + statement +
                            "' does not allow specifying the database name as a prefix to the object name.");
    }
    if (!name->Schema().empty() && !platform::SameText(name->Schema(), "dbo")) {
      throw NotSupported("schemas other than dbo");
    }
    d.name = *name;
    i = name->end;

    if (t_[i].IsSymbol("(")) {
      const std::size_t close = Matching(i);
      ReadParameters(d, i + 1, close);
      i = close + 1;
    } else if (function) {
      SyntaxAt(i);
    } else {
      std::size_t as = i;
      while (as < end_ && !(t_[as].Is("as") && !IsParameterName(t_[as - 1])) && !t_[as].Is("with") &&
             !t_[as].Is("for")) {
        ++as;
      }
      ReadParameters(d, i, as);
      i = as;
    }
    if (t_[i].Is("with") || t_[i].Is("for")) throw NotSupported(platform::UpperAscii(t_[i].text) + " options of modules");

    if (!function) {
      if (!t_[i].Is("as")) SyntaxAt(i);
      if (i + 1 >= end_) SyntaxAt(end_);
      d.body_begin = i + 1;
      d.body_end = end_;
      return d;
    }

    if (!t_[i].Is("returns")) SyntaxAt(i);
    ++i;
    if (IsParameterName(t_[i])) throw NotSupported("multi-statement table-valued functions");
    if (t_[i].Is("table")) {
      d.kind = ModuleKind::kInlineFunction;
      ++i;
    } else {
      const std::size_t type_begin = i;
      while (i < end_ && !t_[i].Is("as") && !t_[i].Is("with") && !t_[i].Is("begin")) ++i;
      d.returns = Type(type_begin, i, 0);
    }
    if (t_[i].Is("with")) throw NotSupported("WITH options of modules");
    if (t_[i].Is("as")) ++i;

    if (d.kind == ModuleKind::kInlineFunction) {
      if (!t_[i].Is("return")) SyntaxAt(i);
      ++i;
      if (t_[i].IsSymbol("(") && Matching(i) == end_ - 1) {
        d.body_begin = i + 1;
        d.body_end = end_ - 1;
      } else {
        d.body_begin = i;
        d.body_end = end_;
      }
      if (d.body_begin >= d.body_end) SyntaxAt(d.body_end);
      if (!t_[d.body_begin].Is("select") && !t_[d.body_begin].Is("with")) SyntaxAt(d.body_begin);
      return d;
    }

    if (!t_[i].Is("begin")) SyntaxAt(i);
    ++i;
    if (!t_[i].Is("return")) throw NotSupported("scalar functions other than BEGIN RETURN expression END");
    std::size_t last = end_;
    if (last <= i + 1 || !t_[last - 1].Is("end")) SyntaxAt(last);
    --last;
    while (last > i + 1 && t_[last - 1].IsSymbol(";")) --last;
    d.body_begin = i + 1;
    d.body_end = last;
    if (d.body_begin >= d.body_end) SyntaxAt(d.body_end);
    return d;
  }

 private:
  [[noreturn]] void SyntaxAt(std::size_t i) const {
    if (i >= end_ || t_[i].kind == TokenKind::kEnd) throw IncorrectSyntaxAtEnd();
    throw IncorrectSyntax(t_[i].text);
  }

  std::size_t Matching(std::size_t open) const {
    int depth = 0;
    for (std::size_t i = open; i < end_; ++i) {
      if (t_[i].IsSymbol("(")) ++depth;
      if (t_[i].IsSymbol(")") && --depth == 0) return i;
    }
    throw IncorrectSyntaxAtEnd();
  }

  SqlType Type(std::size_t b, std::size_t e, std::size_t position) const {
    if (b >= e) SyntaxAt(e);
    const std::string declared(text_.substr(t_[b].begin, t_[e - 1].end - t_[b].begin));
    const auto type = SqlType::Parse(declared);
    if (!type) {
      throw ServerError(2715, "42000",
                        "Column, parameter, or variable #" + std::to_string(position) + ": Cannot find data type " +
                            t_[b].text + ".");
    }
    return *type;
  }

  // "@p [AS] type [= constant] [OUT | OUTPUT]", separated by commas.
  void ReadParameters(ModuleDefinition& d, std::size_t b, std::size_t e) {
    std::size_t start = b;
    int depth = 0;
    for (std::size_t i = b; i <= e; ++i) {
      if (i < e && t_[i].IsSymbol("(")) ++depth;
      if (i < e && t_[i].IsSymbol(")")) --depth;
      if (i < e && !(depth == 0 && t_[i].IsSymbol(","))) continue;
      if (i == e && start == e && d.parameters.empty()) break;
      ReadParameter(d, start, i);
      start = i + 1;
    }
  }

  void ReadParameter(ModuleDefinition& d, std::size_t b, std::size_t e) {
    if (b >= e || !IsParameterName(t_[b])) SyntaxAt(b);
    ModuleParameter p;
    p.name = t_[b].text;
    if (d.Find(p.name)) {
      throw ServerError(134, "42000",
                        "The variable name '" + p.name +
                            "' has already been declared. Variable names must be unique within a query batch or "
                            "stored procedure.");
    }
    std::size_t k = b + 1;
    if (k < e && t_[k].Is("as")) ++k;
    const std::size_t type_begin = k;
    while (k < e && !t_[k].IsSymbol("=") && !t_[k].Is("out") && !t_[k].Is("output") && !t_[k].Is("readonly") &&
           !t_[k].Is("varying") && !t_[k].Is("null") && !t_[k].Is("not")) {
      ++k;
    }
    p.type = Type(type_begin, k, d.parameters.size() + 1);
    if (k < e && (t_[k].Is("varying") || t_[k].Is("readonly"))) {
      throw NotSupported(platform::UpperAscii(t_[k].text) + " parameters");
    }
    if (k < e && t_[k].Is("not")) ++k;
    if (k < e && t_[k].Is("null")) ++k;
    if (k < e && t_[k].IsSymbol("=")) {
      p.default_begin = ++k;
      while (k < e && !t_[k].Is("out") && !t_[k].Is("output") && !t_[k].Is("readonly")) ++k;
      p.default_end = k;
      if (!p.HasDefault()) SyntaxAt(k);
    }
    if (k < e && (t_[k].Is("out") || t_[k].Is("output"))) {
      p.output = true;
      ++k;
    }
    if (k < e && t_[k].Is("readonly")) throw NotSupported("READONLY parameters");
    if (k < e) SyntaxAt(k);
    d.parameters.push_back(std::move(p));
  }

  std::string_view text_;
  const std::vector<Token>& t_;
  std::size_t end_;
};

}  // namespace

const ModuleParameter* ModuleDefinition::Find(const std::string& parameter) const {
  for (const auto& p : parameters) {
    if (platform::SameText(p.name, parameter)) return &p;
  }
  return nullptr;
}

ModuleDefinition ParseModule(std::string_view text, const std::vector<Token>& tokens, std::size_t begin,
                             std::size_t end) {
  return ModuleReader(text, tokens, end).Read(begin);
}

std::shared_ptr<const StoredModule> ModuleCatalogue::Find(const std::string& name) {
  auto st = db_.Prepare("SELECT object_id, name, definition FROM " + schema_ + ".__tsql_modules WHERE name = ?");
  st.Bind(1, dac::Value(name));
  if (!st.Step()) return nullptr;
  auto module = std::make_shared<StoredModule>();
  module->object_id = st.ColumnInt(0);
  module->name = st.ColumnText(1);
  module->text = st.ColumnText(2);
  module->tokens = Tokenize(module->text);
  module->definition = ParseModule(module->text, module->tokens, 0, module->tokens.size() - 1);
  return module;
}

void ModuleCatalogue::Store(const ModuleDefinition& d, const std::string& text,
                            std::optional<std::int64_t> replacing) {
  const std::int64_t object_id = replacing ? *replacing : NextObjectId(db_, schema_);
  if (replacing) {
    auto update = db_.Prepare("UPDATE " + schema_ +
                              ".__tsql_modules SET type = ?, definition = ?, modify_date = getdate() "
                              "WHERE object_id = ?");
    update.BindAll({dac::Value(TypeCode(d.kind)), dac::Value(text), dac::Value(object_id)});
    update.Step();
    db_.Exec("DELETE FROM " + schema_ + ".__tsql_parameters WHERE object_id = " + std::to_string(object_id));
  } else {
    auto insert = db_.Prepare("INSERT INTO " + schema_ +
                              ".__tsql_modules (object_id, name, type, definition, create_date, modify_date) "
                              "VALUES (?, ?, ?, ?, getdate(), getdate())");
    insert.BindAll({dac::Value(object_id), dac::Value(d.name.Object()), dac::Value(TypeCode(d.kind)),
                    dac::Value(text)});
    insert.Step();
  }
  auto parameter = db_.Prepare("INSERT INTO " + schema_ +
                               ".__tsql_parameters (object_id, parameter_id, name, declared_type, system_type_id, "
                               "max_length, precision, scale, is_output) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  auto add = [&](int id, const std::string& name, const SqlType& type, bool output) {
    const SystemTypeInfo info = SystemTypeOf(type);
    parameter.BindAll({dac::Value(object_id), dac::Value(id), dac::Value(name), dac::Value(type.ToString()),
                       dac::Value(info.system_type_id), dac::Value(info.max_length), dac::Value(info.precision),
                       dac::Value(info.scale), dac::Value(output)});
    parameter.Step();
    parameter.Reset();
  };
  // A scalar function's result is its parameter 0, unnamed, as the server lists it.
  if (d.returns) add(0, "", *d.returns, true);
  for (std::size_t k = 0; k < d.parameters.size(); ++k) {
    const auto& p = d.parameters[k];
    add(static_cast<int>(k + 1), p.name, p.type, p.output);
  }
}

void ModuleCatalogue::Drop(std::int64_t object_id) {
  const std::string id = std::to_string(object_id);
  db_.Exec("DELETE FROM " + schema_ + ".__tsql_parameters WHERE object_id = " + id);
  db_.Exec("DELETE FROM " + schema_ + ".__tsql_modules WHERE object_id = " + id);
}

}  // namespace embedded::sqlserver
