#include "component/nvdatabase/nv_log.h"
#include "component/nvdatabase/nv_sqlite_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/abort.h"
#include "platform/debug_output.h"
#include "platform/program_arguments.h"
#include "platform/ticks.h"
#include "tests/component/nvdatabase/log_fixture.h"

namespace nvdatabase {
namespace {

using testing_log::LogTest;
using testing_log::Row;
using testing_log::TForm;
using testing_log::TnvDataset;

std::optional<std::string> Text(const char* s) { return std::string(s); }

// A sender that is no component.
class TZephHelper {
 public:
  virtual ~TZephHelper() = default;
};

class TnvScript : public platform::Component, public LogDetailSource {
 public:
  using Component::Component;
  std::string LogDetails() const override { return ScriptLogDetails("exec pVX_Close"); }
};

// Details that cannot be read.
class TBrokenSource : public platform::Component, public LogDetailSource {
 public:
  using Component::Component;
  std::string LogDetails() const override { throw std::runtime_error("dataset is gone"); }
};

TEST_F(LogTest, OperationEntryStoredRow) {
  TForm form("fDocs");
  auto& doc = form.Create<TnvDataset>("qDoc", "tHE_Doc", "select * from tHE_Doc");
  const std::uint32_t before = platform::TickCount();
  LogOperation(&doc, "BeforeOpen", "SQL --> select * from tHE_Doc");
  ASSERT_TRUE(Flush());

  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  const Row& row = rows[0];
  EXPECT_EQ(row.at("AnNo"), Text("1"));
  ASSERT_TRUE(row.at("Cas").has_value());
  EXPECT_EQ(row.at("Cas")->size(), std::string("yyyy-mm-dd hh:nn:ss").size());
  EXPECT_EQ(row.at("AppName"), Text("Orders"));
  EXPECT_EQ(row.at("FormName"), Text("fDocs"));
  EXPECT_EQ(row.at("ControlName"), std::nullopt);
  EXPECT_EQ(row.at("Sendername"), Text("TnvDataset"));
  EXPECT_EQ(row.at("ObjectName"), Text("qDoc"));
  EXPECT_EQ(row.at("Operation"), Text("BeforeOpen"));
  EXPECT_EQ(row.at("ExceptObject"), std::nullopt);
  EXPECT_EQ(row.at("BuildNo"), Text("1207"));
  ASSERT_TRUE(row.at("TickCount").has_value());
  EXPECT_GE(std::stoull(*row.at("TickCount")), before);
  EXPECT_EQ(row.at("Error"), std::nullopt);
  EXPECT_EQ(row.at("SenderProp"), Text("SQL --> select * from tHE_Doc"));

  // Written once: the timer stopped with the queue empty.
  EXPECT_FALSE(Flush());
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(LogTest, StoreHasTheTableAsDeclared) {
  LogOperation(nullptr, "Start", "");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "select sql from sqlite_master where name = 'Log'", -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
               "CREATE TABLE Log (AnNo INTEGER PRIMARY KEY, Cas DATETEXT DEFAULT CURRENT_TIMESTAMP, AppName "
               "TEXT,FormName TEXT,ControlName TEXT,Sendername TEXT,ObjectName TEXT,Operation TEXT,ExceptObject "
               "TEXT,BuildNo INTEGER,TickCount INTEGER,Error TEXT,SenderProp TEXT)");
  sqlite3_finalize(stmt);
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA auto_vacuum", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST_F(LogTest, PasswordLiteralsNeverReachTheLogOrItsEcho) {
  const std::vector<std::string> arguments_before = platform::ProgramArguments();
  std::vector<std::string> lines;
  const auto sink_before = platform::SetDebugOutputSink([&](const std::string& line) { lines.push_back(line); });
  platform::SetProgramArguments({"app", "-windbg"});
  TnvScript script("sLogins");
  const std::string sql = "create login [erp_user] with password = 'Fenw1rk!', check_policy = off";
  LogOperation(&script, "BeforeExecute", "SQL --> " + sql);
  try {
    throw std::runtime_error("Cannot run: " + sql);
  } catch (const std::exception& e) {
    LogException(&e, &script, "OnExecute. SQL --> " + sql, sql);
  }
  platform::SetProgramArguments(arguments_before);
  platform::SetDebugOutputSink(sink_before);

  ASSERT_TRUE(Flush());
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("SenderProp"),
            std::string("SQL --> create login [erp_user] with password = '*****', check_policy = off"));
  for (const Row& row : rows) {
    for (const auto& [column, value] : row) EXPECT_EQ(value.value_or("").find("Fenw1rk"), std::string::npos) << column;
  }
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) EXPECT_EQ(line.find("Fenw1rk"), std::string::npos) << line;
}

TEST_F(LogTest, StoreThatCannotBeOpenedFailsTheFirstEntry) {
  testing_support::WriteFile(file_, "not a database, but a note left by someone else\n");
  TnvDataset doc("qDoc", "", "");
  EXPECT_THROW(LogOperation(&doc, "BeforeOpen", "x"), SqliteError);
  EXPECT_EQ(LogInstance(), nullptr);
  EXPECT_THROW(LogException(nullptr, &doc, "Reported"), SqliteError);
}

TEST_F(LogTest, FormNameIsTheOwnerForOperationsAndTheActiveFormForExceptions) {
  platform::Screen::Instance().SetActiveFormName("fMain");
  platform::Screen::Instance().SetActiveControlName("eCustomer");
  TForm form("fDocs");
  auto& owned = form.Create<TnvDataset>("qOwned", "", "");
  TnvDataset ownerless("qAlone", "", "");
  TZephHelper not_a_component;

  LogOperation(&owned, "Owned", "");
  LogOperation(&ownerless, "Ownerless", "");
  LogOperation(&not_a_component, "NoComponent", "");
  LogException(nullptr, &ownerless, "Reported");
  ASSERT_TRUE(Flush());

  struct Expected {
    const char* operation;
    std::optional<std::string> form;
    std::optional<std::string> object;
  };
  const Expected expected[] = {
      {"Owned", "fDocs", "qOwned"},
      {"Ownerless", "<nil>", "qAlone"},
      {"NoComponent", "<nil>", std::nullopt},
      {"Reported", "fMain", "qAlone"},
  };
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].operation);
    EXPECT_EQ(rows[i].at("Operation"), Text(expected[i].operation));
    EXPECT_EQ(rows[i].at("FormName"), expected[i].form);
    EXPECT_EQ(rows[i].at("ObjectName"), expected[i].object);
    EXPECT_EQ(rows[i].at("ControlName"), Text("eCustomer"));
  }
}

TEST_F(LogTest, ExceptionEntriesOnlyWhileAnExceptionOtherThanAbortIsHandled) {
  TnvDataset doc("qDoc", "tHE_Doc", "select 1");
  try {
    throw platform::EAbort();
  } catch (const platform::EAbort& e) {
    LogException(&e, &doc, "Aborted");
  }
  const std::runtime_error not_thrown("never raised");
  LogException(&not_thrown, &doc, "NotHandled");
  EXPECT_EQ(LogInstance(), nullptr) << "nothing was queued";

  try {
    throw std::out_of_range("row 7 is gone");
  } catch (const std::exception& e) {
    LogException(&e, &doc, "Failed");
  }
  ASSERT_TRUE(Flush());
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("Operation"), Text("Failed"));
  EXPECT_EQ(rows[0].at("ExceptObject"), Text("out_of_range"));
  EXPECT_EQ(rows[0].at("Error"), Text("row 7 is gone"));
}

TEST_F(LogTest, WithLogSqlOffOnlyExceptionEntries) {
  LogSQL = false;
  TnvDataset doc("qDoc", "tHE_Doc", "select 1");
  LogOperation(&doc, "BeforeOpen", "SQL --> select 1");
  LogException(nullptr, &doc, "Reported");
  LogOperation(&doc, "AfterOpen", "SQL --> select 1");
  ASSERT_TRUE(Flush());
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("Operation"), Text("Reported"));
}

TEST_F(LogTest, WithoutFileNameNothingIsQueuedAndNoFileMade) {
  SetLogFileName("");
  TnvDataset doc("qDoc", "", "");
  LogOperation(&doc, "BeforeOpen", "x");
  LogException(nullptr, &doc, "Reported");
  EXPECT_EQ(LogInstance(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(LogTest, ExceptionEntryDetails) {
  TnvDataset doc("qDoc", "tHE_Doc", "select * from tHE_Doc");
  TnvScript script("sClose");
  TBrokenSource broken("qBroken");
  TZephHelper helper;
  struct Case {
    LogSender sender;
    const char* text;
    const char* extra;
    std::optional<std::string> sender_name;
    std::optional<std::string> operation;
    std::optional<std::string> details;
  };
  const Case cases[] = {
      {&doc, "OnOpen", "", "TnvDataset", "OnOpen", "TableName --> tHE_Doc\r\nSQL --> select * from tHE_Doc"},
      {&doc, "OnOpen", "steps: 1, 2",
       "TnvDataset", "OnOpen", "TableName --> tHE_Doc\r\nSQL --> select * from tHE_Doc\r\nBug Report --> steps: 1, 2"},
      {&script, "Execute", "", "TnvScript", "Execute", "SQL --> exec pVX_Close"},
      {&helper, "step 3 failed", "", "TZephHelper", "ExecStep", "step 3 failed"},
      {nullptr, "Reported", "seen twice", "TApplication", "Reported", "\r\nBug Report --> seen twice"},
      // The details cannot be read: the entry goes without them.
      {&broken, "OnOpen", "lost", "TBrokenSource", "OnOpen", std::nullopt},
  };
  for (const Case& c : cases) {
    try {
      throw std::runtime_error("failure");
    } catch (const std::exception& e) {
      LogException(&e, c.sender, c.text, c.extra);
    }
  }
  ASSERT_TRUE(Flush());
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].at("Sendername"), cases[i].sender_name);
    EXPECT_EQ(rows[i].at("Operation"), cases[i].operation);
    EXPECT_EQ(rows[i].at("SenderProp"), cases[i].details);
    EXPECT_EQ(rows[i].at("ExceptObject"), Text("runtime_error"));
    EXPECT_EQ(rows[i].at("Error"), Text("failure"));
  }
}

TEST_F(LogTest, WindbgSwitchEchoesEveryEntryToTheDebuggerOutput) {
  const std::vector<std::string> arguments_before = platform::ProgramArguments();
  std::vector<std::string> lines;
  const auto sink_before = platform::SetDebugOutputSink([&](const std::string& line) { lines.push_back(line); });
  TForm form("fDocs");
  auto& doc = form.Create<TnvDataset>("qDoc", "tHE_Doc", "select 1");

  struct Case {
    std::vector<std::string> arguments;
    bool echoed;
  };
  const Case cases[] = {
      {{"app"}, false},
      {{"app", "/INI=site.ini"}, false},
      {{"app", "-windbg"}, true},
      {{"app", "/WinDbg"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    lines.clear();
    platform::SetProgramArguments(c.arguments);
    LogOperation(&doc, "AfterOpen", "SQL --> select 1");
    try {
      throw std::runtime_error("gone");
    } catch (const std::exception& e) {
      LogException(&e, &doc, "OnOpen");
    }
    if (c.echoed) {
      EXPECT_EQ(lines, (std::vector<std::string>{
                           R"("fDocs",NULL,"TnvDataset","qDoc","AfterOpen","SQL --> select 1")",
                           R"(NULL,NULL,"TnvDataset","qDoc","OnOpen","runtime_error","gone",)"
                           R"("TableName --> tHE_Doc)"
                           "\r\nSQL --> select 1\""}));
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
  platform::SetProgramArguments(arguments_before);
  platform::SetDebugOutputSink(sink_before);
  // Echoed or not, every entry went to the table.
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Rows().size(), 2 * std::size(cases));
}

}  // namespace
}  // namespace nvdatabase
