// TnvDataset's settings that stand for the platform's under other rules.
#include <gtest/gtest.h>

#include "component/nvdatabase/nv_database_unit.h"
#include "component/nvdatabase/nv_dataset.h"

namespace nvdatabase {
namespace {

// Checks that TnvDataset's Editable and ReadOnly are each other's negation in both directions, and
// that its own AutoCalcFields starts false while the platform dac::DataSet member of the same name
// stays true.
TEST(DatasetSettingsTest, EditableIsTheNegationOfReadOnly) {
  NvDatabaseUnit unit;
  TnvDataset q("qSettings");
  EXPECT_TRUE(q.Editable());
  q.SetEditable(false);
  EXPECT_TRUE(q.ReadOnly());
  EXPECT_FALSE(q.CanModify());
  q.SetReadOnly(false);
  EXPECT_TRUE(q.Editable());
}

TEST(DatasetSettingsTest, AutoCalcFieldsLeavesThePlatformsSwitchOn) {
  NvDatabaseUnit unit;
  TnvDataset q("qSettings");
  EXPECT_FALSE(q.AutoCalcFields);
  EXPECT_TRUE(static_cast<dac::DataSet&>(q).AutoCalcFields);
}

}  // namespace
}  // namespace nvdatabase
