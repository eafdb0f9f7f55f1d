#include <gtest/gtest.h>

#include "dac/driver.h"

namespace dac {
namespace {

TEST(DriverError, ShowsTheServersTextAndBesideItTheContext) {
  const std::vector<Diagnostic> two = {{"23000", 2627, "Violation of PRIMARY KEY constraint."},
                                       {"01000", 3621, "The statement has been terminated."}};
  const struct {
    std::vector<Diagnostic> records;
    std::string sql, call;
    std::string what;
  } cases[] = {
      {{{"42S02", 942, "ORA-00942: table or view does not exist"}}, "", "", "ORA-00942: table or view does not exist"},
      {{{"42S02", 942, "ORA-00942: table or view does not exist"}},
       "select * from t",
       "SQLExecDirectW",
       "ORA-00942: table or view does not exist\nSQLExecDirectW: select * from t"},
      {{{"42S02", 942, "ORA-00942: table or view does not exist"}},
       "select * from t",
       "",
       "ORA-00942: table or view does not exist\nSQL: select * from t"},
      {two, "", "InsertRows into [t]",
       "Violation of PRIMARY KEY constraint.\nThe statement has been terminated.\nInsertRows into [t]"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const DriverError e(k.records, k.sql, k.call);
    EXPECT_EQ(std::string(e.what()), k.what);
    EXPECT_EQ(e.Sql(), k.sql);
    EXPECT_EQ(e.Call(), k.call);
    EXPECT_EQ(e.ServerMessage(),
              k.records.size() == 1 ? k.records[0].message : k.records[0].message + "\n" + k.records[1].message);
    EXPECT_EQ(MessageWithoutContext(e), e.ServerMessage());
  }
  EXPECT_EQ(MessageWithoutContext(std::runtime_error("not a server's")), "not a server's");
}

TEST(DriverError, ContextAddedAsItRisesKeepsWhatTheInnerLayerSaid) {
  const DriverError inner({{"42000", 102, "Incorrect syntax near 'x'."}}, "x", "");
  const DriverError outer = inner.WithContext("select 1\nx", "Execute");
  EXPECT_EQ(outer.Sql(), "x");
  EXPECT_EQ(outer.Call(), "Execute");
  EXPECT_EQ(outer.ServerMessage(), "Incorrect syntax near 'x'.");
  EXPECT_EQ(outer.NativeError(), 102);
  EXPECT_EQ(std::string(outer.what()), "Incorrect syntax near 'x'.\nExecute: x");
  EXPECT_EQ(outer.WithContext("y", "Query").Call(), "Execute");
}

}  // namespace
}  // namespace dac
