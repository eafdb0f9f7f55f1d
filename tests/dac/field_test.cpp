/*
 * Tests how field values are converted, checked and written. ConvertForField is called directly,
 * and the fixture opens a one-row query over a fake server so that Field's setters, events, old
 * values, blob streams and text parsing all run against a live record. Each fixture test gets its
 * own server, connection and query. Writes need Edit or Insert first, and Cancel drops them. The
 * locale test overrides the user locale and restores it through a scope guard, so later tests run
 * under the default again.
 */
#include "dac/field.h"

#include <gtest/gtest.h>

#include "dac/ms_query.h"
#include "fake_server.h"
#include "platform/locale_settings.h"
#include "platform/scope_guard.h"

namespace dac {
namespace {

using testing::Col;
using testing::FakeDriver;
using testing::FakeServer;

// Each case pairs a target field type and an input with the value ConvertForField must return.
// Text is trimmed before parsing, decimals round for integer types (12.5 becomes 13), the int64
// case must match exactly, and a null input stays null.
TEST(ConvertForField, KeepsEachTypesKindOfValue) {
  struct Case {
    FieldType type;
    Value in;
    Value out;
  };
  // D builds a decimal Value from text; the dereference assumes every literal passed to it parses.
  const auto D = [](const char* s) { return Value(*Decimal::Parse(s)); };
  const Case cases[] = {
      {FieldType::ftInteger, Value("  42 "), Value(42)},
      {FieldType::ftInteger, D("12.5"), Value(13)},
      {FieldType::ftLargeint, D("-9007199254740993"), Value(std::int64_t{-9007199254740993})},
      {FieldType::ftWord, Value(300), Value(300)},
      {FieldType::ftCurrency, Value(std::int64_t{922337203685477}), D("922337203685477")},
      {FieldType::ftBCD, Value("0.10"), D("0.10")},
      {FieldType::ftCurrency, Value(0.1), D("0.1")},
      {FieldType::ftFloat, D("2.5"), Value(2.5)},
      {FieldType::ftString, D("1.50"), Value("1.50")},
      {FieldType::ftString, Value(7), Value("7")},
      {FieldType::ftBoolean, Value("T"), Value(true)},
      {FieldType::ftDateTime, Value("2079-06-05 10:00:00"), Value(DateTime{2079, 6, 5, 10, 0, 0, 0})},
      {FieldType::ftBlob, Value("ab"), Value(Bytes{'a', 'b'})},
      {FieldType::ftInteger, Value(), Value()},
  };
  // The failure message names the type and the input, since a table of cases alone would not say
  // which one broke.
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertForField(c.type, c.in, "f"), c.out) << FieldTypeName(c.type) << " " << c.in.ToText();
  }
}

// Each case is an input ConvertForField must refuse with a DatabaseError whose message contains
// the given part, and the first case shows the message names the field passed in. Out-of-range
// integers (40000 for a smallint, -1 for a word, 1 shifted left by 40 for an integer) are refused,
// not wrapped. An impossible date such as February 30, or a bare number for a date, is refused as
// well.
TEST(ConvertForField, RefusesWhatDoesNotFitNamingTheField) {
  struct Case {
    FieldType type;
    Value in;
    const char* message_part;
  };
  const Case cases[] = {
      {FieldType::ftInteger, Value("12a"), "'12a' is not a valid integer value for field 'anQty'"},
      {FieldType::ftSmallint, Value(40000), "The allowed range is -32768 to 32767"},
      {FieldType::ftWord, Value(-1), "The allowed range is 0 to 65535"},
      {FieldType::ftInteger, Value(std::int64_t{1} << 40), "allowed range"},
      {FieldType::ftDateTime, Value("2079-02-30"), "not a valid date and time value"},
      {FieldType::ftDateTime, Value(5), "not a valid date and time value"},
      {FieldType::ftBCD, Value("1,5"), "not a valid numeric value"},
      {FieldType::ftBoolean, Value("maybe"), "not a valid boolean value"},
  };
  for (const auto& c : cases) {
    // A case that returns instead of throwing is reported with its input; any other exception type
    // escapes the loop and fails the test.
    try {
      ConvertForField(c.type, c.in, "anQty");
      ADD_FAILURE() << "accepted " << c.in.ToText();
    } catch (const DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
}

// The fixture has table tX with a 10-character name, an integer quantity and a date, holding one
// row: first, 1, null. The query ends up open in browse state on that row.
class FieldTest : public ::testing::Test {
 protected:
  FieldTest() {
    server.AddTable("tX", {Col("acName", FieldType::ftString, 10), Col("anQty", FieldType::ftInteger),
                           Col("adDate", FieldType::ftDateTime)})
        .rows = {{Value("first"), Value(1), Value()}};
    connection.SetDriver(std::make_shared<FakeDriver>(server));
    connection.Open();
    query.SetConnection(&connection);
    query.SQL.SetText("select * from tX");
    query.Open();
  }

  FakeServer server;
  MSConnection connection;
  MSQuery query;
};

// The row copy moves a value that StoresAsIs claims instead of copying it: a
// claimed value must come out of SetValue unchanged, and one that needs
// converting or refusing must not be claimed.
TEST_F(FieldTest, StoresAsIsOnlyWhatSetValueKeepsUnchanged) {
  // Only a value already of the field's own kind, and in range, may be claimed. So the int 7 is
  // claimed, but the text "7" and the decimal 7 are not, and a null is claimed for a date field.
  struct Case {
    const char* field;
    Value value;
    bool as_is;
  };
  const Case cases[] = {
      {"anQty", Value(7), true},
      {"anQty", Value(std::int64_t{1} << 40), false},  // outside an integer field's range
      {"anQty", Value("7"), false},
      {"anQty", Value(*Decimal::Parse("7")), false},
      {"acName", Value("abc"), true},
      {"acName", Value(7), false},
      {"adDate", Value(DateTime{2024, 1, 2}), true},
      {"adDate", Value("2024-01-02"), false},
      {"adDate", Value(), true},
  };
  // SetValue needs an editing state; the Cancel at the end drops everything written here.
  query.Edit();
  for (const auto& c : cases) {
    Field& field = query.FieldByName(c.field);
    EXPECT_EQ(field.StoresAsIs(c.value), c.as_is) << c.field << " " << c.value.ToText();
    // Only claimed values are written, and each must read back equal: the promise the row copy
    // relies on.
    if (c.as_is) {
      field.SetValue(c.value);
      EXPECT_EQ(field.Value(), c.value) << c.field << " " << c.value.ToText();
    }
  }
  query.Cancel();
}

// OnValidate runs before the value is kept and already sees the new value through the field. Its
// throw keeps the old 5 and skips OnChange, so the log ends at "validate -5" with no matching
// change entry.
TEST_F(FieldTest, ValidateSeesTheNewValueAndCanRefuseItThenChangeFollows) {
  // Names match without regard to case, so ANQTY finds anQty.
  Field& qty = query.FieldByName("ANQTY");
  std::vector<std::string> seen;
  qty.OnValidate = [&](Field& f) {
    seen.push_back("validate " + f.AsString());
    if (f.AsInteger() < 0) throw DatabaseError("negative");
  };
  qty.OnChange = [&](Field& f) { seen.push_back("change " + f.AsString()); };
  query.Edit();
  qty.SetAsInteger(5);
  EXPECT_THROW(qty.SetAsInteger(-5), DatabaseError);
  EXPECT_EQ(qty.AsInteger(), 5);
  EXPECT_EQ(seen, (std::vector<std::string>{"validate 5", "change 5", "validate -5"}));
}

// SetText goes through OnSetText, which here stores the text in angle brackets. Reads go through
// OnGetText, with display true for DisplayText and false for Text.
TEST_F(FieldTest, TextGoesThroughTheTextEvents) {
  Field& name = query.FieldByName("acName");
  name.OnSetText = [](Field& f, const std::string& text) { f.SetAsString("<" + text + ">"); };
  name.OnGetText = [](Field& f, std::string& text, bool display) {
    text = (display ? "shown " : "edited ") + f.AsString();
  };
  query.Edit();
  name.SetText("x");
  EXPECT_EQ(name.AsString(), "<x>");
  EXPECT_EQ(name.DisplayText(), "shown <x>");
  EXPECT_EQ(name.Text(), "edited <x>");
}

// In browse state the write is a UsageError, whatever ReadOnly says. Once editing, a read-only
// field refuses with a DatabaseError, and the fetched value stays.
TEST_F(FieldTest, WritesNeedEditStateAndAWritableField) {
  Field& name = query.FieldByName("acName");
  EXPECT_THROW(name.SetAsString("y"), UsageError);
  name.ReadOnly = true;
  query.Edit();
  EXPECT_THROW(name.SetAsString("y"), DatabaseError);
  EXPECT_EQ(name.AsString(), "first");
}

// Blank text stores null in an integer field, while OldValue still gives the fetched 1 and
// Modified turns true. Cancel brings back the fetched value. A record made by Insert has a null
// OldValue and is not modified.
TEST_F(FieldTest, OldValueIsTheServersAndEmptyTextClearsANumber) {
  Field& qty = query.FieldByName("anQty");
  query.Edit();
  qty.SetAsString(" ");
  EXPECT_TRUE(qty.IsNull());
  EXPECT_EQ(qty.OldValue(), Value(1));
  EXPECT_TRUE(qty.Modified());
  query.Cancel();
  EXPECT_EQ(qty.Value(), Value(1));
  query.Insert();
  EXPECT_TRUE(qty.OldValue().IsNull());
  EXPECT_FALSE(qty.Modified());
}

// A read stream yields the field's bytes, 5 for "first", and refuses writes. A write stream can
// only be opened while editing and empties the field as it opens. Each Write appends, so "new"
// then "er" gives "newer".
TEST_F(FieldTest, BlobStreamsReadTheFieldAndWriteThroughToIt) {
  Field& name = query.FieldByName("acName");
  auto reader = query.CreateBlobStream(name, BlobStreamMode::bmRead);
  char buffer[16] = {};
  EXPECT_EQ(reader->Read(buffer, sizeof buffer), 5u);
  EXPECT_EQ(std::string(buffer), "first");
  EXPECT_THROW(reader->Write("x", 1), UsageError);
  EXPECT_THROW(query.CreateBlobStream(name, BlobStreamMode::bmWrite), UsageError);
  query.Edit();
  auto writer = query.CreateBlobStream(name, BlobStreamMode::bmWrite);
  EXPECT_EQ(name.AsString(), "");
  writer->Write("new", 3);
  writer->Write("er", 2);
  EXPECT_EQ(name.Value(), Value("newer"));
}

// The overridden locale makes the comma the decimal mark. The BCD, float and integer fields then
// accept "1234,56", "2,5" and "12,0", the program's own point form is still read, and the string
// field keeps the text as typed.
TEST(FieldText, NumbersTakeTheUsersDecimalSeparator) {
  platform::OverrideUserLocale(platform::LocaleSettings{0x0424, '.', ','});
  // The guard clears the override however the test leaves this scope, so later tests see the
  // default locale.
  platform::ScopeGuard restore([]() noexcept { platform::OverrideUserLocale(std::nullopt); });
  FakeServer server;
  server
      .AddTable("tN", {Col("anQty", FieldType::ftInteger), Col("anPrice", FieldType::ftBCD),
                       Col("anRate", FieldType::ftFloat), Col("acName", FieldType::ftString, 20)})
      .rows = {{Value(), Value(), Value(), Value()}};
  MSConnection connection;
  connection.SetDriver(std::make_shared<FakeDriver>(server));
  connection.Open();
  MSQuery query;
  query.SetConnection(&connection);
  query.SQL.SetText("select * from tN");
  query.Open();
  query.Edit();

  const struct {
    const char* field;
    const char* text;
    Value stored;
  } cases[] = {
      {"anPrice", "1234,56", Value(*Decimal::Parse("1234.56"))},
      {"anPrice", " -0,05 ", Value(*Decimal::Parse("-0.05"))},
      {"anPrice", "1.5", Value(*Decimal::Parse("1.5"))},  // the program's own form
      {"anRate", "2,5", Value(2.5)},
      {"anQty", "12,0", Value(12)},
      {"acName", "1,5", Value("1,5")},  // a text field keeps the comma
  };
  for (const auto& c : cases) {
    query.FieldByName(c.field).SetAsString(c.text);
    EXPECT_EQ(query.FieldByName(c.field).Value(), c.stored) << c.field << " " << c.text;
  }
  // A point and a comma mixed in one number is refused.
  EXPECT_THROW(query.FieldByName("anPrice").SetAsString("1.234,5"), DatabaseError);

  // Once the override gives the point as the decimal mark again, "1,5" is refused for a BCD field.
  platform::OverrideUserLocale(platform::LocaleSettings{0x0409, ',', '.'});
  EXPECT_THROW(query.FieldByName("anPrice").SetAsString("1,5"), DatabaseError);
}

// FindField returns null for an unknown name, where FieldByName throws. FieldNo counts from 1 and
// Index from 0, so the third column gives 3 and 2.
TEST_F(FieldTest, UnknownFieldNameIsADatabaseError) {
  EXPECT_EQ(query.FindField("nope"), nullptr);
  EXPECT_THROW(query.FieldByName("nope"), DatabaseError);
  EXPECT_EQ(query.FieldByName("adDate").FieldNo(), 3);
  EXPECT_EQ(query.FieldByName("adDate").Index(), 2);
}

}  // namespace
}  // namespace dac
