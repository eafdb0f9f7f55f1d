#include "drivers/odbc/primary_keys.h"

#include <sql.h>
#include <sqlext.h>

#include <optional>

#include "drivers/odbc/utf16.h"
#include "platform/text.h"

namespace odbc {
namespace {

std::string Folded(const dac::NamePart& part, unsigned short identifier_case) {
  if (part.quoted) return part.name;
  if (identifier_case == SQL_IC_UPPER) return platform::UpperAscii(part.name);
  if (identifier_case == SQL_IC_LOWER) {
    std::string lower = part.name;
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
  }
  return part.name;
}

// Column `column` of the current row as text; nothing for NULL.
std::optional<std::string> TextAt(const Handle& statement, SQLUSMALLINT column) {
  std::u16string text;
  char16_t chunk[256];
  for (;;) {
    SQLLEN length = 0;
    const short rc = Check(SQLGetData(statement.Get(), column, SQL_C_WCHAR, chunk, sizeof chunk, &length), statement);
    if (rc == SQL_NO_DATA) break;
    if (length == SQL_NULL_DATA) return std::nullopt;
    const std::size_t units = length == SQL_NO_TOTAL || length >= static_cast<SQLLEN>(sizeof chunk)
                                  ? sizeof chunk / sizeof(char16_t) - 1
                                  : static_cast<std::size_t>(length) / sizeof(char16_t);
    text.append(chunk, units);
    if (rc != SQL_SUCCESS_WITH_INFO) break;  // 01004: more of the value follows
  }
  return ToUtf8(text);
}

class KeyedCursor final : public dac::Cursor {
 public:
  KeyedCursor(std::unique_ptr<dac::Cursor> target, std::vector<dac::Column> columns)
      : target_(std::move(target)), columns_(std::move(columns)) {}
  const std::vector<dac::Column>& Columns() const override { return columns_; }
  bool Fetch(std::vector<dac::Row>& rows, std::size_t max_rows) override { return target_->Fetch(rows, max_rows); }
  bool FetchWithin(std::vector<dac::Row>& rows, std::size_t max_rows, std::size_t max_bytes) override {
    return target_->FetchWithin(rows, max_rows, max_bytes);
  }

 private:
  std::unique_ptr<dac::Cursor> target_;
  std::vector<dac::Column> columns_;
};

}  // namespace

std::vector<std::string> ReadPrimaryKey(const Handle& connection, const std::vector<dac::NamePart>& table,
                                        unsigned short identifier_case) {
  if (table.empty() || table.size() > 3) return {};
  std::u16string name = ToUtf16(Folded(table.back(), identifier_case));
  std::optional<std::u16string> schema;
  std::optional<std::u16string> catalog;
  if (table.size() >= 2) schema = ToUtf16(Folded(table[table.size() - 2], identifier_case));
  if (table.size() == 3) catalog = ToUtf16(Folded(table[0], identifier_case));
  const auto arg = [](std::optional<std::u16string>& s) {
    return s ? reinterpret_cast<SQLWCHAR*>(s->data()) : nullptr;
  };
  const auto length = [](const std::optional<std::u16string>& s) {
    return s ? static_cast<SQLSMALLINT>(s->size()) : SQLSMALLINT{0};
  };
  Handle statement = Handle::Allocate(HandleType::kStatement, &connection);
  Check(SQLPrimaryKeysW(statement.Get(), arg(catalog), length(catalog), arg(schema), length(schema),
                        reinterpret_cast<SQLWCHAR*>(name.data()), static_cast<SQLSMALLINT>(name.size())),
        statement, {}, "SQLPrimaryKeysW");
  std::vector<std::string> key;
  std::optional<std::optional<std::string>> key_schema;
  while (Check(SQLFetch(statement.Get()), statement) != SQL_NO_DATA) {
    // Columns: TABLE_CAT, TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, KEY_SEQ, PK_NAME.
    const auto row_schema = TextAt(statement, 2);
    const auto column = TextAt(statement, 4);
    if (!key_schema) key_schema = row_schema;
    // A table of that name in two schemas: which one does the query read?
    if (*key_schema != row_schema) return {};
    if (column) key.push_back(*column);
  }
  return key;
}

std::unique_ptr<dac::Cursor> WithKeyColumns(std::unique_ptr<dac::Cursor> cursor, const std::vector<std::string>& key) {
  if (key.empty()) return cursor;
  std::vector<dac::Column> columns = cursor->Columns();
  std::vector<std::size_t> marked;
  for (const auto& name : key) {
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (!platform::SameText(columns[i].name, name)) continue;
      if (at) return cursor;
      at = i;
    }
    if (!at) return cursor;
    marked.push_back(*at);
  }
  for (const std::size_t i : marked) columns[i].key = true;
  return std::make_unique<KeyedCursor>(std::move(cursor), std::move(columns));
}

}  // namespace odbc
