#include "component/nvdatabase/nv_report_datasets.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "component/nvdatabase/nv_database_unit.h"
#include "component/nvdatabase/nv_dataset.h"

namespace nvdatabase {
namespace {

bool IsNvDataset(dac::DataSet& dataset) { return dynamic_cast<TnvDataset*>(&dataset) != nullptr; }

}  // namespace

TNotifierProxy::~TNotifierProxy() {
  for (dac::DataSet* dataset : watched_) dataset->RemoveDestroyObserver(*this);
}

void TNotifierProxy::Watch(dac::DataSet& dataset) {
  if (std::find(watched_.begin(), watched_.end(), &dataset) != watched_.end()) return;
  dataset.AddDestroyObserver(*this);
  watched_.push_back(&dataset);
}

void TNotifierProxy::DataSetDestroyed(dac::DataSet& dataset) noexcept {
  std::erase(watched_, &dataset);
  UnregisterDataset(&dataset);
}

void RegisterDataset(dac::DataSet* dataset) {
  if (dataset == nullptr) return;
  auto& registered = RegisteredDatasets();
  if (std::find(registered.begin(), registered.end(), dataset) == registered.end()) registered.push_back(dataset);
  GetReportDataset(dataset);
  if (!IsNvDataset(*dataset)) NotifierProxy().Watch(*dataset);
}

void UnregisterDataset(dac::DataSet* dataset) {
  if (!UnitStarted()) return;
  std::erase(RegisteredDatasets(), dataset);
  auto& reports = ReportDatasets();
  for (auto i = reports.size(); i-- > 0;) {
    if (reports[i]->DataSet == dataset) reports.erase(reports.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

TfrxDBDataset& GetReportDataset(dac::DataSet* dataset) {
  if (dataset == nullptr) throw std::invalid_argument("GetReportDataset needs a dataset");
  auto& reports = ReportDatasets();
  for (auto it = reports.rbegin(); it != reports.rend(); ++it) {
    if ((*it)->DataSet == dataset) return **it;
  }
  auto made = std::make_unique<TfrxDBDataset>();
  made->DataSet = dataset;
  made->Name = dataset->Name();
  made->OpenDataSource = false;
  reports.push_back(std::move(made));
  if (!IsNvDataset(*dataset)) NotifierProxy().Watch(*dataset);
  return *reports.back();
}

}  // namespace nvdatabase
