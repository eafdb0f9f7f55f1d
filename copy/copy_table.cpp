// The copy of one table: the target emptied, the source streamed forward only
// into a cached target dataset, a few kinds of values converted on the way,
// the cache sent to the server every 2000 rows, or earlier once it holds
// CopyBatchBytes of values (large LOBs). Problems go to the run log; nothing
// is raised to the caller. What the copy changed on purpose, and which values
// it could not assign, is counted per column and added to the run's record
// when the table ends.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/model/tf_main.h"
#include "copy/field_rules.h"
#include "copy/source_select.h"
#include "copy/value_changes.h"
#include "dac/driver.h"
#include "platform/date_time_format.h"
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

// The source fields that identify a row: those the server marks as its key,
// else the ERP's row id ANQID; empty when the table has neither.
std::vector<int> RowKeyFields(const dac::OraQuery& source) {
  std::vector<int> key;
  for (int i = 0; i < source.FieldCount(); ++i) {
    if (source.Fields(i).IsKey()) key.push_back(i);
  }
  if (key.empty()) {
    if (const dac::Field* id = source.FindField("ANQID")) key.push_back(id->Index());
  }
  return key;
}

// "NAME=value, ..." of the current source row.
std::string RowKey(const dac::OraQuery& source, const std::vector<int>& key_fields) {
  std::string key;
  for (const int i : key_fields) {
    if (!key.empty()) key += ", ";
    key += source.Fields(i).FieldName + "=" + copy::ExampleText(source.Fields(i).Value());
  }
  return key;
}

}  // namespace

void TfMain::CopyTable(int WorkerSlot, const std::string& TableName) {
  std::int64_t processed = 0;
  std::int64_t source_count = 0;
  const bool slot_one = WorkerSlot == 1;
  const bool identity_table = IsOneOf(TableName, {"tVX_SysUpgradeTimeLog", "tVX_SysConstraintErrLog"});
  TableCopy record;
  record.table = TableName;
  record.worker_slot = WorkerSlot;
  record.start = platform::Clock::now();
  copy::ValueChanges changes;
  // Added before the slot is freed: once every slot is free, every table is in the record.
  const auto add_to_record = [&](std::string error) {
    record.finish = platform::Clock::now();
    record.rows_read = processed;
    record.source_rows = source_count;
    record.error = std::move(error);
    record.changes = changes.Lines();
    RunRecord_.AddTable(std::move(record));
  };

  // CreateTables did not create such a table, and its name would carry the
  // control character into the statements and the log.
  if (platform::HasControlCharacter(TableName)) {
    WriteLog(false, "",
             "QARNETH Error: the name of table " + platform::ShowControls(TableName) +
                 " holds a control character; its rows are not copied\r\n");
    record.copied = false;
    add_to_record("the name holds a control character");
    FreeWorkerSlot(WorkerSlot);
    return;
  }

  std::string table_error;
  try {
    const schema::TableNameInStatements name = schema::QuoteTableName(TableName);
    dac::OraSession& session = MultiThreadRun ? *OracleSessions[WorkerSlot] : orasORA;
    dac::MSConnection& connection = MultiThreadRun ? *SqlServerConnections[WorkerSlot] : mscSQL;

    auto source = std::make_unique<dac::OraQuery>();
    SetUpSourceQuery(*source, session);
    source->SetFetchRows(kSourceFetchRows);
    source->SetFetchBytes(CopyFetchBytes);
    source->SetUniDirectional(true);

    const std::optional<std::string> selected = CopySourceSql(*source, TableName, name.oracle);
    bool copy = selected.has_value();
    const std::string source_sql = selected.value_or(std::string());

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
        record.columns = target->FieldCount();
        {
          std::vector<std::string> columns;
          for (int i = 0; i < target->FieldCount(); ++i) columns.push_back(target->Fields(i).FieldName);
          changes.SetColumns(std::move(columns));
        }
        const std::vector<int> key_fields = RowKeyFields(*source);
        // Asked for once per column and rule; a key that cannot be read leaves the example without one.
        const auto row_key = [&]() -> std::string {
          try {
            return RowKey(*source, key_fields);
          } catch (const std::exception&) {
            return {};
          }
        };

        // For each target field, the source field of the same name (or -1)
        // and its column in the source's values, and whether it may take the
        // source value rather than copy it: the last target field to read a
        // source field may, unless the field is part of the row key that the
        // counts' examples read.
        std::vector<int> field_map;
        std::vector<int> source_column;
        std::vector<bool> takes;
        std::size_t cached_bytes = 0;  // values in the target's cache
        for (; !source->Eof(); source->Next()) {
          std::size_t row_bytes = 0;
          try {
            target->Insert();
            if (field_map.empty()) {
              field_map.assign(static_cast<std::size_t>(target->FieldCount()), -1);
              source_column.assign(field_map.size(), -1);
              for (int i = 0; i < target->FieldCount(); ++i) {
                if (const dac::Field* f = source->FindField(target->Fields(i).FieldName)) {
                  field_map[i] = f->Index();
                  source_column[i] = f->FieldNo() - 1;
                }
              }
              takes.assign(field_map.size(), true);
              for (std::size_t i = 0; i < field_map.size(); ++i) {
                for (std::size_t j = i + 1; j < field_map.size(); ++j) {
                  if (field_map[j] == field_map[i]) takes[i] = false;
                }
                for (const int k : key_fields) {
                  if (field_map[i] == k) takes[i] = false;
                }
              }
            }
            // The source row's values, read in place: asking each field for
            // its value costs more than the rest of the value's way.
            dac::Row* lent = source->LentValues();
            for (int i = 0; i < target->FieldCount(); ++i) {
              if (field_map[i] < 0) continue;
              dac::Field& field = target->Fields(i);
              dac::Field& from = source->Fields(field_map[i]);
              dac::Value* in_place = lent && source_column[i] >= 0 ? &(*lent)[source_column[i]] : nullptr;
              try {
                const dac::Value& in = in_place ? *in_place : from.Value();
                const copy::FieldRule rule = copy::WhichFieldRule(field.DataType(), in);
                // A value that passes unchanged into a field that stores it as it
                // is moves on; any other is copied, so that a failed assignment
                // can still report the source value.
                dac::Value value = rule == copy::FieldRule::kNone && takes[i] && in_place && !field.ReadOnly &&
                                           field.StoresAsIs(in)
                                       ? std::exchange(*in_place, dac::Value())
                                       : copy::RuledValue(rule, in);
                row_bytes += dac::HeldBytes(value);
                field.SetValue(std::move(value));
                changes.Count(i, rule, in, row_key);
              } catch (const std::exception& e) {
                WriteLog(false,
                         TableName + "." + field.FieldName + " Copied " + " " + std::to_string(processed) + " of " +
                             std::to_string(source_count) + " records",
                         dac::MessageWithoutContext(e) + "\r\n");
                changes.CountFailure(i, from.Value(), dac::MessageWithoutContext(e), row_key);
              }
            }
            target->Post();
            cached_bytes += row_bytes;
          } catch (const std::exception&) {
            // A refused post is logged by msqQueryPostError; the row is dropped.
            target->Cancel();
            ++record.rows_dropped;
          }
          ++processed;
          if (slot_one && processed % kProgressRows == 0) DetailDone = processed;
          if (processed % kBatchRows == 0 || cached_bytes >= CopyBatchBytes) {
            target->ApplyUpdates();
            // The written rows go; the empty result stays open, so that a
            // batch costs the server no new query.
            target->ReleaseRecords();
            cached_bytes = 0;
          }
        }
        target->ApplyUpdates();
        target->Close();
        if (identity_on) identity_insert_off();
      }
      source->Close();
      if (ResumeCopy) RecordCopyState(connection, TableName, source_count);
    } else {
      record.copied = false;
    }
  } catch (const std::exception& e) {
    table_error = dac::MessageWithoutContext(e);
    WriteLog(false,
             TableName + " Copied " + " " + std::to_string(processed) + " of " + std::to_string(source_count) +
                 " records",
             dac::MessageWithoutContext(e) + "\r\n");
  }
  if (slot_one) DetailDone = processed;
  add_to_record(std::move(table_error));
  FreeWorkerSlot(WorkerSlot);
}

}  // namespace app
