// TnvDataset's post and the statement steps it hooks: the transaction around
// a post, the suppressed statement kinds, and the places where the ERP write
// conventions run.
#include <exception>
#include <utility>
#include <vector>

#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_dataset.h"
#include "component/nvdatabase/nv_log.h"
#include "dac/driver.h"

namespace nvdatabase {

void TnvDataset::Post() {
  TnvDatabase* database = database_;
  if (AutoTransactOnPost && database == nullptr) {
    throw dac::UsageError("Dataset '" + Name() + "' posts in a transaction (AutoTransactOnPost) but has no database");
  }
  // A transaction of the caller's stays the caller's to end.
  bool started = false;
  if (AutoTransactOnPost && !database->InTransaction()) {
    database->StartTransaction();
    // A start the database refused is reported there; the post then runs
    // without one, and there is nothing to commit or roll back.
    started = database->InTransaction();
  }
  try {
    dac::CustomMSDataSet::Post();
  } catch (...) {
    if (started) {
      try {
        database->Rollback();
      } catch (const std::exception& e) {
        // The post's own error is the one the caller needs.
        LogException(&e, this, "Rollback after a failed post");
      }
    }
    DoAfterPostEx(*this, true);
    throw;
  }
  if (started) {
    try {
      database->Commit();
    } catch (...) {
      try {
        if (database->InTransaction()) database->Rollback();
      } catch (const std::exception& e) {
        LogException(&e, this, "Rollback after a failed commit");
      }
      DoAfterPostEx(*this, true);
      throw;
    }
  }
  DoAfterPostEx(*this, false);
}

void TnvDataset::DoAfterPostEx(dac::DataSet& sender, bool from_error) {
  if (AfterPostEx) AfterPostEx(sender, from_error);
}

void TnvDataset::DoBeforePost() {
  CheckKeyChanges();
  dac::CustomMSDataSet::DoBeforePost();
  if (!Options.UpdateAllFields && (Tag & kTagGenerateWriteSQL) != 0 && !BaseTable.empty()) GenerateWriteSQL();
}

bool TnvDataset::PerformSQL(dac::StatementTypes kinds) {
  const auto kind = kinds.First();
  if (!kind || SuppressedStatements.Contains(*kind)) return false;
  const bool performed = dac::CustomMSDataSet::PerformSQL(kinds);
  if (kinds.Contains(dac::StatementType::stInsert)) FetchIdentity();
  return performed;
}

void TnvDataset::DoAfterUpdateExecute(dac::StatementTypes kinds, dac::Params& params) {
  if (kinds.Contains(dac::StatementType::stUpdate) && (Tag & kTagKeyChanged) != 0 &&
      State() == dac::DataSetState::dsEdit) {
    PropagateKeyChanges();
  }
  dac::CustomMSDataSet::DoAfterUpdateExecute(kinds, params);
}

void TnvDataset::GetKeyAndDataFields(dac::KeyAndDataFields& fields) {
  dac::CustomMSDataSet::GetKeyAndDataFields(fields);
  if (!SuppressedStatements.Contains(dac::StatementType::stInsert)) return;
  // Rows this dataset does not insert itself carry no identity it knows of:
  // the key columns alone find them, when the identity is the one extra.
  std::vector<dac::Field*> kept;
  for (dac::Field* f : fields.key_fields) {
    if (f->IsKey()) kept.push_back(f);
  }
  if (!kept.empty() && fields.key_fields.size() == kept.size() + 1) fields.key_fields = std::move(kept);
}

}  // namespace nvdatabase
