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
// Threads: one thread at a time, the thread of its database.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "component/nvdatabase/nv_cblob.h"
#include "component/nvdatabase/nv_dataset_defaults.h"
#include "component/nvdatabase/nv_log_sender.h"
#include "component/nvdatabase/nv_numeric_text.h"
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
  // Renames the component, the dataset and its report dataset.
  void SetName(std::string name) override;

  TnvDatabase* Database() const { return database_; }
  // Binds to `database` (prepared first) and takes its inner connection;
  // null only forgets the database and keeps the connection.
  void SetDatabase(TnvDatabase* database);

  void SetActive(bool active) override;
  void Execute() override;

  // Writing false reaches the dataset only when the database allows it
  // (AllowFetchAllOff); true always does.
  void SetFetchAll(bool fetch_all) override;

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
  std::string BaseTable;
  bool ORACompatibility = true;
  platform::StringList slTag;

 protected:
  void Notification(platform::Component& component, Operation operation) override;
  void DoBeforeOpen() override;
  void InternalOpen() override;
  void CreateFields() override;
  void DoAfterOpen() override;
  void DoBeforeClose() override;

 private:
  bool HasNumericSetText(const dac::Field& field) const;

  TnvDatabase* database_ = nullptr;
  std::vector<TSetTextHelper> set_text_helpers_;
};

}  // namespace nvdatabase
