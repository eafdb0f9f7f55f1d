// TnvDataset: the library's query dataset, a dac::CustomMSDataSet bound to a
// TnvDatabase (DefaultDatabase when made) and a component that an owner frees.
// Every dataset is registered for reporting from creation to destruction.
//
// Opening is traced through the database's OnTrace ("Before Open" with the
// SQL, "After Open" with "Records: n") and, with LogSQL, logged. A failed open
// is by default swallowed: OnTraceError hears of it with the caption "Hidden
// Exception" and the info "On Open SQL: " + the SQL, the diagnostic log gets
// an exception entry, the dataset stays closed and the after-open trace still
// fires. With RaiseOpenErrors the caption is empty and the error propagates.
// A failure while closing is always swallowed.
//
// An open without a database binds to DefaultDatabase (connecting it);
// FetchMode of the database may force FetchAll; InternalOpen and Execute run
// under the wait cursor.
//
// Posting: with AutoTransactOnPost, a post while the database has no open
// transaction runs inside one of its own, committed after a successful post
// and rolled back after a failed one; AfterPostEx follows every post. The
// ERP's write conventions hook into the post (nv_write_conventions.cpp,
// nv_key_procs.cpp): audit columns in generated statements (Tag 16 and
// BaseTable), the identity anQId read back after an insert, and key changes
// carried through the database by the ERP's key procedures.
//
// Numeric fields clean typed text between an open and the close
// (NumericSetText); blob fields read, and with compression write, through
// TCBlobStream; RebuildFields remakes the data fields from the server.
// A failed delete and a record entering edit reach the application's hooks
// of nv_database_unit.h.
//
// Ownership: the owner given at creation (a form, a data module, the
// database that made it) frees the dataset; the dataset does not own its
// database, which tells it when it goes. Fields belong to the dataset; blob
// streams belong to the caller, and each must go before its dataset moves on.
//
// Threads: one thread at a time, the thread of its database; datasets are
// made and destroyed on the main thread (report registration and the hooks
// are unguarded).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "component/nvdatabase/nv_cblob.h"
#include "component/nvdatabase/nv_dataset_defaults.h"
#include "component/nvdatabase/nv_key_procs.h"
#include "component/nvdatabase/nv_log_sender.h"
#include "component/nvdatabase/nv_numeric_text.h"
#include "component/nvdatabase/nv_report_datasets.h"
#include "component/nvdatabase/nv_write_conventions.h"
#include "dac/ms_dataset.h"
#include "platform/component.h"
#include "platform/string_list.h"

namespace nvdatabase {

class TnvDatabase;

class TnvDataset : public platform::Component, public dac::CustomMSDataSet, public LogDetailSource {
 public:
  explicit TnvDataset(std::string name = {});
  ~TnvDataset() override;

  const std::string& Name() const { return platform::Component::Name(); }
  // Renames the component, the dataset and its first report dataset (made
  // when it has none; nothing for an empty name).
  void SetName(std::string name) override;
  // This dataset's report dataset (nv_report_datasets.h), made when missing.
  TfrxDBDataset& GetReportDataset();

  TnvDatabase* Database() const { return database_; }
  // Binds to `database` (prepared first) and takes its inner connection;
  // null only forgets the database and keeps the connection.
  void SetDatabase(TnvDatabase* database);

  void SetActive(bool active) override;
  void Execute() override;

  // Writing false reaches the dataset only when the database allows it
  // (AllowFetchAllOff); true always does.
  void SetFetchAll(bool fetch_all) override;
  // Options.QueryRecCount: writing any value switches it off, so that an open
  // never makes the server run the query twice (once to count its rows).
  bool QueryRecCount() const { return Options.QueryRecCount; }
  void SetQueryRecCount(bool) { Options.QueryRecCount = false; }

  // "TableName --> " + UpdatingTable, CR LF, "SQL --> " + the SQL.
  std::string LogDetails() const override;

  // Blob and memo fields are read through a TCBlobStream, which inflates a
  // compressed value and passes any other through. Writes go through one only
  // when compression is on for the field: CompressBlobs, CompressionAlg and
  // CompressionLevel, which OnGetCompressionOptions may change per field. The
  // stream stores the value when it is destroyed. When the wrapper cannot be
  // made (a stored value of an algorithm this build lacks) the platform's
  // stream is freed and the error (std::runtime_error) propagates.
  std::unique_ptr<platform::Stream> CreateBlobStream(dac::Field& field, dac::BlobStreamMode mode) override;
  using GetCompressionOptionsEvent = std::function<void(dac::Field& field, bool& compress_blobs,
                                                        TnvCompressionAlgorithm& alg, TnvCompressionLevel& level)>;
  bool CompressBlobs = kCompressBlobsDefault;
  TnvCompressionAlgorithm CompressionAlg = kCompressionAlgDefault;
  TnvCompressionLevel CompressionLevel = kCompressionLevelDefault;
  GetCompressionOptionsEvent OnGetCompressionOptions;

  // Numeric text: after each open (at run time) every field stops being
  // Required, and the numeric fields (integer, float, currency, BCD, large
  // integer) that are data fields and not read-only get NumericSetText as
  // their OnSetText. A field's own handler is kept and called with the cleaned
  // text instead of the field; the close gives it back and removes
  // NumericSetText.
  bool NumericTextHooks = true;
  // The text through NormalizeNumericText (integer only for integer, word and
  // large-integer fields), then to the field's own handler or its AsString.
  void NumericSetText(dac::Field& field, const std::string& text);

  // Makes the data fields again from the server's description of the SQL's
  // result, keeping per field name its display label, origin, lookup
  // dataset, the OnChange, OnSetText, OnGetText and OnValidate handlers and
  // the formats of its type (edit mask of a text; display and edit format of
  // a number; display format and edit mask of a date or time). Calculated
  // and lookup fields stay as they are. The new fields are not Required and
  // stay until the next rebuild. Only while closed (dac::UsageError
  // otherwise); the server's errors propagate.
  virtual void RebuildFields();
  // RebuildFields before each open, when a database is bound.
  bool RebuildFieldsBeforeOpen = kRebuildFieldsBeforeOpenDefault;
  // Upper-case field names, for fields made at open and by RebuildFields.
  bool FieldNamesToUpperCase = false;

  // Re-raise a failed open instead of logging and swallowing it.
  bool RaiseOpenErrors = false;

  // The platform's settings under this dataset's names. Editable is the
  // negation of ReadOnly.
  bool Editable() const { return !ReadOnly(); }
  void SetEditable(bool editable) { SetReadOnly(!editable); }
  bool NonBlocking() const { return Options.NonBlocking; }
  void SetNonBlocking(bool value) { Options.NonBlocking = value; }
  int DetailDelay() const { return Options.DetailDelay; }
  void SetDetailDelay(int value) { Options.DetailDelay = value; }
  bool LocalMasterDetail() const { return Options.LocalMasterDetail; }
  void SetLocalMasterDetail(bool value) { Options.LocalMasterDetail = value; }
  bool StrictUpdate() const { return Options.StrictUpdate; }
  void SetStrictUpdate(bool value) { Options.StrictUpdate = value; }
  bool TrimFixedChar() const { return Options.TrimFixedChar; }
  void SetTrimFixedChar(bool value) { Options.TrimFixedChar = value; }
  bool TrimVarChar() const { return Options.TrimVarChar; }
  void SetTrimVarChar(bool value) { Options.TrimVarChar = value; }

  // Settings that forms store and nothing here reads. This AutoCalcFields
  // hides the platform's, which stays on.
  bool AutoCalcFields = false;
  bool Cached = false;
  bool LocateInsert = false;
  bool RequestLive = false;
  bool AddRowidToSQL = kAddRowidToSQLDefault;
  bool ORACompatibility = kORACompatibilityDefault;
  std::string KeyFields;
  // Free-form lines; assigning copies them.
  platform::StringList slTag;

  // --- posting
  using AfterPostExEvent = std::function<void(dac::DataSet& sender, bool from_error)>;
  // The platform's post, inside a transaction of the database when
  // AutoTransactOnPost is set and the database has none open: committed when
  // the post succeeds, rolled back when it fails. A transaction that did not
  // start (TnvDatabase::StartTransaction reports that) is neither committed
  // nor rolled back. Then DoAfterPostEx, with from_error true exactly when
  // the post failed; the failure then propagates. UsageError when
  // AutoTransactOnPost is set and no database is bound.
  void Post() override;
  virtual void DoAfterPostEx(dac::DataSet& sender, bool from_error);
  bool AutoTransactOnPost = kAutoTransactOnPostDefault;
  AfterPostExEvent AfterPostEx;
  // Statement kinds that are not sent: the perform step reports such a
  // statement as not performed. With stInsert here, the key of updates and
  // deletes leaves out an identity column when the server marks the others.
  dac::StatementTypes SuppressedStatements;
  // The table the generated statements write and whose key map is read.
  std::string BaseTable;
  // The key map, built at the first post that can (see LoadKeyProcs); null
  // until then.
  const TnvKeyProcs* KeyProcs() const { return key_procs_.get(); }

 protected:
  void Notification(platform::Component& component, Operation operation) override;
  void DoBeforeOpen() override;
  void InternalOpen() override;
  void CreateFields() override;
  void DoAfterOpen() override;
  void DoBeforeClose() override;
  // The platform's delete, with OnDatasetDeleteError deciding about a
  // database error (nv_database_unit.h); false: not performed.
  bool InternalDelete() override;
  // The platform's step, then OnDatasetEdit.
  void InternalEdit() override;

  // --- the post's steps
  // CheckKeyChanges, the BeforePost event, then GenerateWriteSQL when Tag has
  // 16, BaseTable is set and Options.UpdateAllFields is off.
  void DoBeforePost() override;
  // The first kind of `kinds`, unless suppressed; an insert is followed by
  // FetchIdentity.
  bool PerformSQL(dac::StatementTypes kinds) override;
  // An update in edit state with Tag 32 runs PropagateKeyChanges first.
  void DoAfterUpdateExecute(dac::StatementTypes kinds, dac::Params& params) override;
  void GetKeyAndDataFields(dac::KeyAndDataFields& fields) override;
  // Every insert goes through PerformSQL, which this dataset hooks.
  bool BatchInserts() const override { return false; }

  // --- the ERP write conventions (nv_write_conventions.cpp)
  // Fills the insert and the update list with the names of the fields that
  // generated statements write; true when the insert list is not empty. A
  // field takes part unless it is not a data field, its Tag has 16, or it is
  // read-only with a Tag other than 1; of those, all with `all_fields`, else
  // the changed ones and the audit columns (anUserIns and adTimeIns on
  // insert, anUserChg and adTimeChg always). Changed key fields (Tag 32)
  // stay out of the update list.
  bool CollectFields(bool all_fields, std::vector<std::string>& insert_list,
                     std::vector<std::string>& update_list) const;
  // SQLInsert (insert state) or SQLUpdate (edit state) for BaseTable, the
  // audit columns filled with the ERP user and GetDate(), the others bound.
  // The update keeps the where clause of the SQLUpdate it replaces. An empty
  // list makes the statement empty, so that the platform writes the record.
  // UsageError without a database (it knows the ERP user).
  void GenerateWriteSQL();
  // After an insert: a null anQId field takes the identity the insert made
  // in this dataset's session. Errors are swallowed; the field stays null.
  void FetchIdentity();

  // --- the key procedures (nv_key_procs.cpp)
  // Probes the database once for the key function (SQL Server 9 or later
  // with fVX_GetPksFieldsAndProc), then builds this dataset's key map of
  // BaseTable once. Errors propagate; a failed key query leaves an empty map.
  void LoadKeyProcs();
  // LoadKeyProcs; then, with a key map, marks each key field with a
  // procedure that changed (field Tag 32) and, when any did, the dataset
  // (Tag 32). A key field missing from the dataset fails the post.
  void CheckKeyChanges();
  // Runs the procedure of every changed key field once, with the old and new
  // values of all its fields, in this dataset's session; the ERP's context
  // procedures around it and the subject/worker counterpart after it. A
  // procedure's error propagates after the closing context call.
  void PropagateKeyChanges();

 private:
  bool HasNumericSetText(const dac::Field& field) const;

  // "Select @@IDENTITY" in this dataset's session.
  std::optional<std::int64_t> SessionIdentity();
  // The text after " where " in SQLUpdate, else the one last taken from it.
  std::string UpdateWhere();

  TnvDatabase* database_ = nullptr;
  std::vector<TSetTextHelper> set_text_helpers_;
  std::unique_ptr<TnvKeyProcs> key_procs_;
  std::string update_where_;
};

}  // namespace nvdatabase
