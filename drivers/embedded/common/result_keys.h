// Key columns of a query's result: the columns that hold the primary key of
// the one table the result reads, so that a dataset finds its record by them.
// A result whose columns come from several tables, or that lacks a column of
// the key, marks none: its rows need not be one row of that table each.
// Pure function; safe from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dac/driver.h"
#include "drivers/embedded/common/sqlite_db.h"

namespace embedded {

using ColumnOrigin = SqliteStatement::ColumnOrigin;

// `origins` holds, per column of `columns`, where it comes from (nothing for
// an expression); `primary_key` gives the key's column names of a table, as
// its columns are named (empty when it has none). Sets Column::key on each
// column of the key when every column of the key is in the result once.
void MarkPrimaryKey(const std::vector<std::optional<ColumnOrigin>>& origins,
                    const std::function<std::vector<std::string>(const ColumnOrigin& table)>& primary_key,
                    std::vector<dac::Column>& columns);

}  // namespace embedded
