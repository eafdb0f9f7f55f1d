// The record of a resumable copy (ResumeCopy, [Migrate] ResumeCopy=1): one row
// of tMG_CopyState in the target for every table whose copy ran to its end,
// with the source's row count and the target's. A resumed run leaves a table
// alone while both counts still hold; every other table is copied again, its
// record forgotten before its rows are deleted, so that a run cut short in
// between never leaves a record for a table it has emptied.
//
// Threads: ReadCopyState runs on the window's thread before the workers start;
// the others run on the worker that copies the table, on its own connections,
// and only read CopyStateRecords.
#include <string>

#include "app/model/tf_main.h"
#include "dac/driver.h"
#include "platform/text.h"
#include "schema/sql_names.h"

namespace app {
namespace {

constexpr const char* kCreateCopyState =
    "if object_id('dbo.tMG_CopyState', 'U') is null "
    "create table dbo.tMG_CopyState (acTableName nvarchar(128) not null, anSourceRows bigint not null, "
    "anTargetRows bigint not null, adFinished datetime not null)";

std::int64_t CountOf(dac::SqlDataSet& query, const std::string& sql) {
  query.SQL = sql;
  query.Open();
  const std::int64_t n = query.Eof() ? 0 : query.Fields(0).AsInteger();
  query.Close();
  return n;
}

}  // namespace

void TfMain::ReadCopyState() {
  CopyStateRecords.clear();
  msqQuery.Close();
  msqQuery.SQL = kCreateCopyState;
  msqQuery.Execute();
  msqQuery.SQL = "select acTableName, anSourceRows, anTargetRows, adFinished from dbo.tMG_CopyState";
  msqQuery.Open();
  for (; !msqQuery.Eof(); msqQuery.Next()) {
    CopyStateRecords[platform::CaseFold(msqQuery.Fields(0).AsString())] =
        CopyStateRecord{msqQuery.Fields(1).AsInteger(), msqQuery.Fields(2).AsInteger(), msqQuery.Fields(3).AsString()};
  }
  msqQuery.Close();
}

bool TfMain::SkipFinishedCopy(dac::OraSession& session, dac::MSConnection& connection, const std::string& TableName,
                              const std::string& SourceSQL) {
  const auto found = CopyStateRecords.find(platform::CaseFold(TableName));
  if (found == CopyStateRecords.end()) return false;
  const CopyStateRecord& record = found->second;

  dac::OraQuery source;
  SetUpSourceQuery(source, session);
  source.SQL = SourceSQL;
  source.Open();
  const std::int64_t source_rows = source.RecordCount();
  source.Close();
  if (source_rows != record.source_rows) return false;

  // A run without ResumeCopy neither reads nor writes the record: it may have
  // emptied the table since.
  dac::MSQuery target;
  SetUpTargetQuery(target, connection);
  if (CountOf(target, "select count_big(*) from " + schema::QuoteTableName(TableName).sql_server) != record.target_rows) {
    return false;
  }
  WriteLog(false, "",
           TableName + " Skipped: " + std::to_string(source_rows) + " records, copied by an earlier run at " +
               record.finished + "\r\n");
  return true;
}

void TfMain::ForgetCopyState(dac::MSConnection& connection, const std::string& TableName) {
  dac::MSQuery target;
  SetUpTargetQuery(target, connection);
  target.SQL = "delete from dbo.tMG_CopyState where acTableName = :acTableName";
  target.ParamByName("acTableName").SetValue(dac::Value(TableName));
  target.Execute();
}

void TfMain::RecordCopyState(dac::MSConnection& connection, const std::string& TableName, std::int64_t SourceRows) {
  dac::MSQuery target;
  SetUpTargetQuery(target, connection);
  const std::int64_t target_rows =
      CountOf(target, "select count_big(*) from " + schema::QuoteTableName(TableName).sql_server);
  target.SQL =
      "insert into dbo.tMG_CopyState (acTableName, anSourceRows, anTargetRows, adFinished) "
      "values (:acTableName, :anSourceRows, :anTargetRows, getdate())";
  target.ParamByName("acTableName").SetValue(dac::Value(TableName));
  target.ParamByName("anSourceRows").SetValue(dac::Value(SourceRows));
  target.ParamByName("anTargetRows").SetValue(dac::Value(target_rows));
  target.Execute();
}

}  // namespace app
