#include "copy/source_select.h"

#include "platform/text.h"

namespace app {

std::optional<std::string> CopySourceSql(dac::OraQuery& probe, const std::string& table,
                                         const std::string& oracle_name) {
  for (const char* register_table : {"tVX_SysTables", "tVX_SysTableStr", "tVX_SysRef", "tVX_SysIndex"}) {
    if (!platform::SameText(table, register_table)) continue;
    probe.SQL = "select * from " + oracle_name + " where 1=2";
    probe.Open();
    const bool has_user_def = probe.FindField("acUserDef") != nullptr;
    probe.Close();
    if (!has_user_def) return std::nullopt;
    return "select * from " + oracle_name + " where acUserDef = 'T' ";
  }
  if (platform::SameText(table, "tVX_Reports")) return "select * from " + oracle_name + " where ACREPORT > 'A' ";
  return "select * from " + oracle_name;
}

}  // namespace app
