// The numbers of the TDS protocol (version 7.4) that the endpoint reads and
// writes: packet types and status bits, token types, data type codes, and
// the stored procedure ids of RPC requests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace embedded::sqlserver::tds {

// Packet header: type, status, length (big-endian, header included), SPID
// (big-endian), packet id, window.
inline constexpr std::size_t kHeaderSize = 8;

enum PacketType : std::uint8_t {
  kSqlBatch = 0x01,
  kPreTds7Login = 0x02,
  kRpc = 0x03,
  kTabularResult = 0x04,
  kAttention = 0x06,
  kBulkLoad = 0x07,
  kFederatedAuthToken = 0x08,
  kTransactionManager = 0x0E,
  kLogin7 = 0x10,
  kSspi = 0x11,
  kPrelogin = 0x12,
};

enum PacketStatus : std::uint8_t {
  kEndOfMessage = 0x01,
  kIgnore = 0x02,
  kResetConnection = 0x08,
  kResetConnectionSkipTran = 0x10,
};

enum TokenType : std::uint8_t {
  kReturnStatusToken = 0x79,
  kColMetadataToken = 0x81,
  kOrderToken = 0xA9,
  kErrorToken = 0xAA,
  kInfoToken = 0xAB,
  kReturnValueToken = 0xAC,
  kLoginAckToken = 0xAD,
  kFeatureExtAckToken = 0xAE,
  kRowToken = 0xD1,
  kNbcRowToken = 0xD2,
  kEnvChangeToken = 0xE3,
  kDoneToken = 0xFD,
  kDoneProcToken = 0xFE,
  kDoneInProcToken = 0xFF,
};

enum DoneStatus : std::uint16_t {
  kDoneFinal = 0x00,
  kDoneMore = 0x01,
  kDoneError = 0x02,
  kDoneInTransaction = 0x04,
  kDoneCount = 0x10,
  kDoneAttention = 0x20,
  kDoneServerError = 0x100,
};

enum EnvChange : std::uint8_t {
  kEnvDatabase = 1,
  kEnvLanguage = 2,
  kEnvPacketSize = 4,
  kEnvCollation = 7,
  kEnvBeginTransaction = 8,
  kEnvCommitTransaction = 9,
  kEnvRollbackTransaction = 10,
  kEnvResetConnectionAck = 18,
};

// Data type codes of TYPE_INFO.
enum TypeCode : std::uint8_t {
  kNullType = 0x1F,
  kInt1 = 0x30,
  kBit = 0x32,
  kInt2 = 0x34,
  kInt4 = 0x38,
  kDateTime4 = 0x3A,
  kFloat4 = 0x3B,
  kMoney = 0x3C,
  kDateTime = 0x3D,
  kFloat8 = 0x3E,
  kMoney4 = 0x7A,
  kInt8 = 0x7F,
  kGuid = 0x24,
  kIntN = 0x26,
  kDecimal = 0x37,
  kNumeric = 0x3F,
  kBitN = 0x68,
  kDecimalN = 0x6A,
  kNumericN = 0x6C,
  kFloatN = 0x6D,
  kMoneyN = 0x6E,
  kDateTimeN = 0x6F,
  kDateN = 0x28,
  kTimeN = 0x29,
  kDateTime2N = 0x2A,
  kDateTimeOffsetN = 0x2B,
  kChar = 0x2F,
  kVarChar = 0x27,
  kBinary = 0x2D,
  kVarBinary = 0x25,
  kBigVarBinary = 0xA5,
  kBigVarChar = 0xA7,
  kBigBinary = 0xAD,
  kBigChar = 0xAF,
  kNVarChar = 0xE7,
  kNChar = 0xEF,
  kXml = 0xF1,
  kUdt = 0xF0,
  kText = 0x23,
  kImage = 0x22,
  kNText = 0x63,
  kSqlVariant = 0x62,
};

// The procedures an RPC request may name by number instead of by name.
enum ProcId : std::uint16_t {
  kSpCursor = 1,
  kSpCursorOpen = 2,
  kSpCursorPrepare = 3,
  kSpCursorExecute = 4,
  kSpCursorPrepExec = 5,
  kSpCursorUnprepare = 6,
  kSpCursorFetch = 7,
  kSpCursorOption = 8,
  kSpCursorClose = 9,
  kSpExecuteSql = 10,
  kSpPrepare = 11,
  kSpExecute = 12,
  kSpPrepExec = 13,
  kSpPrepExecRpc = 14,
  kSpUnprepare = 15,
};

// The maximum length that marks a (max) type, whose values travel as
// partially length-prefixed (PLP) chunks, and the PLP length of NULL.
inline constexpr std::uint16_t kPlpMaxLength = 0xFFFF;
inline constexpr std::uint64_t kPlpNull = 0xFFFFFFFFFFFFFFFFULL;

// The TDS version this endpoint speaks, as LOGINACK carries it.
inline constexpr std::uint32_t kTds74 = 0x74000004;

}  // namespace embedded::sqlserver::tds
