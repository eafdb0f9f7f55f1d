// The changed-value record: what the field rules changed and which values
// could not be assigned, counted per table, column and rule by the row copy
// and written beside the run log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/changed_values_file.h"
#include "tests/copy/copy_run.h"

namespace app {
namespace {

using copy_testing::CopyRun;
using copy_testing::kBareSource;
using copy_testing::MarkingForm;

// Each rule met at its edge (left alone) and beyond it (counted), in this
// order per row: money, tinyint, date, varchar. The target's columns come in
// name order (the table register knows none of them).
constexpr const char* kEdges =
    "CREATE TABLE TEDGE (anId NUMBER(10) NOT NULL PRIMARY KEY, anPrice NUMBER(19,4), anSmall NUMBER(3), "
    "adDate DATE, acName VARCHAR2(40));\n"
    "INSERT INTO TEDGE VALUES (1, 922337203685477, 0, TIMESTAMP '1900-01-01 00:00:00', 'a');\n"
    "INSERT INTO TEDGE VALUES (2, 922337203685477.0001, -1, TIMESTAMP '1899-12-31 23:59:59', '\"q\", ');\n"
    "INSERT INTO TEDGE VALUES (3, -922337203685477, 255, TIMESTAMP '2079-06-05 00:00:00', "
    "'abcdefghijklmnopqrstuvwxyzabc ');\n"
    "INSERT INTO TEDGE VALUES (4, -922337203685477.0001, -100, TIMESTAMP '2079-06-05 00:00:01', "
    "'abcdefghijklmnopqrstuvwxyzabcd ');\n"
    "INSERT INTO TEDGE VALUES (5, NULL, NULL, NULL, NULL);\n"
    "INSERT INTO TEDGE VALUES (6, 0, 1, DATE '2100-01-01', 'a ');\n"
    "INSERT INTO TEDGE VALUES (7, 1, 2, DATE '2000-01-01', ' ');\n";

TEST(ChangedValues, EveryRuleCountedBeyondItsEdgeAndNotAtIt) {
  for (const bool multi_thread : {false, true}) {
    SCOPED_TRACE(multi_thread ? "seven workers" : "one thread");
    CopyRun r(kBareSource + std::string(kEdges));
    r.CreateAndCopy(multi_thread);
    ASSERT_EQ(r.form.LastOutcome(), RunOutcome::kFinished) << testing_support::ReadFile(r.form.LastRunLogName());

    const auto file = r.form.LastChangesFileName();
    ASSERT_EQ(file, ChangedValuesFileName(r.form.LastRunLogName()));
    EXPECT_EQ(file.filename().string().substr(0, 11), "MgrQARNETH_");
    EXPECT_EQ(testing_support::ReadFile(file),
              "table,column,rule,count,example,example_key,message\r\n"
              "TEDGE,ACNAME,null-text,1,NULL,ANID=5,\r\n"
              "TEDGE,ACNAME,trailing-blanks,3,\"\"\"q\"\", \",ANID=2,\r\n"
              "TEDGE,ADDATE,date-before-1900,1,1899-12-31 23:59:59,ANID=2,\r\n"
              "TEDGE,ADDATE,date-after-2079,2,2079-06-05 00:00:01,ANID=4,\r\n"
              "TEDGE,ANPRICE,money-above-max,1,922337203685477.0001,ANID=2,\r\n"
              "TEDGE,ANPRICE,money-below-min,1,-922337203685477.0001,ANID=4,\r\n"
              "TEDGE,ANSMALL,tinyint-negative,2,-1,ANID=2,\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The unattended run sums it up on standard error, one line per table.
    const std::string err = r.err.str();
    EXPECT_NE(err.find("Changed values (" + file.string() + "):\n"), std::string::npos) << err;
    EXPECT_NE(err.find("  TEDGE: 11 values changed (ACNAME null-text 1, ACNAME trailing-blanks 3, "
                       "ADDATE date-before-1900 1, ADDATE date-after-2079 2, ANPRICE money-above-max 1, "
                       "ANPRICE money-below-min 1, ANSMALL tinyint-negative 2)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("  TVX_SYSPARAMSYS: no value changed\n"), std::string::npos) << err;
  }
}

TEST(ChangedValues, FailedAssignmentCountedWithItsFirstValueAndItsRow) {
  // The target's column is an int where the source holds texts; the ERP's row
  // id is the key of a table without a primary key.
  CopyRun<MarkingForm> r(kBareSource +
                         std::string("CREATE TABLE TFAIL (ANQID NUMBER(10), acCode VARCHAR2(10), anQty NUMBER(5));\n"
                                     "INSERT INTO TFAIL VALUES (11, '7', 1);\n"
                                     "INSERT INTO TFAIL VALUES (12, 'x,1', 2);\n"
                                     "INSERT INTO TFAIL VALUES (13, 'y', 3);\n"));
  r.form.before_copy = [&] {
    auto target = r.Target();
    target->Execute("drop table TFAIL");
    target->Execute("create table TFAIL (acCode int, anQty int)");
  };
  r.CreateAndCopy();
  const std::string log = testing_support::ReadFile(r.form.LastRunLogName());
  ASSERT_TRUE(r.LogHas("TFAIL.acCode Copied  1 of 3 records")) << log;

  // The first failure's message is the run log's for that value.
  ASSERT_TRUE(r.LogHas("'x,1' is not a valid integer value for field 'acCode'")) << log;
  const std::string csv = testing_support::ReadFile(r.form.LastChangesFileName());
  EXPECT_NE(csv.find("\r\nTFAIL,acCode,assignment-failed,2,\"x,1\",ANQID=12,"
                     "\"'x,1' is not a valid integer value for field 'acCode'\"\r\n"),
            std::string::npos)
      << csv;
  EXPECT_EQ(r.Column("select acCode from TFAIL order by anQty"), (std::vector<std::string>{"7", "NULL", "NULL"}));
  EXPECT_NE(r.err.str().find("  TFAIL: no value changed, 2 assignments failed\n"), std::string::npos) << r.err.str();
}

// The report is rewritten at every step: a run that stops in the copy leaves
// one that shows the steps before it and the copy in progress.
TEST(RunReport, RewrittenAtEveryStepUpToTheStepInProgress) {
  CopyRun<MarkingForm> r(kBareSource + std::string(kEdges));
  std::string during_copy;
  r.form.before_copy = [&] { during_copy = testing_support::ReadFile(r.form.LastReportName()); };
  r.CreateAndCopy();
  EXPECT_NE(during_copy.find("id=\"run-state\">in progress<"), std::string::npos) << during_copy;
  EXPECT_NE(during_copy.find("<tr><td>Create Tables</td>"), std::string::npos);
  EXPECT_NE(during_copy.find("<td class=\"muted\">in progress</td>"), std::string::npos) << "Copy Rows";
  EXPECT_EQ(during_copy.find("TEDGE"), std::string::npos) << "no table copied yet";
  const std::string after = testing_support::ReadFile(r.form.LastReportName());
  EXPECT_NE(after.find("id=\"run-state\">finished<"), std::string::npos);
  EXPECT_NE(after.find("<li>ANSMALL <b>tinyint-negative</b>: 2 (first <code>-1</code> in row ANID=2)</li>"),
            std::string::npos)
      << after;
}

}  // namespace
}  // namespace app
