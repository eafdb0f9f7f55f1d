// An instance whose files were made before procedures and functions existed
// (tests/fixtures/sqlserver/instance_before_modules, dumps of its two files)
// opens with its data and takes procedures once its catalogue is upgraded.
#include <gtest/gtest.h>

#include <filesystem>

#include "drivers/embedded/common/sqlite_db.h"
#include "drivers/embedded/sqlserver/sqlserver_catalogue_schema.h"
#include "drivers/embedded/sqlserver/sqlserver_catalogue_upgrade.h"
#include "drivers/embedded/sqlserver/sqlserver_collations.h"
#include "tests/drivers/embedded/sqlserver/sqlserver_test_instance.h"

namespace embedded::sqlserver::testing {
namespace {

const std::filesystem::path kFixture =
    std::filesystem::path(MIGRATOR_SOURCE_DIR) / "tests" / "fixtures" / "sqlserver" / "instance_before_modules";

class SqlServerCatalogueUpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* database : {"master", "Erp"}) {
      SqliteDb db = SqliteDb::Open(Dir() / (std::string(database) + ".sqlite"), true);
      RegisterSqlServerCollations(db.Handle());
      db.Exec(testing_support::ReadFile(kFixture / (std::string(database) + ".sql")));
    }
  }

  std::filesystem::path Dir() const { return dir_.path(); }

  int VersionOf(const std::string& database) {
    SqliteDb db = SqliteDb::Open(Dir() / (database + ".sqlite"), false);
    return CatalogueVersionOf(db, "main");
  }

  std::unique_ptr<dac::Connection> Connect(const std::string& database) {
    dac::ConnectParams p;
    p.instance_dir = Dir().string();
    p.database = database;
    p.user = "sa";
    p.password = kSaPassword;
    return ConnectSqlServerInstance(p);
  }

 private:
  testing_support::TempDir dir_;
};

TEST_F(SqlServerCatalogueUpgradeTest, AnOlderInstanceOpensKeepsItsDataAndAcceptsAProcedure) {
  ASSERT_EQ(VersionOf("Erp"), 0);
  auto c = Connect("Erp");
  EXPECT_EQ(VersionOf("Erp"), CatalogueVersion());
  EXPECT_EQ(VersionOf("master"), CatalogueVersion());  // attached to every session

  c->Execute("create procedure pOld @id int as select acName from tHE_Old where anId = @id");
  auto cursor = c->Query("exec pOld 1");
  std::vector<dac::Row> rows;
  cursor->Fetch(rows, 10);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].AsText(), "one");

  // The table made before keeps its object, and a new one does not take its id.
  cursor = c->Query("select name, type from sys.objects order by object_id");
  rows.clear();
  cursor->Fetch(rows, 10);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0].AsText(), "tHE_Old");
  EXPECT_EQ(rows[1][1].AsText(), "D");
  EXPECT_EQ(rows[2][0].AsText(), "pOld");
  EXPECT_EQ(rows[2][1].AsText(), "P");
}

TEST_F(SqlServerCatalogueUpgradeTest, ADatabaseReachedByAThreePartNameIsUpgradedToo) {
  auto c = Connect("master");
  EXPECT_EQ(VersionOf("Erp"), 0);
  auto cursor = c->Query("select acName from Erp.dbo.tHE_Old");
  std::vector<dac::Row> rows;
  cursor->Fetch(rows, 10);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(VersionOf("Erp"), CatalogueVersion());
}

}  // namespace
}  // namespace embedded::sqlserver::testing
