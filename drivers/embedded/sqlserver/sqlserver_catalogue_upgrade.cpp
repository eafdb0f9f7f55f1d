#include "drivers/embedded/sqlserver/sqlserver_catalogue_upgrade.h"

#include "drivers/embedded/sqlserver/sqlserver_catalogue_schema.h"

namespace embedded::sqlserver {

int CatalogueVersionOf(SqliteDb& db, const std::string& schema) {
  auto st = db.Prepare("PRAGMA " + QuoteSqliteName(schema) + ".user_version");
  st.Step();
  return static_cast<int>(st.ColumnInt(0));
}

void ApplyCatalogueUpgrades(SqliteDb& db) {
  const int current = CatalogueVersionOf(db, "main");
  for (int version = current + 1; version <= CatalogueVersion(); ++version) db.Exec(CatalogueUpgradeSql(version));
  if (current < CatalogueVersion()) db.Exec("PRAGMA main.user_version = " + std::to_string(CatalogueVersion()));
}

void UpgradeCatalogue(SqliteDb& db) {
  if (CatalogueVersionOf(db, "main") >= CatalogueVersion()) return;
  // IMMEDIATE: the version is read again under the write lock.
  db.Exec("BEGIN IMMEDIATE");
  try {
    ApplyCatalogueUpgrades(db);
    db.Exec("COMMIT");
  } catch (...) {
    try {
      db.Exec("ROLLBACK");
    } catch (...) {  // NOLINT(bugprone-empty-catch): SQLite rolls back when the handle closes
    }
    throw;
  }
}

}  // namespace embedded::sqlserver
