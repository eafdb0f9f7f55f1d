// The copy of one table: the target emptied, the source streamed forward only
// into a cached target dataset, a few kinds of values converted on the way,
// the cache sent to the server every 2000 rows, or earlier once it holds
// CopyBatchBytes of values (large LOBs). Problems go to the run log; nothing
// is raised to the caller.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/model/tf_main.h"
#include "copy/field_rules.h"
#include "dac/driver.h"
#include "platform/scope_guard.h"
#include "platform/text.h"
#include "schema/sql_names.h"

namespace app {
namespace {

constexpr int kSourceFetchRows = 4000;
constexpr std::int64_t kBatchRows = 2000;
constexpr std::int64_t kProgressRows = 100;

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (platform::SameText(name, n)) return true;
  }
  return false;
}

}  // namespace

void TfMain::CopyTable(int WorkerSlot, const std::string& TableName) {
  std::int64_t processed = 0;
  std::int64_t source_count = 0;
  const bool slot_one = WorkerSlot == 1;
  const bool identity_table = IsOneOf(TableName, {"tVX_SysUpgradeTimeLog", "tVX_SysConstraintErrLog"});

  // CreateTables did not create such a table, and its name would carry the
  // control character into the statements and the log.
  if (platform::HasControlCharacter(TableName)) {
    WriteLog(false, "",
             "QARNETH Error: the name of table " + platform::ShowControls(TableName) +
                 " holds a control character; its rows are not copied\r\n");
    FreeWorkerSlot(WorkerSlot);
    return;
  }

  try {
    const schema::TableNameInStatements name = schema::QuoteTableName(TableName);
    dac::OraSession& session = MultiThreadRun ? *OracleSessions[WorkerSlot] : orasORA;
    dac::MSConnection& connection = MultiThreadRun ? *SqlServerConnections[WorkerSlot] : mscSQL;

    auto source = std::make_unique<dac::OraQuery>();
    SetUpSourceQuery(*source, session);
    source->SetFetchRows(kSourceFetchRows);
    source->SetFetchBytes(CopyFetchBytes);
    source->SetUniDirectional(true);

    // The ERP's register tables hold the customer's own rows (acUserDef = 'T')
    // beside the ones the ERP installs itself; only the customer's move.
    std::string source_sql = "select * from " + name.oracle;
    bool copy = true;
    if (IsOneOf(TableName, {"tVX_SysTables", "tVX_SysTableStr", "tVX_SysRef", "tVX_SysIndex"})) {
      source->SQL = "select * from " + name.oracle + " where 1=2";
      source->Open();
      copy = source->FindField("acUserDef") != nullptr;
      source->Close();
      source_sql = "select * from " + name.oracle + " where acUserDef = 'T' ";
    } else if (platform::SameText(TableName, "tVX_Reports")) {
      source_sql = "select * from " + name.oracle + " where ACREPORT > 'A' ";
    }

    if (copy && ResumeCopy && SkipFinishedCopy(session, connection, TableName, source_sql)) copy = false;
    if (copy) {
      source->SQL = source_sql;
      source->Open();
      source_count = source->RecordCount();
      if (slot_one) {
        DetailTotal = source_count;
        DetailDone = 0;
      }

      auto target = std::make_unique<dac::MSQuery>();
      SetUpTargetQuery(*target, connection);
      target->SetCachedUpdates(true);
      target->Options.QuoteNames = true;
      bool identity_on = false;
      const auto identity_insert_off = [&] {
        target->SQL = "set identity_insert [dbo].[" + schema::EscapeBracketed(TableName) + "] off ";
        target->Execute();
        identity_on = false;
      };
      {
        platform::ScopeGuard identity_off([&]() noexcept {
          if (!identity_on) return;
          // Only after an error: the table's own entry is on its way, and a
          // failure here adds nothing to it.
          try {
            identity_insert_off();
          } catch (const std::exception&) {
          }
        });

        if (ResumeCopy) ForgetCopyState(connection, TableName);
        target->SQL = "delete from " + name.sql_server;
        target->Execute();
        if (identity_table) {
          target->SQL = "set identity_insert [dbo].[" + schema::EscapeBracketed(TableName) + "] on";
          target->Execute();
          identity_on = true;
        }
        target->SQL = "select * from " + name.sql_server + " where 1=2";
        target->Open();

        // For each target field, the source field of the same name (or -1).
        std::vector<int> field_map;
        std::size_t cached_bytes = 0;  // values in the target's cache
        for (; !source->Eof(); source->Next()) {
          std::size_t row_bytes = 0;
          try {
            target->Insert();
            if (field_map.empty()) {
              field_map.assign(static_cast<std::size_t>(target->FieldCount()), -1);
              for (int i = 0; i < target->FieldCount(); ++i) {
                if (const dac::Field* f = source->FindField(target->Fields(i).FieldName)) field_map[i] = f->Index();
              }
            }
            for (int i = 0; i < target->FieldCount(); ++i) {
              if (field_map[i] < 0) continue;
              dac::Field& field = target->Fields(i);
              try {
                dac::Value value = copy::ApplyFieldRules(field.DataType(), source->Fields(field_map[i]).Value());
                row_bytes += dac::HeldBytes(value);
                field.SetValue(std::move(value));
              } catch (const std::exception& e) {
                WriteLog(false,
                         TableName + "." + field.FieldName + " Copied " + " " + std::to_string(processed) + " of " +
                             std::to_string(source_count) + " records",
                         dac::MessageWithoutContext(e) + "\r\n");
              }
            }
            target->Post();
            cached_bytes += row_bytes;
          } catch (const std::exception&) {
            // A refused post is logged by msqQueryPostError; the row is dropped.
            target->Cancel();
          }
          ++processed;
          if (slot_one && processed % kProgressRows == 0) DetailDone = processed;
          if (processed % kBatchRows == 0 || cached_bytes >= CopyBatchBytes) {
            target->ApplyUpdates();
            target->Close();
            target->Open();
            cached_bytes = 0;
          }
        }
        target->ApplyUpdates();
        target->Close();
        if (identity_on) identity_insert_off();
      }
      source->Close();
      if (ResumeCopy) RecordCopyState(connection, TableName, source_count);
    }
  } catch (const std::exception& e) {
    WriteLog(false,
             TableName + " Copied " + " " + std::to_string(processed) + " of " + std::to_string(source_count) +
                 " records",
             dac::MessageWithoutContext(e) + "\r\n");
  }
  if (slot_one) DetailDone = processed;
  FreeWorkerSlot(WorkerSlot);
}

}  // namespace app
