// Report registration: every dataset that a report may show is registered,
// and a reporting pack finds it in ReportDatasets() as a TfrxDBDataset (the
// dataset, its component name, the open-data-source switch, off).
//
// A TnvDataset registers itself when made, unregisters itself when
// destroyed, and renames its report dataset with itself. Any other dataset
// passed to RegisterDataset is watched by the unit's notifier proxy, which
// unregisters it when it is destroyed.
//
// Ownership: the lists belong to the nvDatabase unit (NvDatabaseUnit) and
// exist only while it is started; RegisteredDatasets does not own the
// datasets, ReportDatasets owns the report datasets.
// Threads: the main thread only, as the datasets are made and destroyed
// there; nothing locks.
#pragma once

#include <string>
#include <vector>

#include "dac/dataset.h"

namespace nvdatabase {

struct TfrxDBDataset {
  dac::DataSet* DataSet = nullptr;
  std::string Name;
  bool OpenDataSource = false;
};

// Hears of the destruction of registered datasets that are not TnvDatasets
// and unregisters them. One per unit; it stops watching when destroyed.
class TNotifierProxy : public dac::DataSetObserver {
 public:
  TNotifierProxy() = default;
  TNotifierProxy(const TNotifierProxy&) = delete;
  TNotifierProxy& operator=(const TNotifierProxy&) = delete;
  ~TNotifierProxy();

  // Watches `dataset` (once, however often asked).
  void Watch(dac::DataSet& dataset);

 protected:
  void DataSetDestroyed(dac::DataSet& dataset) noexcept override;

 private:
  std::vector<dac::DataSet*> watched_;
};

// Adds `dataset` to RegisteredDatasets (once) and gives it its report
// dataset; nothing for null. std::logic_error while the unit is not started.
void RegisterDataset(dac::DataSet* dataset);
// Removes `dataset` and every report dataset of it; nothing while the unit is
// not started.
void UnregisterDataset(dac::DataSet* dataset);
// The report dataset of `dataset`, the last one made for it; made (named as
// the dataset) when missing. std::invalid_argument for null.
TfrxDBDataset& GetReportDataset(dac::DataSet* dataset);

}  // namespace nvdatabase
