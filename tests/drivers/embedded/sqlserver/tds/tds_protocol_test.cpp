// What a driver would never send, sent over a raw socket: broken framing,
// lengths that point past the message, packet types and requests the
// endpoint leaves out, and a cancel in the middle of a long result. The
// endpoint answers or closes, never hangs, and goes on serving others.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "drivers/embedded/sqlserver/tds/tds_buffer.h"
#include "drivers/embedded/sqlserver/tds/tds_protocol.h"
#include "platform/file_descriptor.h"
#include "tests/drivers/embedded/sqlserver/tds/tds_test_client.h"

namespace embedded::sqlserver::tds::testing {
namespace {

using ::testing::HasSubstr;

constexpr auto kPatience = std::chrono::seconds(10);

// A client that writes TDS packets by hand.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(socket_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
  }

  void SendRaw(std::string_view bytes) {
    if (::send(socket_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("send");
    }
  }

  // One message in packets of at most 4096 bytes.
  void Send(std::uint8_t type, std::string_view payload) {
    std::size_t at = 0;
    do {
      const std::size_t n = std::min<std::size_t>(4096 - kHeaderSize, payload.size() - at);
      const bool last = at + n == payload.size();
      TdsWriter w;
      w.Byte(type);
      w.Byte(last ? kEndOfMessage : 0);
      w.U16BigEndian(static_cast<std::uint16_t>(n + kHeaderSize));
      w.U32(0);
      w.Bytes(payload.substr(at, n));
      SendRaw(w.Data());
      at += n;
    } while (at < payload.size());
  }

  // Bytes until `n` are in or the peer closes; false when it closed first.
  bool Receive(std::string& out, std::size_t n) {
    while (out.size() < n) {
      pollfd p{socket_.Get(), POLLIN, static_cast<int>(std::chrono::milliseconds(kPatience).count())};
      if (::poll(&p, 1, p.events ? static_cast<int>(std::chrono::milliseconds(kPatience).count()) : 0) <= 0) {
        throw std::runtime_error("no answer in time");
      }
      char buffer[65536];
      const ssize_t r = ::recv(socket_.Get(), buffer, std::min(sizeof buffer, n - out.size()), 0);
      if (r <= 0) return false;
      out.append(buffer, static_cast<std::size_t>(r));
    }
    return true;
  }

  // The payload of the next response message; nothing when the server closed.
  std::optional<std::string> ReadMessage() {
    std::string payload;
    for (;;) {
      std::string header;
      if (!Receive(header, kHeaderSize)) return std::nullopt;
      const std::size_t length = static_cast<std::uint8_t>(header[2]) << 8 | static_cast<std::uint8_t>(header[3]);
      std::string body;
      if (!Receive(body, length - kHeaderSize)) return std::nullopt;
      payload += body;
      if (header[1] & kEndOfMessage) return payload;
    }
  }

  // Only the first packet of the next response.
  std::string ReadPacket() {
    std::string header, body;
    if (!Receive(header, kHeaderSize)) throw std::runtime_error("closed");
    const std::size_t length = static_cast<std::uint8_t>(header[2]) << 8 | static_cast<std::uint8_t>(header[3]);
    Receive(body, length - kHeaderSize);
    last_packet_was_end_ = header[1] & kEndOfMessage;
    return body;
  }
  bool LastPacketEndedTheMessage() const { return last_packet_was_end_; }

  void Login(const std::string& user, const std::string& password, const std::string& database) {
    Send(kPrelogin, Prelogin(2));
    ASSERT_TRUE(ReadMessage());
    Send(kLogin7, Login7(user, password, database));
    const auto answer = ReadMessage();
    ASSERT_TRUE(answer);
    ASSERT_NE(answer->find(static_cast<char>(kLoginAckToken)), std::string::npos);
  }

  static std::string Prelogin(std::uint8_t encryption) {
    TdsWriter w;
    w.Byte(0), w.U16BigEndian(11), w.U16BigEndian(6);
    w.Byte(1), w.U16BigEndian(17), w.U16BigEndian(1);
    w.Byte(0xFF);
    w.Bytes(std::string("\x0F\x00\x07\xD0\x00\x00", 6));
    w.Byte(encryption);
    return w.Take();
  }

  static std::string Login7(const std::string& user, const std::string& password, const std::string& database) {
    std::string pw = ToUtf16(password);
    for (char& c : pw) {
      const auto b = static_cast<std::uint8_t>(c);
      c = static_cast<char>(static_cast<std::uint8_t>((b << 4 | b >> 4) ^ 0xA5));
    }
    const std::string fields[] = {ToUtf16("host"), ToUtf16(user), pw, ToUtf16("raw"), ToUtf16("server"),
                                  "",              ToUtf16("lib"), "", ToUtf16(database)};
    constexpr std::uint16_t kFixed = 94;
    TdsWriter data, w;
    std::uint16_t offset = kFixed;
    TdsWriter pointers;
    for (std::size_t i = 0; i < std::size(fields); ++i) {
      pointers.U16(offset);
      pointers.U16(static_cast<std::uint16_t>(i == 5 ? 0 : fields[i].size() / 2));
      data.Bytes(fields[i]);
      offset = static_cast<std::uint16_t>(offset + fields[i].size());
    }
    w.U32(kFixed + static_cast<std::uint32_t>(data.Size()));
    w.U32(kTds74), w.U32(4096), w.U32(0), w.U32(0), w.U32(0);
    w.Byte(0), w.Byte(0), w.Byte(0), w.Byte(0), w.U32(0), w.U32(0);
    w.Bytes(pointers.Data());
    w.Bytes(std::string(6, '\0'));             // client id
    w.U16(offset), w.U16(0), w.U16(offset), w.U16(0), w.U16(offset), w.U16(0);  // SSPI, file, new password
    w.U32(0);
    w.Bytes(data.Data());
    return w.Take();
  }

  static std::string Headers() {
    TdsWriter w;
    w.U32(22), w.U32(18), w.U16(2), w.U64(0), w.U32(1);
    return w.Take();
  }

  void Batch(const std::string& sql) { Send(kSqlBatch, Headers() + ToUtf16(sql)); }

 private:
  platform::FileDescriptor socket_;
  bool last_packet_was_end_ = false;
};

bool Holds(const std::string& payload, const std::string& text) { return payload.find(ToUtf16(text)) != std::string::npos; }

TEST_F(TdsEndpointTest, BrokenFramingClosesOnlyThatConnection) {
  const std::string broken[] = {
      std::string("\x12\x01\x00\x03\x00\x00\x01\x00", 8),  // a length shorter than the header
      // "\x00" "ab" keeps the escape from swallowing the letters, which are hex digits.
      std::string("\x12\x00\x00\x0A\x00\x00\x01\x00" "ab", 10) + std::string("\x01\x01\x00\x0A\x00\x00\x01\x00" "ab", 10),
  };
  for (const std::string& bytes : broken) {
    RawClient raw(Port());
    raw.SendRaw(bytes);
    EXPECT_FALSE(raw.ReadMessage()) << "the connection stays open";
  }
  // A login whose fields point past its end.
  {
    RawClient raw(Port());
    raw.Send(kPrelogin, RawClient::Prelogin(2));
    ASSERT_TRUE(raw.ReadMessage());
    std::string login = RawClient::Login7("sa", kSaPassword, "Erp");
    login[36 + 4 + 2] = '\x7F';  // the user name's length
    raw.Send(kLogin7, login);
    EXPECT_FALSE(raw.ReadMessage());
  }
  EXPECT_EQ(Connect()->Query("select 1"), (Rows{{"1"}}));
  const auto log = LogLines();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) { return l.find("protocol") != std::string::npos; }));
}

TEST_F(TdsEndpointTest, ALengthPastTheRequestIsAnsweredAndTheConnectionGoesOn) {
  RawClient raw(Port());
  raw.Login("sa", kSaPassword, "Erp");
  // sp_executesql by number with an nvarchar value that claims 60000 bytes.
  TdsWriter rpc;
  rpc.Bytes(RawClient::Headers());
  rpc.U16(0xFFFF), rpc.U16(kSpExecuteSql), rpc.U16(0);
  rpc.Byte(0), rpc.Byte(0), rpc.Byte(kNVarChar), rpc.U16(8000), rpc.Bytes(std::string(5, '\0'));
  rpc.U16(60000);
  rpc.Bytes(ToUtf16("select 1"));
  raw.Send(kRpc, rpc.Data());
  const auto answer = raw.ReadMessage();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(Holds(*answer, "The incoming tabular data stream (TDS) protocol stream is incorrect"));
  raw.Batch("select 42");
  const auto rows = raw.ReadMessage();
  ASSERT_TRUE(rows);
  EXPECT_NE(rows->find(static_cast<char>(kRowToken)), std::string::npos);
}

TEST_F(TdsEndpointTest, WhatTheEndpointLeavesOutIsAnsweredWithAnError) {
  RawClient raw(Port());
  raw.Login("sa", kSaPassword, "Erp");
  raw.Send(kBulkLoad, "\x01\x02\x03");
  auto answer = raw.ReadMessage();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(Holds(*answer, "The embedded SQL Server does not support TDS messages of type 0x07."));
  // A server cursor, as a driver opens one for a scrollable result.
  TdsWriter rpc;
  rpc.Bytes(RawClient::Headers());
  rpc.U16(0xFFFF), rpc.U16(kSpCursorOpen), rpc.U16(0);
  raw.Send(kRpc, rpc.Data());
  answer = raw.ReadMessage();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(Holds(*answer, "does not support the procedure sp_cursoropen"));
  // A distributed transaction's request of the transaction manager.
  TdsWriter tm;
  tm.Bytes(RawClient::Headers());
  tm.U16(1), tm.U16(0);
  raw.Send(kTransactionManager, tm.Data());
  answer = raw.ReadMessage();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(Holds(*answer, "does not support the transaction manager request 1"));
}

TEST_F(TdsEndpointTest, AClientThatInsistsOnEncryptionLearnsItIsNotOfferedAndGivesUp) {
  RawClient raw(Port());
  raw.Send(kPrelogin, RawClient::Prelogin(3));
  const auto answer = raw.ReadMessage();
  ASSERT_TRUE(answer);
  // Option 1 (encryption) points at its value: 2, not supported.
  TdsReader r(*answer);
  bool found = false;
  for (std::uint8_t option = r.Byte(); option != 0xFF; option = r.Byte()) {
    const std::uint16_t at = r.U16BigEndian(), length = r.U16BigEndian();
    if (option == 1) {
      ASSERT_EQ(length, 1);
      EXPECT_EQ((*answer)[at], '\x02');
      found = true;
    }
  }
  EXPECT_TRUE(found);
  // FreeTDS told to require encryption fails at once rather than waiting.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(FailureRecords([&] { OdbcConnection(ConnectionString() + ";Encryption=require"); }).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, kPatience);
}

TEST_F(TdsEndpointTest, AnAttentionEndsALongResultWithTheAttentionDone) {
  {
    auto c = Connect();
    c->Execute("create table t (id int, pad varchar(200))");
    std::vector<std::vector<Param>> rows;
    for (int i = 0; i < 3000; ++i) rows.push_back({{SQL_INTEGER, std::to_string(i)}, {SQL_WVARCHAR, std::string(200, 'p')}});
    c->ExecuteArray("insert into t values (?, ?)", rows);
  }
  RawClient raw(Port());
  raw.Login("sa", kSaPassword, "Erp");
  // Every row ten times over: far more than the socket holds.
  raw.Batch("select a.id, a.pad, b.id from t a cross join (select top 10 id from t) b");
  raw.ReadPacket();
  raw.Send(kAttention, "");
  // The rest of the response ends with DONE carrying the attention bit.
  std::string tail;
  std::size_t packets = 0;
  do {
    tail = raw.ReadPacket();
    ++packets;
  } while (!raw.LastPacketEndedTheMessage());
  ASSERT_GE(tail.size(), 13u);
  const std::string done = tail.substr(tail.size() - 13);
  EXPECT_EQ(static_cast<std::uint8_t>(done[0]), kDoneToken);
  EXPECT_EQ(static_cast<std::uint8_t>(done[1]) & kDoneAttention, kDoneAttention);
  EXPECT_LT(packets * 4096, 30000u * 200) << "the whole result was sent";
  raw.Batch("select 1");
  EXPECT_TRUE(raw.ReadMessage());
}

}  // namespace
}  // namespace embedded::sqlserver::tds::testing
