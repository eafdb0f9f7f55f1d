// Table creation: the ERP schema's tables recreated in the target database,
// one "create table" statement and one batch of default constraints per table.
#include "app/model/tf_main.h"
#include "platform/text.h"
#include "schema/catalogue_query.h"
#include "schema/column_row.h"
#include "schema/default_constraint.h"
#include "schema/map_column_type.h"
#include "schema/sql_names.h"

namespace app {

void TfMain::CreateTables() {
  if (!cbMigrateTablesCreateTables.checked) return;
  WriteStepBanner("Create Tables", true);

  sb.visible = true;
  sb.panels[0].text = cbMigrateTablesCreateTables.caption;
  sb.panels[2].visible = false;
  sb.panels[4].visible = false;
  int counter = 0;
  sb.panels[1].text = "0";
  host_.ProcessMessages();

  orasqQuery.Close();
  orasqQuery.SQL = schema::CatalogueQuery(platform::UpperAscii(eORADatabaseName.text));
  orasqQuery.Open();
  pb.min = 0;
  pb.max = static_cast<int>(orasqQuery.RecordCount());
  host_.ProcessMessages();

  std::string statement, defaults, previous_table;
  // A table whose name or one of whose column names holds a control character
  // is not created: no bracketing makes a line break harmless to every tool
  // that later reads the statement, the run log or the name itself.
  bool refused = false;
  auto refuse = [&](const std::string& what) {
    refused = true;
    WriteLog(false, "", "QARNETH Error: " + what + " holds a control character; the table is not created\r\n");
  };
  auto flush = [&] {
    if (refused) return;
    statement.resize(statement.size() - 2);
    statement += ")";
    ExecuteScript(statement);
    if (!defaults.empty()) ExecuteScript(defaults);
  };

  for (; !orasqQuery.Eof(); orasqQuery.Next()) {
    const schema::ColumnRow row = schema::ReadColumnRow(orasqQuery);
    const std::string& table = row.table_name;
    if (!platform::SameText(table, previous_table)) {
      if (!statement.empty()) flush();
      statement = "create table [dbo].[" + schema::EscapeBracketed(table) + "] (";
      defaults.clear();
      refused = false;
      if (platform::HasControlCharacter(table)) refuse("the name of table " + platform::ShowControls(table));
    }
    if (platform::HasControlCharacter(row.column_name)) {
      refuse("the name of column " + platform::ShowControls(row.column_name) + " of table " +
             platform::ShowControls(table));
    }
    const std::string type = schema::MapColumnType(row);
    defaults += schema::BuildDefaultConstraint(row);
    if (!type.empty()) {
      statement += "[" + schema::EscapeBracketed(row.column_name) + "] " + type + ", ";
    } else {
      WriteLog(false, "",
               "QARNETH-00001: unknown datatype '" + row.data_type + "' for column " +
                   platform::ShowControls(row.column_name) + " in table " + platform::ShowControls(table) + "\r\n");
    }
    previous_table = table;
    if (++counter % 100 == 0) {
      sb.panels[1].text = std::to_string(counter);
      pb.position = counter;
      host_.ProcessMessages();
    }
  }
  orasqQuery.Close();
  if (!statement.empty()) flush();

  sb.panels[1].text = std::to_string(counter);
  host_.ProcessMessages();
  sb.visible = false;
  cbMigrateTablesCreateTablesDone.checked = true;
  WriteStepBanner("Create Tables", false);
}

}  // namespace app
