// The ERP server of erp_server.h with a database dbErp connected to it through
// the recording driver (recording_driver.h) and set as DefaultDatabase; the
// connection's ERP user is 7. Helpers read back, through a session of their
// own, what the server holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_database_unit.h"
#include "component/nvdatabase/nv_dataset.h"
#include "dac/driver.h"
#include "tests/component/nvdatabase/erp_server.h"
#include "tests/component/nvdatabase/recording_driver.h"

namespace nvdatabase::testing {

inline constexpr int kErpUser = 7;

class ErpWriteTest : public ErpServerTest {
 protected:
  void SetUp() override {
    ErpServerTest::SetUp();
    Run("update tVX_Users set anUserId = 7 where acLogin = 'sa'");
    talk_ = UseRecordingDriver();
    db_ = MakeDatabase("Erp");
    db_->DriverName = "embedded+fault";
    SetDefaultDatabase(db_.get());
    db_->Connect();
    talk_->statements.clear();
  }
  void TearDown() override {
    ErpServerTest::TearDown();
    db_.reset();
  }

  // A dataset of dbErp (owned by it) over `sql`, open.
  TnvDataset& OpenDataset(const std::string& sql) {
    TnvDataset& q = *db_->CreateDataset();
    q.RaiseOpenErrors = true;
    q.SQL = sql;
    q.Open();
    return q;
  }

  // Moves to the first record whose `field` reads `text`.
  static void GoTo(TnvDataset& q, const std::string& field, const std::string& text) {
    for (q.First(); !q.Eof(); q.Next()) {
      if (q.FieldByName(field).AsString() == text) return;
    }
    FAIL() << "no record with " << field << " = " << text;
  }

  // Runs `sql` in a session of its own on database Erp.
  void Run(const std::string& sql) { Observer("Erp")->Execute(sql); }

  // The rows of `sql`, read in a session of its own: each row's values
  // joined by "|", NULL as "NULL".
  std::vector<std::string> ServerRows(const std::string& sql) {
    auto session = Observer("Erp");
    auto cursor = session->Query(sql);
    std::vector<dac::Row> rows;
    while (cursor->Fetch(rows, 100)) {
    }
    std::vector<std::string> lines;
    for (const dac::Row& row : rows) {
      std::string line;
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) line += "|";
        line += row[i].IsNull() ? std::string("NULL") : row[i].ToText();
      }
      lines.push_back(line);
    }
    return lines;
  }

  // What the ERP's procedures recorded, in call order: "procedure arguments
  // context" (the context value 2 of the calling session when it ran).
  std::vector<std::string> ProcCalls() {
    return ServerRows(
        "select acProc + ' ' + isnull(acArgs, '') + ' ' + isnull(convert(varchar(10), anConInfo), 'NULL') "
        "from tVX_ProcCalls order by anCall");
  }

  std::shared_ptr<ServerTalk> talk_;
  std::unique_ptr<TnvDatabase> db_;
};

}  // namespace nvdatabase::testing
