#include "drivers/embedded/sqlserver/tds/tds_result_listener.h"

#include <algorithm>
#include <vector>

#include "drivers/embedded/sqlserver/tds/tds_protocol.h"
#include "drivers/embedded/sqlserver/tds/tds_tokens.h"
#include "drivers/embedded/sqlserver/tds/tds_types.h"

namespace embedded::sqlserver::tds {
namespace {

// Errors that end the batch they occur in, not only their statement, as on
// a server: compile errors (syntax, names that do not resolve) and
// conversion failures.
bool EndsBatch(const dac::DriverError& e) {
  switch (e.NativeError()) {
    case 102: case 105: case 113: case 137: case 156: case 170: case 207: case 208: case 245: case 8114:
    case 241:
      return true;
    default:
      return false;
  }
}

// What a result hands out of a text, ntext, image or (max) value under SET
// TEXTSIZE: at most `bytes` bytes as the value travels (one a character in a
// code page, two a UTF-16 unit); other values whole.
void CutToTextSize(const SqlType& t, dac::Value& v, int bytes) {
  const bool lob = t.base == BaseType::kText || t.base == BaseType::kNtext || t.base == BaseType::kImage ||
                   t.length == SqlType::kMax;
  if (!lob || v.IsNull() || bytes < 0) return;
  const auto limit = static_cast<std::size_t>(bytes);
  if (v.Kind() == dac::ValueKind::kBytes) {
    if (v.AsBytes().size() > limit) v = dac::Value(dac::Bytes(v.AsBytes().begin(), v.AsBytes().begin() + limit));
    return;
  }
  if (v.Kind() != dac::ValueKind::kText) return;
  const bool wide = t.base == BaseType::kNtext || t.base == BaseType::kNvarchar;
  const std::string& s = v.AsText();
  std::size_t used = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    const std::size_t cost = wide ? (length == 4 ? 4 : 2) : 1;
    if (used + cost > limit) {
      v = dac::Value(s.substr(0, i));
      return;
    }
    used += cost;
    i += length;
  }
}

// How much of a result is read ahead to type its columns typed by value.
constexpr std::size_t kTypingBytes = 16u << 20;

}  // namespace

ResultListener::ResultListener(Response& out, const Session& session, std::uint8_t done_token,
                               std::optional<dac::Row>* call_result)
    : out_(out),
      session_(session),
      collation_(session.DatabaseCollation()),
      done_token_(done_token),
      in_transaction_(session.InTransaction()),
      call_result_(call_result) {}

void ResultListener::Rows(ResultSet& result) {
  const auto& columns = result.Columns();
  if (call_result_ && !columns.empty() && columns[0].name == kCallResultColumn) {
    dac::Row row;
    if (result.Next(row)) *call_result_ = std::move(row);
    return;
  }
  std::vector<SqlType> types;
  types.reserve(columns.size());
  for (const auto& c : columns) types.push_back(ResultType(c.declared_type));
  // A column the server typed by its first value is typed by the rows
  // themselves (as many as kTypingBytes hold), so that no later value is cut
  // or changed to fit the first.
  bool by_value = false;
  for (std::size_t i = 0; i < columns.size(); ++i) by_value = by_value || result.TypedByValue(i);
  std::vector<dac::Row> ahead;
  bool complete = true;
  if (by_value) {
    std::size_t bytes = 0;
    for (dac::Row row; bytes < kTypingBytes;) {
      if (!result.Next(row)) break;
      bytes += dac::HeldBytes(row);
      ahead.push_back(std::move(row));
    }
    complete = result.AtEnd();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (result.TypedByValue(i)) types[i] = FittingType(ahead, i, collation_.code_page, complete);
    }
  }
  WriteColMetadata(out_.Next(), columns, types, collation_);
  std::uint64_t count = 0;
  auto send = [&](dac::Row& row) {
    for (std::size_t i = 0; i < row.size() && i < types.size(); ++i) CutToTextSize(types[i], row[i], session_.TextSize());
    WriteRow(out_.Next(), row, types, collation_);
    ++count;
    if (out_.Pump()) throw TdsCancelled{};
  };
  for (auto& row : ahead) send(row);
  for (dac::Row row; result.Next(row);) send(row);
  out_.Done(done_token_, Counted(), kCommandSelect, count);
}

void ResultListener::RowsAffected(std::int64_t n) {
  out_.Done(done_token_, Counted(), kCommandInsert, static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0)));
}

bool ResultListener::StatementFailed(const dac::DriverError& e) {
  for (const auto& m : MessagesOf(e)) WriteMessage(out_.Next(), m);
  out_.Done(done_token_, Status(kDoneError), kCommandOther, 0);
  failed_ = true;
  if (out_.Pump()) throw TdsCancelled{};
  return !EndsBatch(e);
}

std::uint16_t ResultListener::Status(std::uint16_t s) const {
  return static_cast<std::uint16_t>(s | (in_transaction_ ? kDoneInTransaction : 0));
}

std::uint16_t ResultListener::Counted() const { return Status(session_.NoCount() ? 0 : kDoneCount); }

void ColumnsListener::Rows(ResultSet& result) {
  std::vector<SqlType> types;
  for (const auto& c : result.Columns()) types.push_back(ResultType(c.declared_type));
  WriteColMetadata(out_.Next(), result.Columns(), types, collation_);
}

}  // namespace embedded::sqlserver::tds
