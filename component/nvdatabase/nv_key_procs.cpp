// The key map of a TnvDataset and the key procedures that carry a changed key
// through the ERP database.
#include "component/nvdatabase/nv_key_procs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_database_unit.h"
#include "component/nvdatabase/nv_dataset.h"
#include "component/nvdatabase/nv_log.h"
#include "component/nvdatabase/nv_stored_proc.h"
#include "component/nvdatabase/nv_write_conventions.h"
#include "platform/text.h"

namespace nvdatabase {
namespace {

// TnvDatabase::KeyFunctionState.
constexpr std::uint8_t kKeyFunctionNotChecked = 0;
constexpr std::uint8_t kKeyFunctionUnusable = 1;
constexpr std::uint8_t kKeyFunctionUsable = 2;

// SQL Server 2005 (9) is the first whose table-valued functions the key
// query calls.
constexpr int kFirstKeyFunctionVersion = 9;
constexpr const char* kVersionQuery =
    "select convert(tinyint, parsename(cast(serverproperty('ProductVersion') as varchar(30)), 4))";
constexpr const char* kKeyFunctionProbe = "select Object_ID('fVX_GetPksFieldsAndProc')";

constexpr const char* kOpenKeyChange = "exec pVX_SysSetConInfoRC 2, 1";
constexpr const char* kCloseKeyChange = "exec pVX_SysSetConInfoRC 2, 0";

// A text inside '...' of a statement.
std::string QuotedText(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

void SetKeyPair(TnvStoredProc& proc, const std::string& name, const dac::Field& field) {
  proc.ParamByName("p_" + name).SetValue(field.OldValue());
  proc.ParamByName("p_" + name + "_NEW").SetValue(field.NewValue());
}

bool Changed(const dac::Field& field) { return !(field.OldValue() == field.NewValue()); }

}  // namespace

void TnvKeyProcs::Set(const std::string& field, const std::string& proc) {
  for (TnvKeyProc& entry : entries_) {
    if (platform::SameText(entry.field, field)) {
      entry.proc = proc;
      return;
    }
  }
  entries_.push_back({field, proc});
}

bool HasKeyProc(const TnvKeyProc& entry) { return !entry.proc.empty() && entry.proc != kNoKeyProc; }

bool IsContextKeyProc(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kNames = {"PHE_SETSUBJ_01", "PHR_PRSN_01", "PHE_SETACCOUNT_01",
                                                             "PHE_COSTDRV_01", "pHE_SetCurrency_01"};
  return std::any_of(kNames.begin(), kNames.end(), [name](std::string_view n) { return platform::SameText(n, name); });
}

void TnvDataset::LoadKeyProcs() {
  // The probe's answer lives on the database.
  if (database_ == nullptr) return;
  TnvDatabase& database = *database_;
  if (database.KeyFunctionState == kKeyFunctionNotChecked) {
    // Marked first: a probe that fails is not repeated for this database.
    database.KeyFunctionState = kKeyFunctionUnusable;
    if (database.ExecScalar(kVersionQuery, 0) >= kFirstKeyFunctionVersion &&
        database.ExecScalar(kKeyFunctionProbe + FromDualSuffix(), 0) != 0) {
      database.KeyFunctionState = kKeyFunctionUsable;
    }
  }
  if (database.KeyFunctionState != kKeyFunctionUsable || BaseTable.empty() || key_procs_) return;
  // Made before the query: a failed query leaves the map empty, and this
  // dataset runs no key procedures.
  key_procs_ = std::make_unique<TnvKeyProcs>();
  TnvDataset query;
  query.SetDatabase(&database);
  query.RaiseOpenErrors = true;
  query.SQL = "select acFieldName, acProcName from fVX_GetPksFieldsAndProc(" + QuotedText(BaseTable) + ")";
  query.Open();
  for (query.First(); !query.Eof(); query.Next()) {
    const std::string field = query.FieldByName("acFieldName").AsString();
    std::string proc = query.FieldByName("acProcName").AsString();
    if (proc.empty()) proc = kNoKeyProc;
    key_procs_->Set(platform::UpperAscii(field), platform::UpperAscii(proc));
  }
}

void TnvDataset::CheckKeyChanges() {
  LoadKeyProcs();
  if (!key_procs_) return;
  Tag &= ~kTagKeyChanged;
  for (const TnvKeyProc& entry : key_procs_->Entries()) {
    if (!HasKeyProc(entry)) continue;
    dac::Field& field = FieldByName(entry.field);
    field.Tag &= ~kTagKeyChanged;
    if (Changed(field)) {
      Tag |= kTagKeyChanged;
      field.Tag |= kTagKeyChanged;
    }
  }
}

void TnvDataset::PropagateKeyChanges() {
  if (!key_procs_ || database_ == nullptr) return;
  const auto& entries = key_procs_->Entries();
  // Each procedure once, in the order of its first changed field.
  std::vector<std::string> procs;
  for (const TnvKeyProc& entry : entries) {
    if (!HasKeyProc(entry) || !Changed(FieldByName(entry.field))) continue;
    const bool listed = std::any_of(procs.begin(), procs.end(),
                                    [&entry](const std::string& p) { return platform::SameText(p, entry.proc); });
    if (!listed) procs.push_back(entry.proc);
  }

  for (const std::string& name : procs) {
    // The procedures run in this dataset's session, inside its transaction
    // when the post has one, so that a failure rolls them back with the row.
    TnvStoredProc proc;
    proc.SetDatabase(database_);
    proc.SetStoredProcName(name);
    // The counterpart call takes the key of this procedure's last field.
    std::string last;
    for (const TnvKeyProc& entry : entries) {
      if (entry.proc != name) continue;
      SetKeyPair(proc, entry.field, FieldByName(entry.field));
      last = entry.field;
    }
    try {
      if (IsContextKeyProc(name)) database_->ExecSQL(kOpenKeyChange);
      proc.ExecProc();
      if (platform::SameText(name, kSubjectKeyProc)) {
        proc.SetStoredProcName(std::string(kWorkerKeyProc));
        SetKeyPair(proc, "acworker", FieldByName(last));
        proc.ExecProc();
      } else if (platform::SameText(name, kWorkerKeyProc)) {
        proc.SetStoredProcName(std::string(kSubjectKeyProc));
        SetKeyPair(proc, "acsubject", FieldByName(last));
        proc.ExecProc();
      }
    } catch (...) {
      if (IsContextKeyProc(proc.StoredProcName())) {
        try {
          database_->ExecSQL(kCloseKeyChange);
        } catch (const std::exception& e) {
          // The procedure's own error is the one the caller needs.
          LogException(&e, this, "Closing the key change after a failed key procedure");
        }
      }
      throw;
    }
    if (IsContextKeyProc(proc.StoredProcName())) database_->ExecSQL(kCloseKeyChange);
  }
}

}  // namespace nvdatabase
