// Numeric text: the clean-up of typed numbers, and TnvDataset's handler that
// runs it for numeric fields between an open and the close.
#include "component/nvdatabase/nv_numeric_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_dataset.h"
#include "platform/locale_settings.h"
#include "tests/component/nvdatabase/erp_server.h"

namespace nvdatabase::testing {
namespace {

// "." for thousands and "," for decimals, as in much of Europe.
class EuropeanLocale {
 public:
  EuropeanLocale() { platform::OverrideUserLocale(platform::LocaleSettings{0x0424, '.', ','}); }
  ~EuropeanLocale() { platform::OverrideUserLocale(std::nullopt); }
  EuropeanLocale(const EuropeanLocale&) = delete;
  EuropeanLocale& operator=(const EuropeanLocale&) = delete;
};

TEST(NormalizeNumericTextTest, CleansTypedNumbers) {
  EuropeanLocale locale;
  struct Case {
    const char* text;
    bool integer_only;
    const char* expected;
  };
  const Case cases[] = {
      {"1.234,56", false, "1234,56"},
      {"1.234", false, "1234"},
      {"1,5", false, "1,5"},
      {"12,345.67", false, "12345,67"},  // both kinds: the rightmost is the decimal one
      {"1.234.567,8", false, "1234567,8"},
      {"1.234,00", true, "123400"},
      {"1,5", true, "15"},
      {"5-", false, "-5"},
      {"(5)", false, "-5"},
      {"-5", false, "-5"},
      {"+5", false, "+5"},
      {"5+", false, "5"},
      {"USD 12", false, "12"},
      {"EUR 12", false, "EUR 12"},  // E belongs to the number alphabet
      {"12 kg", false, "12"},
      {"12 \xE2\x82\xAC", false, "12"},  // a euro sign goes whole
      {"(1.234,5) USD", false, "-1234,5"},
      {" \t1.234,5-\r\n", false, "-1234,5"},
      {"", false, ""},
      {"   ", false, ""},
      {".", false, ""},
      {"abc", false, "c"},  // nothing of a number: the last character is kept
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeNumericText(c.text, c.integer_only), c.expected)
        << '"' << c.text << '"' << (c.integer_only ? " (integer)" : "");
  }
}

TEST(NormalizeNumericTextTest, TrimToNumberAndNegativeOf) {
  EuropeanLocale locale;
  EXPECT_EQ(TrimToNumber("x12,5y"), "12,5");
  EXPECT_EQ(TrimToNumber("\xE2\x82\xAC"), "\xE2\x82\xAC");
  EXPECT_EQ(TrimToNumber(""), "");
  EXPECT_EQ(NegativeOf("x5"), "-5");
  EXPECT_EQ(NegativeOf("-5"), "-5");
  EXPECT_EQ(NegativeOf(""), "");
}

class NumericTextTest : public ConnectedErpTest {
 protected:
  NumericTextTest()
      : ConnectedErpTest({"create table tAmounts (anId int not null primary key, anQty int not null, "
                          "anPrice decimal(18, 2) null, acNote varchar(20) not null)",
                          "insert into tAmounts (anId, anQty, anPrice, acNote) values (1, 2, 3.5, 'x')"}) {}
  TnvDataset& Amounts() {
    TnvDataset& q = *db_->CreateDataset();
    q.SQL = "select anId, anQty, anPrice, acNote from tAmounts";
    q.RaiseOpenErrors = true;
    return q;
  }

  EuropeanLocale locale_;
};

// A field's own text handler: notes what it is given and stores it.
struct OwnSetText {
  std::vector<std::string>* heard;
  void operator()(dac::Field& field, const std::string& text) const {
    heard->push_back(text);
    field.SetAsString(text);
  }
};

TEST_F(NumericTextTest, AFieldsOwnHandlerGetsTheCleanedTextAndIsGivenBackAtClose) {
  TnvDataset& q = Amounts();
  q.AddField("anId", dac::FieldType::ftInteger);
  dac::Field& qty = q.AddField("anQty", dac::FieldType::ftInteger);
  dac::Field& price = q.AddField("anPrice", dac::FieldType::ftBCD);
  std::vector<std::string> heard;
  price.OnSetText = OwnSetText{&heard};

  for (int round = 0; round < 2; ++round) {  // a re-open installs it again
    heard.clear();
    q.Open();
    q.Edit();
    price.SetText(" 1.234,56 ");
    qty.SetText("1.234,00");
    EXPECT_EQ(heard, (std::vector<std::string>{"1234,56"}));
    EXPECT_EQ(price.AsString(), "1234.56");
    EXPECT_EQ(qty.AsInteger(), 123400);
    q.Cancel();
    q.Close();

    EXPECT_NE(price.OnSetText.target<OwnSetText>(), nullptr);
    EXPECT_FALSE(qty.OnSetText);
  }
}

TEST_F(NumericTextTest, AnOpenClearsRequiredAndLeavesOtherFieldsAlone) {
  struct Own {
    std::string name;
    std::vector<std::string>* heard;
    void operator()(dac::Field&, const std::string& text) const { heard->push_back(name + ":" + text); }
  };
  for (const bool hooks : {true, false}) {
    SCOPED_TRACE(hooks ? "NumericTextHooks" : "no NumericTextHooks");
    TnvDataset& q = Amounts();
    q.NumericTextHooks = hooks;
    std::vector<std::string> heard;
    dac::Field& id = q.AddField("anId", dac::FieldType::ftInteger);
    dac::Field& qty = q.AddField("anQty", dac::FieldType::ftInteger);
    qty.ReadOnly = true;
    qty.OnSetText = Own{"qty", &heard};
    dac::Field& note = q.AddField("acNote", dac::FieldType::ftString, 20);
    note.Required = true;
    dac::Field& calc = q.AddField("anCalc", dac::FieldType::ftInteger, 0, dac::FieldKind::fkCalculated);
    calc.OnSetText = Own{"calc", &heard};
    dac::Field& bare_calc = q.AddField("anBareCalc", dac::FieldType::ftFloat, 0, dac::FieldKind::fkCalculated);
    dac::Field& lookup = q.AddField("anLookup", dac::FieldType::ftInteger, 0, dac::FieldKind::fkLookup);
    lookup.OnSetText = Own{"lookup", &heard};
    for (dac::Field* f : {&id, &qty, &note}) f->Required = true;
    q.Open();

    for (dac::Field* f : {&id, &qty, &note}) EXPECT_EQ(f->Required, !hooks) << f->FieldName;
    EXPECT_EQ(bool(id.OnSetText), hooks);
    EXPECT_FALSE(note.OnSetText);
    EXPECT_FALSE(bare_calc.OnSetText);
    for (dac::Field* f : {&qty, &calc, &lookup}) f->OnSetText(*f, "1.234,5");
    EXPECT_EQ(heard, (std::vector<std::string>{"qty:1.234,5", "calc:1.234,5", "lookup:1.234,5"}));
    q.Close();
  }
}

TEST_F(NumericTextTest, FieldsMadeAtOpenAreNotRequired) {
  for (const bool hooks : {true, false}) {
    TnvDataset& q = Amounts();
    q.NumericTextHooks = hooks;
    q.Options.RequiredFields = true;  // NOT NULL columns make required fields
    q.Open();
    ASSERT_EQ(q.FieldCount(), 4);
    for (int i = 0; i < q.FieldCount(); ++i) {
      const bool not_null = q.Fields(i).FieldName != "anPrice";
      EXPECT_EQ(q.Fields(i).Required, !hooks && not_null) << q.Fields(i).FieldName << (hooks ? " hooks" : "");
    }
  }
}

}  // namespace
}  // namespace nvdatabase::testing
