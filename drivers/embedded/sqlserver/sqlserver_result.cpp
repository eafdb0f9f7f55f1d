#include "drivers/embedded/sqlserver/sqlserver_result.h"

#include <limits>
#include <map>
#include <utility>

#include "drivers/embedded/common/result_keys.h"
#include "drivers/embedded/sqlserver/sqlserver_code_pages.h"
#include "drivers/embedded/sqlserver/sqlserver_errors.h"
#include "platform/text.h"

namespace embedded::sqlserver {
namespace {

dac::DriverError Failure(const SqliteError& e, const Translation& translation) {
  return FromSqlite(e, [&](const std::string& n) { return translation.WrittenName(n); });
}

// The type a server would give a value of unknown origin, judged by the value.
SqlType TypeOfValue(const SqliteStatement& s, int i, bool have_row) {
  const dac::Value v = have_row ? s.ColumnValue(i) : dac::Value();
  switch (v.Kind()) {
    case dac::ValueKind::kInteger: {
      const auto n = v.AsInteger();
      const bool fits = n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max();
      return *SqlType::Parse(fits ? "int" : "bigint");
    }
    case dac::ValueKind::kDouble:
      return *SqlType::Parse("float");
    case dac::ValueKind::kText: {
      const std::size_t n = platform::CharLength(v.AsText());
      SqlType t = *SqlType::Parse("varchar");
      t.length = static_cast<int>(std::clamp<std::size_t>(n, 1, 8000));
      return t;
    }
    case dac::ValueKind::kBytes:
      return *SqlType::Parse("varbinary(max)");
    default:
      return *SqlType::Parse("int");  // a server types a bare NULL as int
  }
}

class SqliteResult : public ResultSet {
 public:
  SqliteResult(Session& session, const Translation& translation, const std::vector<dac::Value>& params)
      : db_(session.SharedDb()),
        stmt_(Prepare(*db_, translation)),
        code_page_(session.DatabaseCollation().code_page) {
    try {
      stmt_.BindAll(translation.MarkerValues(params));
    } catch (const SqliteError& e) {
      throw Failure(e, translation);
    }
    Advance(translation);
    Describe(session, translation);
  }

  const std::vector<dac::Column>& Columns() const override { return columns_; }
  bool AtEnd() const override { return !have_row_; }
  bool TypedByValue(std::size_t column) const override { return column < by_value_.size() && by_value_[column]; }

  bool Next(dac::Row& row) override {
    if (!have_row_) return false;
    row.clear();
    row.reserve(columns_.size());
    for (int i = 0; i < static_cast<int>(columns_.size()); ++i) {
      dac::Value v = read_types_[static_cast<std::size_t>(i)].FromStored(stmt_.ColumnValue(i));
      // A char, varchar or text column holds what its code page holds, also
      // where an UPDATE (which SQLite runs as it is) stored more.
      if (single_byte_[static_cast<std::size_t>(i)] && v.Kind() == dac::ValueKind::kText &&
          !FitsCodePage(v.AsText(), code_page_)) {
        v = dac::Value(ThroughCodePage(v.AsText(), code_page_));
      }
      row.push_back(std::move(v));
    }
    Advance(Translation{});
    return true;
  }

 private:
  static SqliteStatement Prepare(SqliteDb& db, const Translation& translation) {
    try {
      return db.Prepare(translation.sql);
    } catch (const SqliteError& e) {
      throw Failure(e, translation);
    }
  }

  void Advance(const Translation& translation) {
    try {
      have_row_ = stmt_.Step();
    } catch (const SqliteError& e) {
      have_row_ = false;
      throw Failure(e, translation);
    }
  }

  void Describe(Session& session, const Translation& translation) {
    const int n = stmt_.ColumnCount();
    const bool hinted = translation.columns && static_cast<int>(translation.columns->size()) == n;
    // The catalogue is read once per table of the result, not once per column.
    std::map<std::pair<std::string, std::string>, std::optional<TableDefinition>> tables;
    std::vector<std::optional<ColumnOrigin>> origins;
    for (int i = 0; i < n; ++i) {
      const auto origin = stmt_.ColumnSource(i);
      origins.push_back(origin);
      std::string name = stmt_.ColumnName(i);
      std::optional<dac::Column> column;
      SqlType read_type;
      bool by_value = false;
      bool single_byte = false;  // a char, varchar or text column of a table
      if (origin) {
        auto [at, added] = tables.try_emplace({origin->schema, origin->table});
        if (added) at->second = session.LoadTable(origin->schema, origin->table);
        column = session.DescribeTableColumn(origin->table, origin->column, at->second);
        if (column) read_type = *SqlType::Parse(column->declared_type);
        single_byte = column && (read_type.base == BaseType::kChar || read_type.base == BaseType::kVarchar ||
                                 read_type.base == BaseType::kText);
      }
      if (!column) {
        const auto* hint = hinted ? &(*translation.columns)[static_cast<std::size_t>(i)] : nullptr;
        read_type = hint && hint->type ? *hint->type : TypeOfValue(stmt_, i, have_row_);
        by_value = !(hint && hint->type);
        column = read_type.Describe();
        // A server leaves an expression without an alias unnamed.
        if (hint && !hint->named && !origin) name.clear();
      }
      column->name = std::move(name);
      columns_.push_back(std::move(*column));
      read_types_.push_back(read_type);
      by_value_.push_back(by_value);
      single_byte_.push_back(single_byte);
    }
    // A table's PRIMARY KEY is its SQLite table's.
    MarkPrimaryKey(
        origins,
        [this](const ColumnOrigin& table) {
          auto st = db_->Prepare("SELECT name FROM pragma_table_info(?, ?) WHERE pk > 0 ORDER BY pk");
          st.BindAll({dac::Value(table.table), dac::Value(table.schema)});
          std::vector<std::string> key;
          while (st.Step()) key.push_back(st.ColumnText(0));
          return key;
        },
        columns_);
  }

  std::shared_ptr<SqliteDb> db_;  // outlives the statement
  SqliteStatement stmt_;
  bool have_row_ = false;
  std::vector<dac::Column> columns_;
  std::vector<SqlType> read_types_;
  std::vector<bool> by_value_;
  std::vector<bool> single_byte_;
  int code_page_;
};

class MadeRows : public ResultSet {
 public:
  MadeRows(std::vector<dac::Column> columns, std::vector<dac::Row> rows)
      : columns_(std::move(columns)), rows_(std::move(rows)) {}
  const std::vector<dac::Column>& Columns() const override { return columns_; }
  bool AtEnd() const override { return next_ >= rows_.size(); }
  bool Next(dac::Row& row) override {
    if (AtEnd()) return false;
    row = std::move(rows_[next_++]);
    return true;
  }

 private:
  std::vector<dac::Column> columns_;
  std::vector<dac::Row> rows_;
  std::size_t next_ = 0;
};

}  // namespace

std::unique_ptr<ResultSet> RowsResult(std::vector<dac::Column> columns, std::vector<dac::Row> rows) {
  return std::make_unique<MadeRows>(std::move(columns), std::move(rows));
}

std::unique_ptr<ResultSet> OpenResult(Session& session, const Translation& translation,
                                      const std::vector<dac::Value>& params) {
  return std::make_unique<SqliteResult>(session, translation, params);
}

std::int64_t RunTranslated(Session& session, const Translation& translation, const std::vector<dac::Value>& params) {
  try {
    auto st = session.Db().Prepare(translation.sql);
    st.BindAll(translation.MarkerValues(params));
    while (st.Step()) {
    }
    return session.Db().Changes();
  } catch (const SqliteError& e) {
    throw FromSqlite(e, [&](const std::string& n) { return translation.WrittenName(n); });
  }
}

}  // namespace embedded::sqlserver
