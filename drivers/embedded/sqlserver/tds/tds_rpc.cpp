#include "drivers/embedded/sqlserver/tds/tds_rpc.h"

#include <algorithm>
#include <map>

#include "drivers/embedded/common/sql_lexer.h"
#include "drivers/embedded/sqlserver/sqlserver_errors.h"
#include "platform/text.h"

namespace embedded::sqlserver::tds {
namespace {

// Bytes that end a call's parameters and start the next call (7.2 and later,
// earlier versions, and the "do not execute" flag).
bool IsBatchSeparator(std::uint8_t b) { return b == 0xFF || b == 0x80 || b == 0xFE; }

}  // namespace

void SkipAllHeaders(TdsReader& r) {
  const std::uint32_t total = r.U32();
  if (total < 4) throw TdsProtocolError("The request's headers give a length below their own size");
  r.Skip(total - 4);
}

std::optional<RpcCall> ReadRpcCall(TdsReader& r) {
  if (r.AtEnd()) return std::nullopt;
  RpcCall call;
  const std::uint16_t name_length = r.U16();
  if (name_length == 0xFFFF) {
    call.proc_id = r.U16();
  } else {
    call.name = r.Utf16(name_length);
  }
  r.Skip(2);  // option flags: recompile, no metadata
  while (!r.AtEnd()) {
    const std::uint8_t first = r.Byte();
    if (IsBatchSeparator(first)) break;
    RpcParam p;
    p.name = r.Utf16(first);
    const std::uint8_t status = r.Byte();
    p.output = (status & 0x01) != 0;
    p.type = ReadParamType(r);
    p.value = ReadParamValue(r, p.type);
    call.params.push_back(std::move(p));
  }
  return call;
}

std::vector<std::string> DeclaredNames(const std::string& declaration) {
  std::vector<Token> tokens;
  try {
    tokens = Tokenize(declaration);
  } catch (const LexError&) {
    throw TdsUnsupported("The parameter declaration cannot be read: " + declaration);
  }
  std::vector<std::string> names;
  int depth = 0;
  bool expect_name = true;
  for (const Token& t : tokens) {
    if (t.kind == TokenKind::kEnd) break;
    if (t.IsSymbol("(")) ++depth;
    if (t.IsSymbol(")")) --depth;
    if (depth == 0 && t.IsSymbol(",")) {
      expect_name = true;
      continue;
    }
    if (expect_name) {
      if (t.kind != TokenKind::kWord || t.text.size() < 2 || t.text[0] != '@') {
        throw TdsUnsupported("The parameter declaration cannot be read: " + declaration);
      }
      names.push_back(t.text);
      expect_name = false;
    }
  }
  return names;
}

BoundStatement BindMarkers(const std::string& statement, const std::vector<std::string>& declared,
                           const std::vector<RpcParam>& values, const std::string& declaration) {
  auto is_declared = [&](const std::string& name) {
    return std::any_of(declared.begin(), declared.end(), [&](const std::string& d) { return platform::SameText(d, name); });
  };
  // Which value each declared marker takes: a value named after it, else the
  // next value without such a name.
  std::map<std::string, const dac::Value*> by_name;
  std::vector<const dac::Value*> positional;
  for (const RpcParam& p : values) {
    if (!p.name.empty() && is_declared(p.name)) {
      by_name[platform::CaseFold(p.name)] = &p.value;
    } else {
      positional.push_back(&p.value);
    }
  }
  std::size_t next = 0;
  for (const std::string& d : declared) {
    if (next < positional.size() && by_name.emplace(platform::CaseFold(d), positional[next]).second) ++next;
  }

  std::vector<Token> tokens;
  try {
    tokens = Tokenize(statement);
  } catch (const LexError&) {
    return {statement, {}};  // the batch reports the unclosed quote or comment
  }
  BoundStatement out;
  std::size_t copied = 0;
  for (const Token& t : tokens) {
    if (t.kind != TokenKind::kWord || t.text.size() < 2 || t.text[0] != '@' || t.text[1] == '@') continue;
    if (!is_declared(t.text)) continue;
    const auto value = by_name.find(platform::CaseFold(t.text));
    if (value == by_name.end()) {
      throw ServerError(8178, "07002",
                        "The parameterized query '(" + declaration + ")" + statement.substr(0, 100) +
                            "' expects the parameter '" + t.text + "', which was not supplied.");
    }
    out.sql.append(statement, copied, t.begin - copied);
    out.sql += '?';
    copied = t.end;
    out.values.push_back(*value->second);
  }
  out.sql.append(statement, copied, std::string::npos);
  return out;
}

}  // namespace embedded::sqlserver::tds
