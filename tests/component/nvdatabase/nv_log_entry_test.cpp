#include "component/nvdatabase/nv_log_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/component/nvdatabase/log_fixture.h"

namespace nvdatabase {
namespace {

using namespace std::string_literals;
using testing_log::LogTest;
using testing_log::TForm;

struct SqlValueCase {
  std::string text;
  std::string value;  // without the comma
  std::optional<std::string> stored;
};

const SqlValueCase kSqlValueCases[] = {
    {"plain", R"("plain")", "plain"},
    {"", "NULL", std::nullopt},
    {R"(say "hi")", R"("say ""hi""")", R"(say "hi")"},
    {R"(")", R"("""")", R"(")"},
    {"a\0b"s, R"("ab")", "ab"},
    {"\0\0"s, "NULL", std::nullopt},
    {"it's", R"("it's")", "it's"},
    // A text that names a column is still a text: there are no columns in
    // the VALUES of an INSERT.
    {"Operation", R"("Operation")", "Operation"},
    {"line\r\nnext", "\"line\r\nnext\"", "line\r\nnext"},
};

TEST(SqlValueTest, EnclosesDoublesAndDropsNul) {
  for (const auto& c : kSqlValueCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(SqlValue(c.text, false), c.value);
    EXPECT_EQ(SqlValue(c.text, true), c.value + ",");
  }
}

TEST_F(LogTest, SqlValuesAreStoredAsTheTextGiven) {
  TForm form("fDocs");
  for (const auto& c : kSqlValueCases) LogOperation(form, "Check", c.text);
  ASSERT_TRUE(Flush());
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), std::size(kSqlValueCases));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(kSqlValueCases[i].value);
    EXPECT_EQ(rows[i].at("SenderProp"), kSqlValueCases[i].stored);
  }
}

LogEntry DocsEntry() {
  LogEntry e;
  e.form_name = "fDocs";
  e.sender_name = "TnvDataset";
  e.object_name = "qDoc";
  e.app_name = "Orders";
  e.build_no = "1207";
  e.tick_count = 4294967295u;
  e.operation = "BeforeOpen";
  e.sender_prop = "SQL --> select 1";
  return e;
}

TEST(LogEntryTest, OperationInsertAsWritten) {
  EXPECT_EQ(OperationInsert(DocsEntry()),
            " insert into log (FormName, ControlName, SenderName, ObjectName, AppName, BuildNo, TickCount, "
            "Operation, SenderProp)  values (\"fDocs\",NULL,\"TnvDataset\",\"qDoc\",\"Orders\",\"1207\",4294967295, "
            "\"BeforeOpen\",\"SQL --> select 1\"); ");
  EXPECT_EQ(OperationEcho(DocsEntry()), R"("fDocs",NULL,"TnvDataset","qDoc","BeforeOpen","SQL --> select 1")");
}

TEST(LogEntryTest, ExceptionInsertAsWritten) {
  LogEntry e = DocsEntry();
  e.control_name = "eNumber";
  e.tick_count = 0;
  e.operation = "OnOpen. SQL --> select 1";
  e.except_object = "DatabaseError";
  e.error = "Invalid object name 'tHE_Doc'.";
  e.sender_prop = "";
  EXPECT_EQ(ExceptionInsert(e),
            " insert into log (FormName, ControlName, SenderName, ObjectName, AppName, BuildNo, TickCount, "
            "Operation, ExceptObject, Error, SenderProp)  values (\"fDocs\",\"eNumber\",\"TnvDataset\",\"qDoc\","
            "\"Orders\",\"1207\",0, \"OnOpen. SQL --> select 1\",\"DatabaseError\",\"Invalid object name "
            "'tHE_Doc'.\",NULL); ");
  EXPECT_EQ(ExceptionEcho(e),
            R"("fDocs","eNumber","TnvDataset","qDoc","OnOpen. SQL --> select 1","DatabaseError",)"
            R"("Invalid object name 'tHE_Doc'.",NULL)");
}

}  // namespace
}  // namespace nvdatabase
