// TnvDataset::RebuildFields: fields made again from the server's description,
// with what the application set on them carried over by name.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_dataset.h"
#include "tests/component/nvdatabase/erp_server.h"

namespace nvdatabase::testing {
namespace {

// Checks that RebuildFields remakes the data fields from the server's description of the query
// while carrying over, by name, what the application set on them: labels, origins, masks, formats,
// lookup dataset and event handlers. The fixture's tItems has one row. The test builds fields,
// configures them and adds a calculated field. It then switches to a query with another column
// order plus acNote and opens with RebuildFieldsBeforeOpen and upper-case field names.
class RebuildFieldsTest : public ConnectedErpTest {
 protected:
  RebuildFieldsTest()
      : ConnectedErpTest({"create table tItems (anId int not null primary key, acCode varchar(10) not null, "
                          "anPrice decimal(18, 2) null, adDate datetime null, acNote varchar(40) null)",
                          "insert into tItems (anId, acCode, anPrice, adDate) values (1, 'A1', 2.5, '2026-01-02')"}) {}
};

TEST_F(RebuildFieldsTest, LabelsHandlersAndFormatsSurvive) {
  TnvDataset& q = *db_->CreateDataset();
  q.RaiseOpenErrors = true;
  q.Options.RequiredFields = true;
  q.SQL = "select anId, acCode, anPrice, adDate from tItems";
  q.RebuildFields();
  ASSERT_EQ(q.FieldCount(), 4);

  std::vector<std::string> heard;
  dac::Field& code = q.FieldByName("acCode");
  code.DisplayLabel = "Code";
  code.Origin = "tItems.acCode";
  code.EditMask = ">AA";
  code.OnChange = [&](dac::Field& f) { heard.push_back("change " + f.FieldName); };
  code.OnValidate = [&](dac::Field& f) { heard.push_back("validate " + f.FieldName); };
  code.OnSetText = [&](dac::Field& f, const std::string& text) { heard.push_back("set " + f.FieldName + " " + text); };
  code.OnGetText = [&](dac::Field& f, std::string& text, bool) { text = "got " + f.FieldName; };
  TnvDataset& other = *db_->CreateDataset();
  dac::Field& price = q.FieldByName("anPrice");
  price.DisplayFormat = "#,##0.00";
  price.EditFormat = "0.00";
  price.LookupDataSet = &other;
  dac::Field& date = q.FieldByName("adDate");
  date.DisplayFormat = "dd.mm.yyyy";
  date.EditMask = "!99.99.0000;1;_";
  dac::Field& calc = q.AddField("anCalc", dac::FieldType::ftInteger, 0, dac::FieldKind::fkCalculated);
  calc.DisplayLabel = "Calculated";

  // The result changes shape: another order and a new column.
  q.SQL = "select acNote, adDate, anPrice, acCode, anId from tItems";
  q.RebuildFieldsBeforeOpen = true;
  q.FieldNamesToUpperCase = true;
  q.Open();
  ASSERT_TRUE(q.Active());

  ASSERT_EQ(q.FieldCount(), 6);
  // The calculated field is the same object and now sits first, ahead of the five rebuilt data
  // fields.
  EXPECT_EQ(&q.Fields(0), &calc);  // not a data field: left where it was
  EXPECT_EQ(calc.DisplayLabel, "Calculated");
  std::vector<std::string> names;
  for (int i = 1; i < q.FieldCount(); ++i) names.push_back(q.Fields(i).FieldName);
  EXPECT_EQ(names, (std::vector<std::string>{"ACNOTE", "ADDATE", "ANPRICE", "ACCODE", "ANID"}));

  // The settings made on acCode reach ACCODE, so the names are matched whatever their letter case.
  dac::Field& code2 = q.FieldByName("ACCODE");
  EXPECT_EQ(code2.DisplayLabel, "Code");
  EXPECT_EQ(code2.Origin, "tItems.acCode");
  EXPECT_EQ(code2.EditMask, ">AA");
  // Although RequiredFields was set, the rebuilt ACCODE is expected to be not required.
  EXPECT_FALSE(code2.Required);
  EXPECT_EQ(code2.AsString(), "A1");
  EXPECT_EQ(code2.Text(), "got ACCODE");
  q.Edit();
  code2.SetText("B2");
  code2.SetAsString("B2");
  // Text goes through OnSetText first, then OnValidate, then OnChange.
  EXPECT_EQ(heard, (std::vector<std::string>{"set ACCODE B2", "validate ACCODE", "change ACCODE"}));
  q.Cancel();

  dac::Field& price2 = q.FieldByName("ANPRICE");
  EXPECT_EQ(price2.DisplayFormat, "#,##0.00");
  EXPECT_EQ(price2.EditFormat, "0.00");
  EXPECT_EQ(price2.LookupDataSet, &other);
  dac::Field& date2 = q.FieldByName("ADDATE");
  EXPECT_EQ(date2.DisplayFormat, "dd.mm.yyyy");
  EXPECT_EQ(date2.EditMask, "!99.99.0000;1;_");
  dac::Field& note = q.FieldByName("ACNOTE");
  // The new column acNote matches no old field and gets no settings.
  EXPECT_EQ(note.DisplayLabel, "");
  EXPECT_FALSE(note.OnSetText);
}

}  // namespace
}  // namespace nvdatabase::testing
