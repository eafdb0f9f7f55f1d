// The key map of an ERP table: for each of its key fields, the stored
// procedure that carries a change of that key through the whole database, as
// the ERP's function fVX_GetPksFieldsAndProc names them. TnvDataset builds
// one per dataset (see TnvDataset::LoadKeyProcs) and owns it; this header
// holds the map and the names the key-change calls treat specially.
//
// Threads: like the dataset that owns it, one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nvdatabase {

// One key field and its procedure, both in upper case; the procedure is
// kNoKeyProc when the server names none for the field.
struct TnvKeyProc {
  std::string field;
  std::string proc;
};

// What the map holds for a key field without a procedure. Compared exactly.
inline constexpr std::string_view kNoKeyProc = "NULL";

// The entries in the order the server listed them; a field listed twice keeps
// its first place and its last procedure.
class TnvKeyProcs {
 public:
  void Set(const std::string& field, const std::string& proc);
  const std::vector<TnvKeyProc>& Entries() const { return entries_; }
  bool Empty() const { return entries_.empty(); }

 private:
  std::vector<TnvKeyProc> entries_;
};

// True for an entry that names a procedure to call.
bool HasKeyProc(const TnvKeyProc& entry);

// The key procedures that run between "exec pVX_SysSetConInfoRC 2, 1" and
// "exec pVX_SysSetConInfoRC 2, 0", which tell the ERP's own triggers and
// procedures that a key change is under way: PHE_SETSUBJ_01, PHR_PRSN_01,
// PHE_SETACCOUNT_01, PHE_COSTDRV_01 and pHE_SetCurrency_01, any letter case.
bool IsContextKeyProc(std::string_view name);

// The two procedures that call each other's counterpart: a subject is also a
// worker of the same key, and a worker a subject.
inline constexpr std::string_view kSubjectKeyProc = "PHE_SETSUBJ_01";
inline constexpr std::string_view kWorkerKeyProc = "PHR_PRSN_01";

}  // namespace nvdatabase
