/*
 * Builds a repeatable Oracle source for benchmarks: an embedded instance, a schema user, three
 * tVX_ system tables, then generated data tables that all share one 20-column declaration.
 * SourceTables and SourceTableRows derive names and row counts from the shape in the same index
 * order, and GenerateSource pairs them by index. A single seeded RowMaker fills every table, so
 * its random stream runs on from one table to the next: a table's values depend on all the tables
 * made before it. Rows go in chunk by chunk, one transaction per chunk, and each table's
 * statistics are computed once it is full.
 */
#include "bench/source_generator.h"

#include <algorithm>
#include <iterator>

#include <random>

#include "dac/driver.h"
#include "dac/transaction.h"
#include "drivers/embedded/oracle/oracle_catalogue.h"
#include "drivers/embedded/oracle/oracle_connection.h"

namespace bench {
namespace {

// Rows per insert call and per transaction: large enough that SQLite's commit
// does not dominate, small enough to keep the generator's memory flat.
constexpr std::size_t kRowsPerChunk = 5000;
// Byte budget for one chunk when --lob-bytes is set. For example, 1 MiB LOBs give 64 rows per
// chunk, and 100 MiB LOBs give max(1, 0) = 1 row.
constexpr std::size_t kLobChunkBytes = 64u << 20;
// About one row in this many carries a value a clamp or the blank rule exists for.
constexpr std::uint64_t kSpecialEvery = 997;

// Dereferences Parse's result, so every caller must pass a parsable decimal; the strings built
// below hold only digits, at most one point and, in one case, a leading minus.
dac::Value Dec(const std::string& s) { return *dac::Decimal::Parse(s); }

// Produces rows in SourceColumns order from one mt19937_64. The sequence of draws fixes the output
// for a seed, so adding, removing or reordering a draw changes every later row and every later
// table.
class RowMaker {
 public:
  RowMaker(std::uint64_t seed, std::size_t lob_bytes) : random_(seed), lob_bytes_(lob_bytes) {}

  // The first three draws decide the whole row. special (about 1 in 997) and kind (0..4) pick at
  // most one out-of-range value; nulls (about 1 in 11) turns every nullable column NULL together.
  // The NOT NULL columns ANID, ACCODE, ANPRICE and ANINT bypass maybe.
  dac::Row Make(std::int64_t id) {
    const bool special = random_() % kSpecialEvery == 0;
    const bool nulls = random_() % 11 == 0;
    // maybe receives a value that is already built, so that value's draws happen even when the row
    // is NULL; the nulls flag never changes how many draws a row takes.
    const auto maybe = [&](dac::Value v) { return nulls ? dac::Value() : std::move(v); };
    const int kind = static_cast<int>(random_() % 5);
    dac::Row row;
    row.reserve(SourceColumns().size());
    row.emplace_back(id);                                                      // ANID
    std::string name = "item " + std::to_string(random_() % 1000000);
    if (special && kind == 4) name = "ab  ";
    row.push_back(maybe(name));                                                // ACNAME
    row.emplace_back(std::string(1, static_cast<char>('A' + random_() % 26)));  // ACCODE
    row.push_back(maybe(Digits(13)));                                          // ACKEY
    row.push_back(maybe(std::string("P") + Digits(2)));                        // ACFIXED
    // Normally up to 8 integer digits and 4 decimals. The special values are the extremes a
    // NUMBER(19,4) column can hold: 15 integer digits with 4 decimals, and its negative integer
    // bound.
    std::string price = std::to_string(random_() % 100000000) + "." + Digits(4);
    if (special && kind == 0) price = random_() % 2 ? "999999999999999.9999" : "-999999999999999";
    row.push_back(Dec(price));                                                 // ANPRICE
    row.push_back(maybe(Dec(std::to_string(random_() % 1000000) + "." + Digits(2))));  // ANQTY
    // "0.000" plus two digits gives 0.00000 to 0.00099, which fits NUMBER(2,5): two significant
    // digits at scale 5.
    row.push_back(maybe(Dec("0.000" + Digits(2))));                            // ANRATE
    row.push_back(maybe(std::int64_t(random_() % 2)));                         // ANFLAG
    std::int64_t small = static_cast<std::int64_t>(random_() % 256);
    // Special: a negative from -1 to -99 in place of the usual 0..255.
    if (special && kind == 1) small = -static_cast<std::int64_t>(1 + random_() % 99);
    row.push_back(maybe(small));                                               // ANSMALL
    row.push_back(maybe(std::int64_t(random_() % 32000)));                     // ANSHORT
    row.emplace_back(std::int64_t(random_() % 2000000000));                    // ANINT
    row.push_back(maybe(Dec(std::to_string(random_() % 1000000000000000000ULL))));  // ANBIG
    row.push_back(maybe(Dec(std::to_string(random_() % 100000) + ".5")));      // ANFLOAT
    row.push_back(maybe(Dec(std::to_string(random_() % 1000) + "." + Digits(3))));  // ANNUM
    // Year 1990..2024. Days stop at 28 so every month is valid; minutes, seconds and fraction are
    // zero.
    dac::DateTime date{static_cast<int>(1990 + random_() % 35), static_cast<int>(1 + random_() % 12),
                       static_cast<int>(1 + random_() % 28), static_cast<int>(random_() % 24), 0, 0, 0};
    if (special && kind == 2) date.year = random_() % 2 ? 1850 : 2100;
    row.push_back(maybe(date));                                                // ADDATE
    // The stamp copies the date, including any special year from kind 2, then adds seconds. Kind 3
    // moves the stamp alone to 1899.
    dac::DateTime stamp = date;
    stamp.second = static_cast<int>(random_() % 60);
    if (special && kind == 3) stamp.year = 1899;
    row.push_back(maybe(stamp));                                               // ADSTAMP
    row.push_back(maybe(std::string(random_() % 200, 'n')));                   // ACNOTE
    // The random bytes are drawn even when lob_bytes replaces them, which keeps the draw count the
    // same in both modes.
    dac::Bytes image(random_() % 64);
    for (auto& b : image) b = static_cast<std::uint8_t>(random_());
    if (lob_bytes_ > 0) {
      // Fills the LOB with the id's low byte: id 300 gives 300 mod 256 = 44.
      image.assign(lob_bytes_, static_cast<std::uint8_t>(id));
      row.push_back(std::move(image));                                         // ABIMAGE, never NULL
    } else {
      row.push_back(maybe(std::move(image)));                                  // ABIMAGE
    }
    row.push_back(maybe(dac::Bytes{0xDE, 0xAD, static_cast<std::uint8_t>(random_()), 0xEF}));  // ABRAW
    return row;
  }

 private:
  // n random decimal digits; leading zeros are kept.
  std::string Digits(int n) {
    std::string s(static_cast<std::size_t>(n), '0');
    for (auto& c : s) c = static_cast<char>('0' + random_() % 10);
    return s;
  }
  std::mt19937_64 random_;
  std::size_t lob_bytes_;
};

}  // namespace

// Built once on first call. The order must match the push order in RowMaker::Make, because
// GenerateSource passes these names to InsertRows alongside those rows.
const std::vector<std::pair<std::string, std::string>>& SourceColumns() {
  static const std::vector<std::pair<std::string, std::string>> columns = {
      {"ANID", "NUMBER(10) NOT NULL"}, {"ACNAME", "VARCHAR2(40)"},  {"ACCODE", "VARCHAR2(1) NOT NULL"},
      {"ACKEY", "VARCHAR2(13)"},       {"ACFIXED", "CHAR(3)"},      {"ANPRICE", "NUMBER(19,4) NOT NULL"},
      {"ANQTY", "NUMBER(*,2)"},        {"ANRATE", "NUMBER(2,5)"},   {"ANFLAG", "NUMBER(1)"},
      {"ANSMALL", "NUMBER(3)"},        {"ANSHORT", "NUMBER(5)"},    {"ANINT", "NUMBER(10) NOT NULL"},
      {"ANBIG", "NUMBER(38)"},         {"ANFLOAT", "FLOAT"},        {"ANNUM", "NUMBER"},
      {"ADDATE", "DATE"},              {"ADSTAMP", "TIMESTAMP(6)"}, {"ACNOTE", "CLOB"},
      {"ABIMAGE", "BLOB"},             {"ABRAW", "RAW(16)"},
  };
  return columns;
}

// Non-ERP shapes get TGEN1, TGEN2 and so on. ERP-like shapes cycle through kBusiness, adding a
// suffix from the second round: t=31 gives tHE_Move2 and t=61 gives tHE_Move3.
std::vector<std::string> SourceTables(const SourceShape& shape) {
  static const char* const kBusiness[] = {
      "Move",     "MoveItem", "Order",   "OrderItem", "Invoice",  "InvoiceItem", "Stock",    "StockItem",
      "SetItem",  "SetSubj",  "Payment", "Ledger",    "LedgerItem", "Price",     "PriceItem", "Contract",
      "Task",     "Document", "Cost",    "Asset",     "Employee", "Salary",      "Warehouse", "Route",
      "Vehicle",  "Project",  "Budget",  "Account",   "Tax",      "Note",
  };
  constexpr int kKinds = static_cast<int>(std::size(kBusiness));
  std::vector<std::string> names;
  for (int t = 1; t <= shape.tables; ++t) {
    if (!shape.erp_like) {
      names.push_back("TGEN" + std::to_string(t));
    } else {
      const int k = t - 1;
      names.push_back("tHE_" + std::string(kBusiness[k % kKinds]) + (k < kKinds ? "" : std::to_string(k / kKinds + 1)));
    }
  }
  return names;
}

// ERP-like weights are 1/(t+1), so table t gets rows in proportion to 1/(t+1). With 20 tables the
// weights sum to about 3.598, and the first table takes about 28% of the rows. Otherwise every
// table weighs the same. Zero tables give an empty list.
std::vector<std::int64_t> SourceTableRows(const SourceShape& shape) {
  std::vector<double> weights;
  for (int t = 0; t < shape.tables; ++t) weights.push_back(shape.erp_like ? 1.0 / (t + 1) : 1.0);
  double total = 0;
  for (double w : weights) total += w;
  std::vector<std::int64_t> rows;
  std::int64_t assigned = 0;
  for (int t = 0; t < shape.tables; ++t) {
    // Truncation drops fractions. With 3 even tables and 10 rows, each gets 3 and the first gets
    // the leftover 1, giving 4, 3, 3. With 2 rows over 3 tables the result is 2, 0, 0, and the
    // zero-row tables are still created, empty.
    rows.push_back(static_cast<std::int64_t>(static_cast<double>(shape.rows) * weights[t] / total));
    assigned += rows.back();
  }
  // The first table takes the remainder, so that the list stays largest first.
  if (!rows.empty()) rows.front() += shape.rows - assigned;
  return rows;
}

void GenerateSource(const std::filesystem::path& dir, const SourceShape& shape) {
  embedded::oracle::OracleInstance::Create(dir, shape.sys_password);
  auto sys = embedded::oracle::ConnectOracleInstanceAsSysDba(dir);
  // shape.schema is pasted into the statements as it stands, so it must be a plain unquoted
  // identifier.
  sys->Execute("CREATE USER " + shape.schema + " IDENTIFIED BY erp");
  sys->Execute("GRANT CONNECT, RESOURCE TO " + shape.schema);
  // A second connection for the new schema, so the tables created through it land in that schema.
  auto owner = embedded::oracle::ConnectOracleInstanceAsSysDba(dir, shape.schema);
  // The three tVX_ tables are created in every mode. tVX_SysTableStr stays empty, and
  // tVX_SysTables gets rows only for erp_like shapes.
  owner->Execute("CREATE TABLE tVX_SysParamSys (anBuildNo NUMBER(10) NOT NULL, anRevision NUMBER(5) NOT NULL)");
  owner->Execute("INSERT INTO tVX_SysParamSys VALUES (5500, 12)");
  owner->Execute("CREATE TABLE tVX_SysTableStr (acTableName VARCHAR2(30) NOT NULL, acFieldName VARCHAR2(30) NOT NULL, "
                 "anSeqNo NUMBER(5) NOT NULL, acUserDef CHAR(1) DEFAULT 'F' NOT NULL)");
  owner->Execute("CREATE TABLE tVX_SysTables (acTableName VARCHAR2(30) NOT NULL, acUserDef CHAR(1) DEFAULT 'F' NOT NULL)");

  // Built once and reused for every table, for example "ANID NUMBER(10) NOT NULL, ACNAME
  // VARCHAR2(40), ...".
  std::string declaration;
  std::vector<std::string> names;
  for (const auto& [name, type] : SourceColumns()) {
    declaration += (declaration.empty() ? "" : ", ") + name + " " + type;
    names.push_back(name);
  }
  RowMaker maker(shape.seed, shape.lob_bytes);
  // A chunk of large LOBs stays near kLobChunkBytes.
  const std::size_t rows_per_chunk =
      shape.lob_bytes > 0 ? std::max<std::size_t>(1, kLobChunkBytes / shape.lob_bytes) : kRowsPerChunk;
  const auto tables = SourceTables(shape);
  const auto table_rows = SourceTableRows(shape);
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const std::int64_t rows = table_rows[t];
    owner->Execute("CREATE TABLE " + tables[t] + " (" + declaration + ")");
    if (shape.erp_like) owner->Execute("INSERT INTO tVX_SysTables VALUES ('" + tables[t] + "', 'F')");
    std::vector<dac::Row> chunk;
    // Ids restart at 1 in each table. The inner loop advances id, so each outer pass sends one
    // chunk: 12000 rows at 5000 per chunk go as 5000, 5000 and 2000.
    for (std::int64_t id = 1; id <= rows;) {
      chunk.clear();
      for (; id <= rows && chunk.size() < rows_per_chunk; ++id) chunk.push_back(maker.Make(id));
      dac::Transaction transaction(*owner);
      const auto result = owner->InsertRows(tables[t], names, chunk);
      // The error is thrown before Commit, so only a chunk that inserted without error is
      // committed here.
      if (result.error) throw *result.error;
      transaction.Commit();
    }
    // Fills num_rows, which the source check's table list sorts by and whose absence it reports.
    owner->Execute("ANALYZE TABLE " + tables[t] + " COMPUTE STATISTICS");
  }
}

}  // namespace bench
