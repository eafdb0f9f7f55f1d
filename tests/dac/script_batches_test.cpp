#include "dac/script_batches.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "dac/text_lines.h"

namespace dac {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> batches;
};

TEST(SplitScriptBatches, GoLinesEndBatchesAndBlankBatchesAreLeftOut) {
  const Case cases[] = {
      {"no go line: one batch", {"create table a (x int)", "insert into a values (1)"},
       {"create table a (x int)\r\ninsert into a values (1)"}},
      {"any case, blanks around", {"select 1", "  Go\t", "select 2", "GO", "select 3"},
       {"select 1", "select 2", "select 3"}},
      {"blank batches skipped", {"", "go", "   ", "", "go", "select 1", "go", "go"}, {"select 1"}},
      {"go inside a line is text", {"select 'go' as go", "print 'gone'", "go -- comment"},
       {"select 'go' as go\r\nprint 'gone'\r\ngo -- comment"}},
      {"lines of a batch keep their blanks", {"  create table b (", "    y int)", "go"},
       {"  create table b (\r\n    y int)"}},
      {"empty script", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitScriptBatches(c.lines), c.batches) << c.name;
  }
}

// A name or a literal pasted into a statement may hold line breaks and "go"
// lines; they must stay text of the statement.
TEST(SplitScriptBatches, GoLineInsideQuotesBracketsOrCommentsIsText) {
  const Case cases[] = {
      {"bracketed name", {"create table [dbo].[X", "go", "create login E with password = 'p'", "go", "] (a int)"},
       {"create table [dbo].[X\r\ngo\r\ncreate login E with password = 'p'\r\ngo\r\n] (a int)"}},
      {"doubled ] stays inside the name", {"create table [a]]", "go", "]", "go", "select 2"},
       {"create table [a]]\r\ngo\r\n]", "select 2"}},
      {"string", {"select 'a", "GO", "b'", "go", "select 2"}, {"select 'a\r\nGO\r\nb'", "select 2"}},
      {"doubled quote stays inside the string", {"select 'it''s", "go", "'", "go", "select 2"},
       {"select 'it''s\r\ngo\r\n'", "select 2"}},
      {"N string", {"select N'a", "go", "'"}, {"select N'a\r\ngo\r\n'"}},
      {"quoted name with doubled quote", {"select 1 as \"a\"\"", "go", "\"", "go", "select 2"},
       {"select 1 as \"a\"\"\r\ngo\r\n\"", "select 2"}},
      {"block comment", {"/* a", "go", "*/ select 1", "go", "select 2"}, {"/* a\r\ngo\r\n*/ select 1", "select 2"}},
      {"block comments nest", {"/* outer /* inner */", "go", "*/ select 1", "go", "select 2"},
       {"/* outer /* inner */\r\ngo\r\n*/ select 1", "select 2"}},
      {"a line comment ends at its line", {"select 1 -- it's [not /* open", "go", "select 2"}, {"select 1 -- it's [not /* open", "select 2"}},
      {"quotes in a block comment open nothing", {"/* don't [ */ select 1", "go", "select 2"},
       {"/* don't [ */ select 1", "select 2"}},
      {"comment and bracket marks in a string are text", {"select '/* -- [' as x", "go", "select 2"},
       {"select '/* -- [' as x", "select 2"}},
      {"quotes in a bracketed name are text", {"select [it's] from t", "go", "select 2"},
       {"select [it's] from t", "select 2"}},
      {"closed over lines, then go ends the batch", {"select 'a", "b'", "go", "select 2"},
       {"select 'a\r\nb'", "select 2"}},
      {"left open at the end: one batch", {"select 'open", "go", "select 2"}, {"select 'open\r\ngo\r\nselect 2"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitScriptBatches(c.lines), c.batches) << c.name;
  }
}

TEST(SplitScriptBatches, EachBatchKnowsTheLineItStartsAt) {
  const auto batches =
      SplitScriptBatchesWithLines({"", "select 1", "go", "  ", "GO", "select 2", "  from t", "go", "select 3"});
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].first_line, 1u);
  EXPECT_EQ(batches[0].text, "\r\nselect 1");
  EXPECT_EQ(batches[1].first_line, 6u);
  EXPECT_EQ(batches[1].text, "select 2\r\n  from t");
  EXPECT_EQ(batches[2].first_line, 9u);
}

// The installation's scripts are written for the splitter: each of their "go"
// lines ends a batch.
TEST(SplitScriptBatches, InstalledScriptsSplitAtEveryGoLine) {
  const std::pair<const char*, std::size_t> scripts[] = {
      {"MigrateVerifyB.sql", 2}, {"MigrateVerifyA.sql", 1}, {"MigrateSupportObjects.sql", 3}};
  for (const auto& [file, count] : scripts) {
    TextLines lines;
    lines.LoadFromFile(std::filesystem::path(MIGRATOR_SOURCE_DIR) / "sql" / file);
    std::vector<std::string> expected(1);
    bool first = true;
    for (const auto& line : lines.Lines()) {
      if (line == "go") {
        expected.emplace_back();
        first = true;
      } else {
        expected.back() += (first ? "" : "\r\n") + line;
        first = false;
      }
    }
    if (expected.back().empty()) expected.pop_back();
    EXPECT_EQ(expected.size(), count) << file;
    EXPECT_EQ(SplitScriptBatches(lines.Lines()), expected) << file;
  }
}

}  // namespace
}  // namespace dac
