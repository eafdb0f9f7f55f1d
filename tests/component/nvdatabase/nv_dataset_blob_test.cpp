// TnvDataset's blob streams against the embedded SQL Server: reads always go
// through the compressing wrapper, compressed writes reach the server with
// their header, and a value of an unsupported algorithm fails cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "component/nvdatabase/nv_cblob.h"
#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_dataset.h"
#include "dac/driver.h"
#include "platform/stream.h"
#include "tests/component/nvdatabase/erp_server.h"

namespace nvdatabase::testing {
namespace {

using dac::BlobStreamMode;

std::vector<std::uint8_t> ReadAll(platform::Stream& stream) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream.Size()));
  stream.SetPosition(0);
  bytes.resize(stream.Read(bytes.data(), bytes.size()));
  return bytes;
}

// The first eight bytes of a stored value, as text.
std::string Signature(const std::vector<std::uint8_t>& stored) {
  return std::string(stored.begin(),
                     stored.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(8, stored.size())));
}

std::vector<std::uint8_t> Repeated(char c, std::size_t n) { return std::vector<std::uint8_t>(n, std::uint8_t(c)); }

class DatasetBlobTest : public ConnectedErpTest {
 protected:
  DatasetBlobTest()
      : ConnectedErpTest({"create table tDocs (anId int primary key, acNote varchar(20), abData varbinary(max))"}) {}
  void SetUp() override {
    ConnectedErpTest::SetUp();
    observer_ = Observer("Erp");
  }

  void Store(int id, const std::vector<std::uint8_t>& bytes) {
    observer_->Execute("insert into tDocs (anId, abData) values (?, ?)", {dac::Value(id), dac::Value(bytes)});
  }
  std::vector<std::uint8_t> Stored(int id) {
    auto cursor = observer_->Query("select abData from tDocs where anId = ?", {dac::Value(id)});
    std::vector<dac::Row> rows;
    cursor->Fetch(rows, 2);
    if (rows.size() != 1) ADD_FAILURE() << "no row " << id;
    return rows.empty() ? std::vector<std::uint8_t>{} : rows[0][0].AsBytes();
  }
  TnvDataset& Docs() {
    TnvDataset& q = *db_->CreateDataset();
    q.SQL = "select anId, acNote, abData from tDocs order by anId";
    q.RaiseOpenErrors = true;
    q.Open();
    return q;
  }
  // Inserts row `id` with `bytes` written through the dataset's blob stream.
  void WriteThrough(TnvDataset& q, int id, const std::vector<std::uint8_t>& bytes) {
    q.Append();
    q.FieldByName("anId").SetAsInteger(id);
    {
      auto stream = q.CreateBlobStream(q.FieldByName("abData"), BlobStreamMode::bmWrite);
      stream->Write(bytes.data(), bytes.size());
    }
    q.Post();
  }

  std::unique_ptr<dac::Connection> observer_;
};

TEST_F(DatasetBlobTest, ReadsGoThroughTheWrapperWhateverTheSettings) {
  Store(1, {'r', 'a', 'w'});
  TnvDataset& q = Docs();
  ASSERT_FALSE(q.CompressBlobs);
  auto read = q.CreateBlobStream(q.FieldByName("abData"), BlobStreamMode::bmRead);
  EXPECT_NE(dynamic_cast<TCBlobStream*>(read.get()), nullptr);
  EXPECT_EQ(ReadAll(*read), (std::vector<std::uint8_t>{'r', 'a', 'w'}));
  read.reset();

  // Not a blob field: the platform's stream as it is.
  auto note = q.CreateBlobStream(q.FieldByName("acNote"), BlobStreamMode::bmRead);
  EXPECT_EQ(dynamic_cast<TCBlobStream*>(note.get()), nullptr);

  q.Edit();
  auto write = q.CreateBlobStream(q.FieldByName("abData"), BlobStreamMode::bmWrite);
  EXPECT_EQ(dynamic_cast<TCBlobStream*>(write.get()), nullptr);
  auto read_write = q.CreateBlobStream(q.FieldByName("abData"), BlobStreamMode::bmReadWrite);
  EXPECT_EQ(dynamic_cast<TCBlobStream*>(read_write.get()), nullptr);
}

TEST_F(DatasetBlobTest, CompressedWritesReachTheServerWithTheHeader) {
  const auto text = Repeated('a', 1000);
  {
    TnvDataset& q = Docs();
    q.CompressBlobs = true;
    WriteThrough(q, 1, text);
  }
  const auto stored = Stored(1);
  ASSERT_GE(stored.size(), 16u);
  EXPECT_LT(stored.size(), text.size());
  EXPECT_EQ(Signature(stored), "PKZ#900Z");
  EXPECT_EQ(stored[8] | stored[9] << 8, 1000);

  // Read back by a dataset that does not compress.
  TnvDataset& fresh = Docs();
  auto read = fresh.CreateBlobStream(fresh.FieldByName("abData"), BlobStreamMode::bmRead);
  EXPECT_EQ(ReadAll(*read), text);
}

TEST_F(DatasetBlobTest, TheOptionsEventDecidesPerField) {
  TnvDataset& q = Docs();
  q.CompressBlobs = true;
  std::vector<std::string> asked;
  q.OnGetCompressionOptions = [&](dac::Field& field, bool& compress, TnvCompressionAlgorithm&,
                                  TnvCompressionLevel& level) {
    asked.push_back(field.FieldName);
    compress = q.FieldByName("anId").AsInteger() != 2;
    // Level 0 never deflates shorter: the value is stored as it is.
    if (q.FieldByName("anId").AsInteger() == 3) level = TnvCompressionLevel::clNone;
  };
  const auto text = Repeated('b', 500);
  WriteThrough(q, 1, text);
  WriteThrough(q, 2, text);
  WriteThrough(q, 3, text);
  EXPECT_EQ(asked, (std::vector<std::string>{"abData", "abData", "abData"}));
  EXPECT_EQ(Signature(Stored(1)), "PKZ#900Z");
  EXPECT_EQ(Stored(2), text);
  EXPECT_EQ(Stored(3), text);
}

TEST_F(DatasetBlobTest, AnUnsupportedAlgorithmFailsAndFreesThePlatformStream) {
  // Run under AddressSanitizer: the platform's stream must not leak.
  std::vector<std::uint8_t> bzip = {'P', 'K', 'Z', '#', '9', '0', '0', 'B', 4, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
  Store(1, bzip);
  TnvDataset& q = Docs();
  try {
    q.CreateBlobStream(q.FieldByName("abData"), BlobStreamMode::bmRead);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "BZIP compression not defined");
  }

  // A write asking for it fails the same way.
  q.Edit();
  q.CompressionAlg = TnvCompressionAlgorithm::caBZIP;
  q.CompressBlobs = true;
  EXPECT_THROW(q.CreateBlobStream(q.FieldByName("abData"), BlobStreamMode::bmWrite), std::runtime_error);
}

}  // namespace
}  // namespace nvdatabase::testing
