// Report registration: report datasets follow their dataset's name and go
// with it, also for datasets of the platform that are not TnvDatasets.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>

#include "component/nvdatabase/nv_database_unit.h"
#include "component/nvdatabase/nv_dataset.h"
#include "component/nvdatabase/nv_report_datasets.h"
#include "dac/ms_query.h"

namespace nvdatabase {
namespace {

// The names of the report datasets of `dataset`.
std::vector<std::string> ReportNames(const dac::DataSet* dataset) {
  std::vector<std::string> names;
  for (const auto& r : ReportDatasets()) {
    if (r->DataSet == dataset) names.push_back(r->Name);
  }
  return names;
}

TEST(ReportDatasetsTest, ATnvDatasetsEntryFollowsItsNameAndGoesWithIt) {
  NvDatabaseUnit unit;
  {
    TnvDataset q("qOrders");
    EXPECT_EQ(ReportNames(&q), (std::vector<std::string>{"qOrders"}));
    EXPECT_EQ(RegisteredDatasets(), (std::vector<dac::DataSet*>{&q}));
    TfrxDBDataset& report = q.GetReportDataset();
    EXPECT_EQ(report.DataSet, &q);
    EXPECT_FALSE(report.OpenDataSource);

    q.SetName("qOrders2");
    EXPECT_EQ(ReportNames(&q), (std::vector<std::string>{"qOrders2"}));
    q.SetName("");
    EXPECT_EQ(ReportNames(&q), (std::vector<std::string>{"qOrders2"}));
    EXPECT_EQ(&q.GetReportDataset(), &report);

    // Renaming makes the entry again when something removed it.
    UnregisterDataset(&q);
    EXPECT_TRUE(ReportNames(&q).empty());
    q.SetName("qOrders3");
    EXPECT_EQ(ReportNames(&q), (std::vector<std::string>{"qOrders3"}));
  }
  EXPECT_TRUE(ReportDatasets().empty());
  EXPECT_TRUE(RegisteredDatasets().empty());
}

TEST(ReportDatasetsTest, APlatformDatasetIsRemovedWhenDestroyed) {
  NvDatabaseUnit unit;
  TnvDataset q("qKeep");
  auto plain = std::make_unique<dac::MSQuery>();
  plain->SetName("qPlain");
  RegisterDataset(plain.get());
  RegisterDataset(plain.get());
  RegisterDataset(nullptr);
  EXPECT_EQ(RegisteredDatasets(), (std::vector<dac::DataSet*>{&q, plain.get()}));
  EXPECT_EQ(ReportNames(plain.get()), (std::vector<std::string>{"qPlain"}));
  plain.reset();
  EXPECT_EQ(RegisteredDatasets(), (std::vector<dac::DataSet*>{&q}));
  ASSERT_EQ(ReportDatasets().size(), 1u);
  EXPECT_EQ(ReportDatasets()[0]->Name, "qKeep");

  // An entry made without registering is watched all the same.
  auto other = std::make_unique<dac::MSQuery>();
  GetReportDataset(other.get());
  EXPECT_EQ(ReportDatasets().size(), 2u);
  other.reset();
  EXPECT_EQ(ReportDatasets().size(), 1u);
  EXPECT_THROW(GetReportDataset(nullptr), std::invalid_argument);
}

TEST(ReportDatasetsTest, APlatformDatasetMayOutliveTheUnit) {
  auto plain = std::make_unique<dac::MSQuery>();
  {
    NvDatabaseUnit unit;
    RegisterDataset(plain.get());
  }
  plain.reset();  // nobody is told any more: no use of the unit's freed lists
  NvDatabaseUnit again;
  EXPECT_TRUE(ReportDatasets().empty());
}

}  // namespace
}  // namespace nvdatabase
