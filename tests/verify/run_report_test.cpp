// The report of a whole run on the fixture source: what it holds, and how a
// real browser (Debian's chromium, headless) shows it.
#include "app/run_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <regex>

#include "platform/text.h"
#include "tests/support/embedded_run.h"

namespace app {
namespace {

using testing_support::EmbeddedRun;
using testing_support::ReadFile;

// The fixture and a table whose name holds what HTML would read as markup.
const std::string kOddTable = "T<i>&amp;";

struct ReportRun {
  ReportRun()
      : r(testing_support::ReadFixture("oracle/erp_source.sql") + "CREATE TABLE \"" + kOddTable +
          "\" (anId NUMBER(10));\nINSERT INTO \"" + kOddTable + "\" VALUES (1);\n") {
    for (const char* script : {"MigrateVerifyB.sql", "MigrateVerifyA.sql", "MigrateSupportObjects.sql"}) {
      std::filesystem::copy_file(std::filesystem::path(MIGRATOR_SOURCE_DIR) / "sql" / script, r.dir / script);
    }
    r.form.AutoRun = true;
    r.form.cbMultiThread.checked = true;
    r.Run();
  }
  EmbeddedRun r;
};

// Tables of the run as the verification lists them.
const std::vector<std::string> kTables = {
    "tHE_SetItem",
    "TVX_REPORTS",
    "TVX_SYSTABLES",
    "TVX_SYSTABLESTR",
    "THE_MOVE",
    "tHE_SetSubjContact",
    "TVX_SYSCONSTRAINTERRLOG",
    "TVX_SYSPARAMSYS",
    "TVX_SYSUPGRADETIMELOG",
};

TEST(RunReport, AWholeRunShowsItsStepsTablesChartAndNoPassword) {
  ReportRun run;
  EmbeddedRun& r = run.r;
  ASSERT_EQ(r.form.LastOutcome(), RunOutcome::kFinished) << ReadFile(r.form.LastRunLogName());
  const auto file = r.form.LastReportName();
  ASSERT_EQ(file, RunReportFileName(r.form.LastRunLogName()));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(r.err.str().find("Report: " + file.string() + "\n"), std::string::npos) << r.err.str();

  const std::string html = ReadFile(file);
  EXPECT_NE(html.find("<span class=\"state\" id=\"run-state\">finished</span>"), std::string::npos);
  for (const char* step : {"Connect to Oracle", "Create Database", "Create Users", "Create Tables", "Copy Rows",
                           "Verify", "Supporting Objects"}) {
    EXPECT_NE(html.find("<tr><td>" + std::string(step) + "</td>"), std::string::npos) << step;
  }
  // Table creation logged the column it could not create.
  EXPECT_NE(html.find("<td class=\"ok\">done</td><td>1 entry in the run log</td>"), std::string::npos);
  for (const std::string& table : kTables) {
    EXPECT_NE(html.find("<tr class=\"table-row\"><td>" + table + "</td>"), std::string::npos) << table;
  }
  EXPECT_NE(html.find("<tr class=\"table-row\"><td>T&lt;i&gt;&amp;amp;</td>"), std::string::npos);
  EXPECT_EQ(html.find("<i>"), std::string::npos) << "a table name became markup";
  EXPECT_NE(html.find("<svg id=\"copy-chart\""), std::string::npos);
  EXPECT_NE(html.find("<table id=\"ranked\">"), std::string::npos);
  // Nothing to fetch from elsewhere.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("src="), std::string::npos);
  EXPECT_EQ(html.find("href="), std::string::npos);
  for (const char* secret :
       {testing_support::EmbeddedServers::kSaPassword, testing_support::EmbeddedServers::kSysPassword}) {
    EXPECT_EQ(html.find(secret), std::string::npos) << "the report shows a password";
  }
  if (!r.form.eSQLUserPassword.text.empty()) {
    EXPECT_EQ(html.find(r.form.eSQLUserPassword.text), std::string::npos) << "the report shows the user's password";
  }
}

// --- in a real browser

std::string FindChromium() {
  const char* path = std::getenv("PATH");
  for (const std::string& dir : platform::SplitLines(std::regex_replace(path ? path : "", std::regex(":"), "\n"))) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      const auto candidate = std::filesystem::path(dir) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
  }
  return {};
}

struct Browser {
  int status = -1;
  std::string out;  // standard output: the page's DOM with --dump-dom
  std::string err;  // standard error: the browser's log, the page's console among it
};

// Loads `page` headless with `what` ("--dump-dom", "--screenshot=FILE").
Browser Load(const std::string& chromium, const std::filesystem::path& page, const std::string& what,
             const std::filesystem::path& scratch) {
  const auto out = scratch / "browser.out";
  const auto err = scratch / "browser.err";
  const std::string cmd = "timeout 120 '" + chromium +
                          "' --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --no-first-run "
                          "--enable-logging=stderr --v=0 --user-data-dir='" +
                          (scratch / "profile").string() + "' --window-size=1280,1400 " + what + " 'file://" +
                          page.string() + "' > '" + out.string() + "' 2> '" + err.string() + "'";
  const int rc = std::system(cmd.c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(out), ReadFile(err)};
}

// What the page wrote to its console, as the browser logs it ("INFO:CONSOLE"
// whatever the level). The report runs no script, so any message is a fault
// of the page: a refused load, a blocked resource, a parse error.
std::vector<std::string> ConsoleMessages(const std::string& log) {
  std::vector<std::string> messages;
  for (const std::string& line : platform::SplitLines(log)) {
    if (line.find(":CONSOLE") != std::string::npos) messages.push_back(line);
  }
  return messages;
}

TEST(RunReport, LoadsInChromiumWithoutAConsoleErrorAndShowsEveryTableAndTheChart) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium was not found on PATH; scripts/install-deps installs it";
  ReportRun run;
  EmbeddedRun& r = run.r;
  ASSERT_EQ(r.form.LastOutcome(), RunOutcome::kFinished) << ReadFile(r.form.LastRunLogName());

  // The way console messages are found must see one when there is one.
  const auto broken = r.dir / "broken.html";
  testing_support::WriteFile(broken,
                             "<!DOCTYPE html><html><body><script>console.error('seen');</script></body></html>");
  const Browser b = Load(chromium, broken, "--dump-dom", r.dir.path());
  ASSERT_EQ(b.status, 0) << b.err;
  ASSERT_EQ(ConsoleMessages(b.err).size(), 1u) << b.err;

  const Browser dom = Load(chromium, r.form.LastReportName(), "--dump-dom", r.dir.path());
  ASSERT_EQ(dom.status, 0) << dom.err;
  EXPECT_EQ(ConsoleMessages(dom.err), std::vector<std::string>{}) << dom.err;
  for (const std::string& table : kTables) {
    EXPECT_NE(dom.out.find("<tr class=\"table-row\"><td>" + table + "</td>"), std::string::npos) << table;
  }
  EXPECT_NE(dom.out.find("<td>T&lt;i&gt;&amp;amp;</td>"), std::string::npos) << dom.out;
  EXPECT_NE(dom.out.find("<svg id=\"copy-chart\""), std::string::npos);
  EXPECT_NE(dom.out.find("<g class=\"bar\"><rect"), std::string::npos);

  const std::filesystem::path shots = MIGRATOR_SCREENSHOT_DIR;
  std::filesystem::create_directories(shots);
  const auto shot = shots / "run_report.png";
  std::filesystem::remove(shot);
  const Browser picture = Load(chromium, r.form.LastReportName(), "--screenshot='" + shot.string() + "'", r.dir.path());
  ASSERT_EQ(picture.status, 0) << picture.err;
  EXPECT_EQ(ConsoleMessages(picture.err), std::vector<std::string>{}) << picture.err;
  ASSERT_TRUE(std::filesystem::exists(shot)) << picture.err;
  EXPECT_GT(std::filesystem::file_size(shot), 10000u);
}

}  // namespace
}  // namespace app
