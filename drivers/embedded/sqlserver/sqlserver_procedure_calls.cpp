#include "drivers/embedded/sqlserver/sqlserver_procedure_calls.h"

#include <map>
#include <optional>
#include <utility>

#include "drivers/embedded/sqlserver/sqlserver_batch.h"
#include "drivers/embedded/sqlserver/sqlserver_errors.h"
#include "platform/scope_guard.h"
#include "platform/text.h"

namespace embedded::sqlserver {
namespace {

// An argument's value as the parameter holds it: converted to the
// parameter's type, a text cut to the parameter's length as the server cuts it.
dac::Value ParameterValue(const SqlType& type, const dac::Value& v) {
  if (v.IsNull()) return v;
  if (type.IsText() && type.length != SqlType::kMax && v.Kind() == dac::ValueKind::kText &&
      platform::CharLength(v.AsText()) > static_cast<std::size_t>(type.length)) {
    const std::string& text = v.AsText();
    std::size_t at = 0;
    for (int k = 0; k < type.length; ++k) {
      ++at;
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return type.FromStored(type.ToStored(dac::Value(text.substr(0, at))));
  }
  return type.FromStored(type.ToStored(v));
}

std::string Folded(const std::string& parameter) { return platform::CaseFold(parameter.substr(1)); }

}  // namespace

std::vector<Argument> ReadArguments(StatementContext& ctx, std::size_t b, std::size_t e) {
  std::vector<Argument> args;
  for (const auto& [ab, ae] : SplitList(ctx, b, e)) {
    Argument a;
    std::size_t k = ab;
    if (ae - ab >= 3 && IsVariable(ctx.T(ab)) && ctx.T(ab + 1).IsSymbol("=")) {
      a.name = ctx.T(ab).text;
      k = ab + 2;
    }
    std::size_t end = ae;
    if (end - k >= 2 && (ctx.T(end - 1).Is("output") || ctx.T(end - 1).Is("out"))) {
      a.output = true;
      --end;
    }
    const Token& first = ctx.T(k);
    if (end - k == 1 && first.Is("default")) {
      a.is_default = true;
    } else if (end - k == 1 && (first.kind == TokenKind::kWord || first.kind == TokenKind::kQuotedName) &&
               first.text[0] != '@' && !first.Is("null")) {
      // A bare word passes as a text, as the server reads procedure arguments.
      a.value = dac::Value(first.text);
    } else if (end > k) {
      if (end - k == 1 && IsVariable(first)) a.variable = platform::CaseFold(first.text.substr(1));
      a.value = Evaluate(ctx, k, end);
    } else {
      SyntaxErrorAt(ctx, k);
    }
    args.push_back(std::move(a));
  }
  return args;
}

int CallProcedure(StatementContext& caller, const StoredModule& module, const std::vector<Argument>& args,
                  const std::string& called) {
  const ModuleDefinition& d = module.definition;
  std::vector<const Argument*> bound(d.parameters.size(), nullptr);
  std::size_t position = 0;
  bool named = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const Argument& a = args[k];
    if (a.name.empty()) {
      if (named) {
        throw ServerError(119, "42000",
                          "Must pass parameter number " + std::to_string(k + 1) +
                              " and subsequent parameters as '@name = value'. After the form '@name = value' has "
                              "been used, all subsequent parameters must be passed in the form '@name = value'.");
      }
      if (position >= d.parameters.size()) {
        throw ServerError(8144, "42000", "Procedure or function " + called + " has too many arguments specified.");
      }
      bound[position++] = &a;
      continue;
    }
    named = true;
    const ModuleParameter* p = d.Find(a.name);
    if (!p) throw ServerError(8145, "42000", a.name + " is not a parameter for procedure " + called + ".");
    const auto index = static_cast<std::size_t>(p - d.parameters.data());
    if (bound[index]) throw ServerError(8143, "42000", "Parameter '" + p->name + "' was supplied multiple times.");
    bound[index] = &a;
  }

  Session& session = caller.session;
  Session::ModuleNesting nesting(session);
  // The procedure's statements, read from its text after AS.
  const std::string body = module.text.substr(module.tokens[d.body_begin].begin);
  const std::vector<Token> tokens = Tokenize(body);
  const std::vector<Statement> statements = SplitBatch(tokens);
  const std::vector<dac::Value> no_params;
  StatementContext defaults{session, module.text, module.tokens, no_params, 0, false, caller.outcome};

  std::map<std::string, dac::Value> parameters;
  for (std::size_t k = 0; k < d.parameters.size(); ++k) {
    const ModuleParameter& p = d.parameters[k];
    const Argument* a = bound[k];
    if (a && a->output && !p.output) {
      throw ServerError(8162, "42000",
                        "The formal parameter \"" + p.name +
                            "\" was not declared as an OUTPUT parameter, but the actual parameter passed in "
                            "requested output.");
    }
    dac::Value value;
    if (a && !a->is_default) {
      value = a->value;
    } else if (p.HasDefault()) {
      value = Evaluate(defaults, p.default_begin, p.default_end);
    } else {
      throw ServerError(201, "42000",
                        "Procedure or function '" + module.name + "' expects parameter '" + p.name +
                            "', which was not supplied.");
    }
    parameters[Folded(p.name)] = ParameterValue(p.type, value);
  }

  StatementContext ctx{session, body, tokens, no_params, 0, caller.want_result, caller.outcome};
  ctx.listener = caller.listener;
  std::vector<std::pair<std::string, dac::Value>> outputs;
  {
    std::map<std::string, dac::Value> outer = std::exchange(session.Variables(), std::move(parameters));
    platform::ScopeGuard restore([&]() noexcept { session.Variables() = std::move(outer); });
    RunStatements(ctx, statements);
    for (std::size_t k = 0; k < d.parameters.size(); ++k) {
      const Argument* a = bound[k];
      if (a && a->output && !a->variable.empty()) {
        outputs.emplace_back(a->variable, session.Variables()[Folded(d.parameters[k].name)]);
      }
    }
  }
  for (auto& [variable, value] : outputs) session.Variables()[variable] = std::move(value);
  return ctx.returned ? ctx.return_value : 0;
}

}  // namespace embedded::sqlserver
