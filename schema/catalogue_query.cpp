#include "schema/catalogue_query.h"

#include "dac/field.h"
#include "schema/sql_names.h"

namespace schema {

std::string CatalogueQuery(const std::string& owner) {
  return "select NVL(S.acTableName, C.table_name) as table_name,   NVL(S.acFieldName, C.column_name) as column_name,   "
         "C.data_type, C.char_length, C.data_precision, C.data_scale, C.nullable, c.data_default from all_tab_columns C "
         "join all_tables T on T.Owner = C.Owner and T.table_name = C.table_name and T.temporary = 'N' left join "
         "tVX_SysTableStr S   on Upper(S.acTableName) = C.table_name and Upper(S.acFieldName) = C.column_name left "
         "join all_mviews M on M.Owner = C.Owner and M.mview_name = C.table_name where C.owner = '" +
         EscapeQuoted(owner) +
         "' and M.mview_name is null and C.column_name <> 'ANQID' "
         "  and C.table_name not in ('TVX_SYSSERVER', 'TVX_SYSDATABASE', 'TVX_SYSSCHEMA') "
         "order by C.table_name, NVL(S.anSeqNo, 99999), C.column_name";
}

ColumnRow ReadColumnRow(const dac::DataSet& q) {
  ColumnRow row;
  row.table_name = q.FieldByName("table_name").AsString();
  row.column_name = q.FieldByName("column_name").AsString();
  row.data_type = q.FieldByName("data_type").AsString();
  row.char_length = static_cast<int>(q.FieldByName("char_length").AsInteger());
  row.data_precision = static_cast<int>(q.FieldByName("data_precision").AsInteger());
  row.data_scale = static_cast<int>(q.FieldByName("data_scale").AsInteger());
  row.nullable = q.FieldByName("nullable").AsString();
  row.data_default = q.FieldByName("data_default").AsString();
  return row;
}

}  // namespace schema
