// TnvDatabase without a server: its option lines and their parsing, the
// coupling of the database and connection types, the INI loader and the
// design-time defaults file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_database_unit.h"
#include "tests/support/temp_dir.h"

namespace nvdatabase {
namespace {

class DatabaseOptionsTest : public ::testing::Test {
 protected:
  NvDatabaseUnit unit_;
};

std::vector<std::string> Lines(const platform::StringList& list) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

TEST_F(DatabaseOptionsTest, ANewDatabaseHasThreeOptionLines) {
  TnvDatabase db;
  EXPECT_EQ(Lines(db.SpecificOptions), (std::vector<std::string>{"AutoCommit=TRUE", "UseUnicode=FALSE", "Direct=TRUE"}));
  NoDirectMode = true;
  TnvDatabase no_direct;
  EXPECT_EQ(Lines(no_direct.SpecificOptions),
            (std::vector<std::string>{"AutoCommit=TRUE", "UseUnicode=FALSE", "Direct=FALSE"}));
  EXPECT_TRUE(db.AutoCommit());
  EXPECT_FALSE(db.UseUnicode());
}

TEST_F(DatabaseOptionsTest, SettersWriteTheirLines) {
  TnvDatabase db;
  db.SetCharSet("UTF8");
  EXPECT_EQ(db.SpecificOptions.Values("Charset"), "UTF8");
  EXPECT_EQ(db.SpecificOptions.Count(), 4u);
  db.SetCharSet("");
  EXPECT_EQ(db.SpecificOptions.IndexOfName("Charset"), -1);
  db.SetAutoCommit(false);
  EXPECT_EQ(db.SpecificOptions.Values("AutoCommit"), "FALSE");
  db.SetUseUnicode(true);
  EXPECT_EQ(db.SpecificOptions.Values("UseUnicode"), "TRUE");
  // The schema is only stored.
  db.SetSchema("dbo");
  EXPECT_EQ(db.SpecificOptions.IndexOfName("Schema"), -1);
}

TEST_F(DatabaseOptionsTest, ChangedLinesAreParsedBack) {
  struct Case {
    const char* line;
    bool auto_commit;
    bool use_unicode;
    const char* charset;
    const char* schema;
  };
  const Case cases[] = {
      {"autocommit=false", false, false, "", ""},
      {"AUTOCOMMIT=True", true, false, "", ""},
      {"AutoCommit=yes", false, false, "", ""},
      {"UseUnicode=yes", true, false, "", ""},
      {"useunicode=TRUE", true, true, "", ""},
      {"charset=WIN1250", true, false, "WIN1250", ""},
      {"Schema=erp", true, false, "", "erp"},
      {"Direct=FALSE", true, false, "", ""},
  };
  for (const Case& c : cases) {
    TnvDatabase db;
    db.SpecificOptions.Add(c.line);
    EXPECT_EQ(db.AutoCommit(), c.auto_commit) << c.line;
    EXPECT_EQ(db.UseUnicode(), c.use_unicode) << c.line;
    EXPECT_EQ(db.CharSet(), c.charset) << c.line;
    EXPECT_EQ(db.Schema(), c.schema) << c.line;
  }
}

TEST_F(DatabaseOptionsTest, TheTypesAreCoupled) {
  TnvDatabase db;
  db.SetConnectionType(TnvconnType::ctODAC);
  EXPECT_EQ(db.DatabaseType(), TnvdbType::nvdbtOracle);
  db.SetDatabaseType(TnvdbType::nvdbtOracle);
  EXPECT_EQ(db.ConnectionType(), TnvconnType::ctODAC);
  db.SetDatabaseType(TnvdbType::nvdbtMSSQL);
  EXPECT_EQ(db.ConnectionType(), TnvconnType::ctSDAC);
  db.SetDatabaseType(TnvdbType::nvdbtOracle);
  EXPECT_EQ(db.ConnectionType(), TnvconnType::ctODACNET);
  db.SetDatabaseType(TnvdbType::nvdbtSQL);
  EXPECT_EQ(db.ConnectionType(), TnvconnType::ctODACNET);
  db.SetConnectionType(TnvconnType::ctSDAC);
  EXPECT_EQ(db.DatabaseType(), TnvdbType::nvdbtMSSQL);
}

TEST_F(DatabaseOptionsTest, AnIniSectionSetsTheTypesThroughTheCoupling) {
  struct Case {
    const char* keys;
    TnvconnType connection;
    TnvdbType database;
  };
  const Case cases[] = {
      {"", TnvconnType::ctSDAC, TnvdbType::nvdbtMSSQL},
      {"DATABASE_TYPE=2\n", TnvconnType::ctSDAC, TnvdbType::nvdbtMSSQL},
      {"DATABASE_TYPE=2\nCONNECTION_TYPE=3\n", TnvconnType::ctODACNET, TnvdbType::nvdbtOracle},
      {"DATABASE_TYPE=2\nCONNECTION_TYPE=2\n", TnvconnType::ctODAC, TnvdbType::nvdbtOracle},
      {"DATABASE_TYPE=2\nCONNECTION_TYPE=0\n", TnvconnType::ctODACNET, TnvdbType::nvdbtOracle},
      {"DATABASE_TYPE=0\nCONNECTION_TYPE=0\n", TnvconnType::ctSDAC, TnvdbType::nvdbtSQL},
      {"DATABASE_TYPE=9\nCONNECTION_TYPE=9\n", TnvconnType::ctSDAC, TnvdbType::nvdbtMSSQL},
  };
  testing_support::TempDir dir;
  for (const Case& c : cases) {
    const auto ini = dir / "db.ini";
    testing_support::WriteFile(ini, std::string("[Other]\nDATABASE_TYPE=2\n[DATABASE]\n") + c.keys);
    TnvDatabase db;
    db.LoadFromIni(ini.string(), "database");
    EXPECT_EQ(db.ConnectionType(), c.connection) << c.keys;
    EXPECT_EQ(db.DatabaseType(), c.database) << c.keys;
  }
}

TEST_F(DatabaseOptionsTest, AnIniSectionSetsTheLogin) {
  testing_support::TempDir dir;
  const auto ini = dir / "db.ini";
  testing_support::WriteFile(ini,
                             "[DATABASE]\nUSERNAME=erp\nPASSWORD=pw\nDATABASE=Nortiva55\nSERVER=sql1\nWINDOWS_AUTH=1\n");
  TnvDatabase db;
  db.LoadFromIni(ini.string(), "DATABASE");
  EXPECT_EQ(db.Username, "erp");
  EXPECT_EQ(db.Password, "pw");
  EXPECT_EQ(db.DatabaseName, "Nortiva55");
  EXPECT_EQ(db.Server, "sql1");
  EXPECT_TRUE(db.UseWindowsAuthentication);
  db.PrepareConnection();
  EXPECT_EQ(db.IntConnectionMS()->Database, "Nortiva55");
  EXPECT_EQ(db.IntConnectionMS()->Authentication, dac::MSAuthentication::auWindows);
  EXPECT_EQ(db.IntConnectionMS()->IsolationLevel, dac::IsolationLevel::ilReadUnCommitted);
  EXPECT_FALSE(db.IntConnectionMS()->Options.AutoTranslate);
}

TEST_F(DatabaseOptionsTest, DesignDefaultsMakeTheDefaultDatabaseOnce) {
  testing_support::TempDir dir;
  LoadDesignDefaults();
  EXPECT_EQ(DefaultDatabase(), nullptr);  // no file set
  SetDesignDefaultsFile((dir / "defdatabase.ini").string());
  LoadDesignDefaults();
  EXPECT_EQ(DefaultDatabase(), nullptr);  // the file is missing
  testing_support::WriteFile(dir / "defdatabase.ini", "[DATABASE]\nSERVER=devbox\nCONNECTION_TYPE=2\n");
  LoadDesignDefaults();
  ASSERT_NE(DefaultDatabase(), nullptr);
  EXPECT_EQ(DefaultDatabase()->Server, "devbox");
  EXPECT_EQ(DefaultDatabase()->ConnectionType(), TnvconnType::ctODAC);
  TnvDatabase* first = DefaultDatabase();
  LoadDesignDefaults();
  EXPECT_EQ(DefaultDatabase(), first);
  EXPECT_EQ(Databases().size(), 1u);
  SetDesignDefaultsFile("");
}

TEST_F(DatabaseOptionsTest, ADestroyedDatabaseLeavesTheRegistryAndTheDefault) {
  auto db = std::make_unique<TnvDatabase>();
  SetDefaultDatabase(db.get());
  EXPECT_EQ(Databases().size(), 1u);
  db.reset();
  EXPECT_EQ(DefaultDatabase(), nullptr);
  EXPECT_TRUE(Databases().empty());
}

TEST(DatabaseUnitTest, ComponentsNeedTheUnit) {
  EXPECT_THROW(TnvDatabase(), std::logic_error);
  {
    NvDatabaseUnit unit;
    EXPECT_TRUE(UnitStarted());
  }
  EXPECT_FALSE(UnitStarted());
}

TEST(DatabaseUnitTest, ShutDownFreesTheDefaultDatabaseItHolds) {
  NvDatabaseUnit unit;
  SetDefaultDatabase(std::make_unique<TnvDatabase>());
  EXPECT_EQ(Databases().size(), 1u);
  SetDefaultDatabase(nullptr);
  EXPECT_TRUE(Databases().empty());
}

TEST(DatabaseUnitTest, TheFromDualSuffixFollowsTheDefaultConnectionType) {
  NvDatabaseUnit unit;
  EXPECT_EQ(FromDualSuffix(), "");
  DefaultConnectionType = TnvconnType::ctODAC;
  EXPECT_EQ(FromDualSuffix(), " from dual");
}

}  // namespace
}  // namespace nvdatabase
