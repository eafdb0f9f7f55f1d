// The Oracle column catalogue that table creation reads, shared with the
// source check so that both see the same columns in the same order.
#pragma once

#include <string>

#include "dac/dataset.h"
#include "schema/column_row.h"

namespace schema {

// Every column of the owner's permanent tables, in the ERP dictionary's
// spelling and order where it knows the column, without materialized views,
// ANQID columns and three system tables. `owner` is pasted quoted.
std::string CatalogueQuery(const std::string& owner);

// The current row of an open catalogue query.
ColumnRow ReadColumnRow(const dac::DataSet& q);

}  // namespace schema
