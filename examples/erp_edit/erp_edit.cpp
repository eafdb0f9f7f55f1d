// An application that edits ERP rows through TnvDataset with the ERP's write
// conventions: it makes an embedded SQL Server in a folder, loads the ERP's
// server objects into database Erp, and then
//   - inserts a subject through a generated statement that fills the audit
//     columns, and reads the identity the server gave it;
//   - edits that subject (the generated update keeps the where clause of the
//     application's own SQLUpdate);
//   - changes the key of a subject who is also a worker, which the ERP's key
//     procedures carry into the moves, the worker and the absences;
//   - stores a document compressed;
// every post inside a transaction of its own (AutoTransactOnPost). Then it
// prints what the server holds and the table Log of the diagnostic log.
//
//   erp_edit FOLDER ERP_OBJECTS.sql [--freetds]
//
// With --freetds the instance is served by its TDS endpoint on a free port of
// 127.0.0.1 and the application reaches it through unixODBC and FreeTDS, as
// it would reach a real SQL Server; without, through the embedded driver.
// FOLDER must not exist yet or be empty. Exits 1 when anything goes wrong.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_database_state.h"
#include "component/nvdatabase/nv_database_unit.h"
#include "component/nvdatabase/nv_dataset.h"
#include "component/nvdatabase/nv_log.h"
#include "component/nvdatabase/nv_write_conventions.h"
#include "drivers/embedded/embedded_driver.h"
#include "drivers/embedded/sqlserver/tds/tds_server.h"
#include "drivers/odbc/odbc_driver.h"
#include "examples/common/erp_server.h"
#include "examples/common/example_output.h"
#include "examples/common/log_table.h"
#include "platform/component.h"
#include "platform/stream.h"
#include "platform/text.h"

namespace {

constexpr const char* kSaPassword = "Erp-Edit-Secret-1";

using examples::Print;

// A statement text on one line, without its closing line break.
std::string OneLine(const std::string& text) { return examples::OneLine(platform::Trim(text)); }

void MakeServer(const std::filesystem::path& instance, const std::filesystem::path& objects) {
  auto owner = examples::MakeErpServer(instance, kSaPassword, objects);
  // The application's own table: documents of a subject.
  owner->Execute(
      "create table tHE_SetSubjDoc (anQId int identity(1, 1) not null, acSubject varchar(30) not null, "
      "acTitle varchar(60) null, abDoc varbinary(max) null, anUserIns int null, adTimeIns datetime null)");
}

// Every row of `sql`, values joined by " | ".
void PrintRows(nvdatabase::TnvDatabase& db, const std::string& title, const std::string& sql) {
  Print("-- " + title);
  nvdatabase::TnvDataset q;
  q.SetDatabase(&db);
  q.RaiseOpenErrors = true;
  q.SQL = sql;
  q.Open();
  for (q.First(); !q.Eof(); q.Next()) {
    std::string line;
    for (int i = 0; i < q.FieldCount(); ++i) {
      if (i > 0) line += " | ";
      line += q.Fields(i).IsNull() ? std::string("NULL") : q.Fields(i).AsString();
    }
    Print(line);
  }
}

// A dataset over `sql` that writes `table` with generated statements and
// posts in a transaction of its own.
nvdatabase::TnvDataset& ErpDataset(platform::Component& form, nvdatabase::TnvDatabase& db, const std::string& name,
                                   const std::string& sql, const std::string& table) {
  auto& q = *db.CreateDataset(&form);
  q.SetName(name);
  q.RaiseOpenErrors = true;
  q.SQL = sql;
  q.BaseTable = table;
  q.Tag = nvdatabase::kTagGenerateWriteSQL;
  q.AutoTransactOnPost = true;
  q.AfterPostEx = [name](dac::DataSet&, bool from_error) {
    Print("posted " + name + (from_error ? " (failed, rolled back)" : " (committed)"));
  };
  q.Open();
  return q;
}

bool GoTo(nvdatabase::TnvDataset& q, const std::string& field, const std::string& text) {
  for (q.First(); !q.Eof(); q.Next()) {
    if (q.FieldByName(field).AsString() == text) return true;
  }
  return false;
}

int Edit(const std::filesystem::path& folder, const std::filesystem::path& objects, bool freetds) {
  const std::filesystem::path instance = folder / "sqlserver";
  MakeServer(instance, objects);
  embedded::RegisterEmbeddedDriver();
  odbc::RegisterOdbcDriver();
  std::unique_ptr<embedded::sqlserver::tds::TdsServer> endpoint;
  if (freetds) {
    endpoint = std::make_unique<embedded::sqlserver::tds::TdsServer>(instance, 0, [](const std::string&) {});
    endpoint->Start();
  }

  const nvdatabase::NvDatabaseUnit unit;
  const std::string log_file = (folder / "diag.db").string();
  nvdatabase::SetLogFileName(log_file);
  nvdatabase::SetLogAppName("erp_edit");
  nvdatabase::SetLogBuildNo("1");
  nvdatabase::LogSQL = true;

  platform::Component form("fErpEdit");
  auto& db = form.Create<nvdatabase::TnvDatabase>("dbErp");
  if (freetds) {
    db.DriverName = "odbc";
    db.OdbcDriver = "FreeTDS";
    db.Server = "127.0.0.1," + std::to_string(endpoint->Port());
  } else {
    db.DriverName = "embedded";
    db.Server = instance.string();
  }
  db.DatabaseName = "Erp";
  db.Username = "sa";
  db.Password = kSaPassword;
  db.OnTraceError = [](const std::exception& e, platform::Component& sender, const std::string& info, std::uint16_t,
                       std::uint16_t, const std::string& caption) {
    Print("error  " + sender.Name() + "  [" + caption + "]  " + OneLine(info) + "  " + OneLine(e.what()));
  };
  nvdatabase::SetDefaultDatabase(&db);

  Print(std::string("-- connect (") + (freetds ? "FreeTDS over TDS" : "embedded driver") + ")");
  db.Connect();
  Print("ERP user " + std::to_string(db.anUserID()));

  auto& subjects = ErpDataset(form, db, "qSubjects",
                              "select anQId, acSubject, acName, anUserIns, adTimeIns, anUserChg, adTimeChg "
                              "from tHE_SetSubj order by acSubject",
                              "tHE_SetSubj");
  subjects.SQLUpdate = "update tHE_SetSubj set acName = :acName where acSubject = :OLD_acSubject";

  Print("-- insert a subject");
  subjects.Append();
  subjects.FieldByName("acSubject").SetAsString("NEWCO");
  subjects.FieldByName("acName").SetAsString("New Co");
  subjects.Post();
  Print("SQLInsert: " + OneLine(subjects.SQLInsert.Text()));
  Print("identity anQId = " + subjects.FieldByName("anQId").AsString());

  Print("-- edit it");
  subjects.Edit();
  subjects.FieldByName("acName").SetAsString("New Company");
  subjects.Post();
  Print("SQLUpdate: " + OneLine(subjects.SQLUpdate.Text()));

  Print("-- change a key: JNOVAK becomes JNOVAK2");
  if (!GoTo(subjects, "acSubject", "JNOVAK")) throw std::runtime_error("no subject JNOVAK");
  subjects.Edit();
  subjects.FieldByName("acSubject").SetAsString("JNOVAK2");
  subjects.FieldByName("acName").SetAsString("Jana Novak-Kos");
  subjects.Post();
  Print("SQLUpdate: " + OneLine(subjects.SQLUpdate.Text()));
  if (subjects.KeyProcs() == nullptr) throw std::runtime_error("the server offered no key map");
  for (const auto& entry : subjects.KeyProcs()->Entries()) Print("key map " + entry.field + " = " + entry.proc);

  Print("-- a compressed document");
  auto& docs = ErpDataset(form, db, "qDocs",
                          "select anQId, acSubject, acTitle, abDoc, anUserIns, adTimeIns from tHE_SetSubjDoc",
                          "tHE_SetSubjDoc");
  docs.CompressBlobs = true;
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Delivery terms of New Company, line " + std::to_string(i) + ".\n";
  docs.Append();
  docs.FieldByName("acSubject").SetAsString("NEWCO");
  docs.FieldByName("acTitle").SetAsString("Delivery terms");
  {
    auto stream = docs.CreateBlobStream(docs.FieldByName("abDoc"), dac::BlobStreamMode::bmWrite);
    stream->Write(text.data(), text.size());
  }
  docs.Post();
  Print("document of " + std::to_string(text.size()) + " bytes stored as " +
        std::to_string(docs.FieldByName("abDoc").AsBytes().size()) + " bytes, identity anQId = " +
        docs.FieldByName("anQId").AsString());
  {
    auto read = docs.CreateBlobStream(docs.FieldByName("abDoc"), dac::BlobStreamMode::bmRead);
    std::string back(static_cast<std::size_t>(read->Size()), '\0');
    back.resize(read->Read(back.data(), back.size()));
    Print(std::string("read back through the dataset: ") + (back == text ? "the same text" : "A DIFFERENT TEXT"));
    if (back != text) return 1;
  }

  Print("-- what the server holds");
  PrintRows(db, "tHE_SetSubj",
            "select anQId, acSubject, acName, anUserIns, case when adTimeIns is null then 'NULL' else 'set' end, "
            "anUserChg, case when adTimeChg is null then 'NULL' else 'set' end from tHE_SetSubj order by anQId");
  PrintRows(db, "tHE_Move", "select anNo, acReceiver, acIssuer from tHE_Move order by anNo");
  PrintRows(db, "tHR_Prsn", "select acWorker, acName, acSubject from tHR_Prsn");
  PrintRows(db, "tHR_PrsnAbsence", "select acWorker, adFrom from tHR_PrsnAbsence order by adFrom");
  PrintRows(db, "tVX_ProcCalls (procedure, arguments, context)",
            "select acProc, acArgs, anConInfo from tVX_ProcCalls order by anCall");
  PrintRows(db, "tHE_SetSubjDoc (stored bytes and their first eight)",
            "select anQId, acSubject, acTitle, datalength(abDoc), convert(varchar(8), substring(abDoc, 1, 8)), "
            "anUserIns from tHE_SetSubjDoc");

  return examples::PrintLogTable(log_file, Print) > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool freetds = argc == 4 && std::string(argv[3]) == "--freetds";
  if (argc != 3 && !freetds) {
    std::cerr << "usage: erp_edit FOLDER ERP_OBJECTS.sql [--freetds]\n";
    return 2;
  }
  try {
    return Edit(argv[1], argv[2], freetds);
  } catch (const std::exception& e) {
    std::cerr << "erp_edit: " << e.what() << '\n';
    return 1;
  }
}
