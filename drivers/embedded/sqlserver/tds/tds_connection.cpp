#include "drivers/embedded/sqlserver/tds/tds_connection.h"

#include <map>
#include <memory>
#include <optional>

#include "drivers/embedded/common/sql_lexer.h"
#include "drivers/embedded/sqlserver/sqlserver_batch.h"
#include "drivers/embedded/sqlserver/sqlserver_errors.h"
#include "drivers/embedded/sqlserver/sqlserver_instance.h"
#include "drivers/embedded/sqlserver/sqlserver_session.h"
#include "drivers/embedded/sqlserver/sqlserver_statements.h"
#include "drivers/embedded/sqlserver/sqlserver_translate.h"
#include "drivers/embedded/sqlserver/tds/tds_login.h"
#include "drivers/embedded/sqlserver/tds/tds_protocol.h"
#include "drivers/embedded/sqlserver/tds/tds_response.h"
#include "drivers/embedded/sqlserver/tds/tds_result_listener.h"
#include "drivers/embedded/sqlserver/tds/tds_rpc.h"
#include "drivers/embedded/sqlserver/tds/tds_tokens.h"
#include "drivers/embedded/sqlserver/tds/tds_types.h"
#include "platform/text.h"

namespace embedded::sqlserver::tds {
namespace {

constexpr const char* kLanguage = "us_english";

struct PreparedStatement {
  std::string statement;
  std::string declaration;
  std::vector<std::string> declared;
};

class Dialogue {
 public:
  Dialogue(TdsChannel& channel, const std::filesystem::path& dir, const TdsLog& log, TdsRequestCounts& counts)
      : channel_(channel), dir_(dir), log_(log), counts_(counts) {}

  void Run() {
    std::optional<TdsMessage> m = channel_.Read();
    if (!m) return;
    if (m->type == kPrelogin) {
      const PreloginRequest request = ReadPrelogin(m->payload);
      TdsWriter w;
      w.Bytes(PreloginResponse());
      channel_.Send(w, true);
      if (request.InsistsOnEncryption()) {
        // The client learns from the answer that it cannot have encryption and gives up.
        log_("a client asked for encryption, which this endpoint does not offer");
      }
      m = channel_.Read();
      if (!m) return;
    }
    if (m->type != kLogin7) {
      log_("the client sent a message of type " + std::to_string(m->type) + " where a login was due; closing");
      if (m->type == kPrelogin) return;  // a TLS handshake: the client wanted encryption after all
      Response out(channel_);
      WriteMessage(out.Next(), EndpointError(40000, "The embedded SQL Server expected a login (TDS 7.4 LOGIN7)."));
      out.Done(kDoneToken, kDoneError, 0, 0);
      out.Finish();
      return;
    }
    if (!Login(m->payload)) return;
    while (auto request = channel_.Read()) Serve(*request);
  }

 private:
  bool Login(const std::string& payload) {
    const Login7 login = ReadLogin7(payload);
    Response out(channel_);
    auto refuse = [&](const std::vector<ServerMessage>& messages) {
      for (const auto& msg : messages) WriteMessage(out.Next(), msg);
      out.Done(kDoneToken, kDoneError, 0, 0);
      out.Finish();
      log_("login refused for '" + login.user_name + "'");
      return false;
    };
    if (login.integrated_security) {
      return refuse({EndpointError(18452, "Login failed. The login is from an untrusted domain and cannot be used "
                                          "with Integrated authentication.")});
    }
    try {
      SqlServerInstance instance = SqlServerInstance::Open(dir_);
      if (!instance.CheckPassword(login.user_name, login.password)) throw LoginFailed(login.user_name);
      const auto found = instance.FindLogin(login.user_name);
      if (!found) throw LoginFailed(login.user_name);
      std::string database = login.database.empty() ? found->default_database : login.database;
      const auto exact = instance.FindDatabase(database);
      if (!exact) {
        if (login.database.empty()) throw CannotOpenDefaultDatabase(login.user_name);
        throw CannotOpenDatabase(database, login.user_name);
      }
      session_ = std::make_unique<Session>(std::move(instance), found->name, *exact);
    } catch (const dac::DriverError& e) {
      auto messages = MessagesOf(e);
      for (auto& msg : messages) {
        if (msg.number == 18456) msg.severity = 14;
      }
      return refuse(messages);
    } catch (const std::exception& e) {
      return refuse({EndpointError(18456, "Login failed for user '" + login.user_name + "'.")});
    }
    std::size_t packet = login.packet_size == 0 ? 4096 : login.packet_size;
    packet = std::clamp<std::size_t>(packet, 512, 32767);
    channel_.SetSpid(static_cast<std::uint16_t>(session_->Spid()));
    // A client that sets no text size gets the server's default.
    session_->SetTextSize(Session::kDefaultTextSize);

    TdsWriter& w = out.Next();
    WriteEnvChange(w, kEnvDatabase, session_->Database(), "master");
    WriteMessage(w, Info(5701, "Changed database context to '" + session_->Database() + "'."));
    WriteEnvChangeBytes(w, kEnvCollation, CollationBytes(TextCollation()), "");
    WriteEnvChange(w, kEnvLanguage, kLanguage, "");
    WriteMessage(w, Info(5703, "Changed language setting to " + std::string(kLanguage) + "."));
    WriteLoginAck(w);
    WriteEnvChange(w, kEnvPacketSize, std::to_string(packet), std::to_string(channel_.PacketSize()));
    out.Done(kDoneToken, kDoneFinal, 0, 0);
    out.Finish();
    channel_.SetPacketSize(packet);
    database_ = session_->Database();
    log_("login '" + session_->Login() + "' to database '" + session_->Database() + "'");
    return true;
  }

  // The collation in whose code page char, varchar and text values travel.
  const Collation& TextCollation() const { return session_->DatabaseCollation(); }

  static ServerMessage Info(int number, const std::string& text) {
    ServerMessage m;
    m.number = number;
    m.severity = 0;
    m.state = number == 5701 ? 2 : 1;
    m.text = text;
    return m;
  }

  void Serve(const TdsMessage& m) {
    Response out(channel_);
    if (m.status & (kResetConnection | kResetConnectionSkipTran)) ResetConnection(out, m.status & kResetConnection);
    try {
      switch (m.type) {
        case kSqlBatch: ++counts_.sql_batches; return Batch(m.payload, out);
        case kRpc: ++counts_.rpcs; return Rpc(m.payload, out);
        case kTransactionManager: ++counts_.transaction_requests; return TransactionManager(m.payload, out);
        case kAttention: return out.FinishCancelled();
        default: {
          static const char* const kHex = "0123456789ABCDEF";
          const std::string type = std::string("0x") + kHex[m.type >> 4] + kHex[m.type & 15];
          log_("the client sent a message of type " + type + ", which this endpoint does not take");
          WriteMessage(out.Next(), EndpointError(40000, "The embedded SQL Server does not support TDS messages of "
                                                         "type " + type + "."));
          out.Done(kDoneToken, kDoneError, 0, 0);
          return out.Finish();
        }
      }
    } catch (const TdsCancelled&) {
      out.FinishCancelled();
    } catch (const TdsProtocolError& e) {
      // The framing held; the request's own layout did not. The client hears why.
      log_(std::string("a request broke the protocol: ") + e.what());
      WriteMessage(out.Next(), EndpointError(4002, std::string("The incoming tabular data stream (TDS) protocol "
                                                                "stream is incorrect: ") + e.what()));
      out.Done(kDoneToken, kDoneError, 0, 0);
      out.Finish();
    }
  }

  void ResetConnection(Response& out, bool reset_transaction) {
    if (reset_transaction && session_->InTransaction()) session_->RollbackTransaction();
    prepared_.clear();
    WriteEnvChange(out.Next(), kEnvResetConnectionAck, "", "");
  }

  // Runs a batch text, its results going to `out` with `done_token` after
  // each statement; reports a change of database or transaction after it.
  bool RunText(const std::string& sql, const std::vector<dac::Value>& values, Response& out, std::uint8_t done_token,
               std::optional<dac::Row>* call_result = nullptr) {
    const int trancount_before = session_->TranCount();
    ResultListener listener(out, *session_, done_token, call_result);
    try {
      RunBatch(*session_, sql, values, listener);
    } catch (const dac::DriverError& e) {
      listener.StatementFailed(e);
    } catch (const TdsCancelled&) {
      throw;
    } catch (const std::exception& e) {
      listener.StatementFailed(dac::DriverError(std::vector<dac::Diagnostic>{{"HY000", 50000, e.what()}}));
    }
    ReportChanges(out, trancount_before);
    return !listener.Failed();
  }

  void ReportChanges(Response& out, int trancount_before) {
    if (session_->Database() != database_) {
      WriteEnvChange(out.BeforeDone(), kEnvDatabase, session_->Database(), database_);
      WriteMessage(out.BeforeDone(), Info(5701, "Changed database context to '" + session_->Database() + "'."));
      database_ = session_->Database();
    }
    const int now = session_->TranCount();
    if (trancount_before == 0 && now > 0) {
      WriteEnvChangeBytes(out.BeforeDone(), kEnvBeginTransaction, NewTransaction(), "");
    } else if (trancount_before > 0 && now == 0) {
      WriteEnvChangeBytes(out.BeforeDone(), kEnvCommitTransaction, "", transaction_);
    }
  }

  // An eight-byte descriptor of a new transaction; the client sends it back in its request headers.
  std::string NewTransaction() {
    TdsWriter w;
    w.U64(++transactions_);
    transaction_ = w.Take();
    return transaction_;
  }

  void Batch(const std::string& payload, Response& out) {
    TdsReader r(payload);
    SkipAllHeaders(r);
    if (r.Remaining() % 2 != 0) throw TdsProtocolError("The batch text is not UTF-16");
    const std::string sql = r.Utf16(r.Remaining() / 2);
    RunText(sql, {}, out, kDoneToken);
    out.Finish();
  }

  void Rpc(const std::string& payload, Response& out) {
    TdsReader r(payload);
    SkipAllHeaders(r);
    for (;;) {
      std::optional<RpcCall> call;
      try {
        call = ReadRpcCall(r);
      } catch (const TdsUnsupported& e) {
        WriteMessage(out.Next(), EndpointError(40000, e.what()));
        out.Done(kDoneProcToken, kDoneError, 0, 0);
        break;
      }
      if (!call) break;
      Call(*call, out);
      if (out.Pump()) throw TdsCancelled{};
    }
    out.Finish(kDoneProcToken);
  }

  static std::string ProcedureName(const RpcCall& call) {
    switch (call.proc_id) {
      case kSpCursor: return "sp_cursor";
      case kSpCursorOpen: return "sp_cursoropen";
      case kSpCursorPrepare: return "sp_cursorprepare";
      case kSpCursorExecute: return "sp_cursorexecute";
      case kSpCursorPrepExec: return "sp_cursorprepexec";
      case kSpCursorUnprepare: return "sp_cursorunprepare";
      case kSpCursorFetch: return "sp_cursorfetch";
      case kSpCursorOption: return "sp_cursoroption";
      case kSpCursorClose: return "sp_cursorclose";
      case kSpExecuteSql: return "sp_executesql";
      case kSpPrepare: return "sp_prepare";
      case kSpExecute: return "sp_execute";
      case kSpPrepExec: return "sp_prepexec";
      case kSpPrepExecRpc: return "sp_prepexecrpc";
      case kSpUnprepare: return "sp_unprepare";
      default: break;
    }
    if (call.proc_id != 0) return "procedure " + std::to_string(call.proc_id);
    // "sys.sp_executesql" and "master..sp_executesql" name the same procedure.
    std::string name = call.name;
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && platform::SameText(name.substr(dot + 1, 3), "sp_")) name = name.substr(dot + 1);
    return platform::CaseFold(name);
  }

  static std::string TextParam(const RpcCall& call, std::size_t i, const char* what) {
    if (i >= call.params.size() || call.params[i].value.IsNull()) {
      throw ServerError(8144, "42000", std::string("Procedure or function expects parameter ") + what +
                                           ", which was not supplied.");
    }
    return call.params[i].value.ToText();
  }

  std::int32_t HandleParam(const RpcCall& call, std::size_t i) {
    if (i >= call.params.size() || call.params[i].value.Kind() != dac::ValueKind::kInteger) {
      throw ServerError(8179, "42000", "Could not find prepared statement with handle " +
                                           (i < call.params.size() ? call.params[i].value.ToText() : std::string("0")) +
                                           ".");
    }
    return static_cast<std::int32_t>(call.params[i].value.AsInteger());
  }

  const PreparedStatement& FindPrepared(std::int32_t handle) {
    const auto it = prepared_.find(handle);
    if (it == prepared_.end()) {
      throw ServerError(8179, "42000", "Could not find prepared statement with handle " + std::to_string(handle) + ".");
    }
    return it->second;
  }

  std::int32_t Prepare(const std::string& declaration, const std::string& statement) {
    PreparedStatement p{statement, declaration, DeclaredNames(declaration)};
    const std::int32_t handle = next_handle_++;
    prepared_.emplace(handle, std::move(p));
    return handle;
  }

  // A client that asks for a prepared query's columns before executing it
  // (ODBC's SQLNumResultCols, SQLDescribeCol) reads them from sp_prepare's
  // answer. The query runs with every marker NULL to learn them; a statement
  // that is not a plain SELECT (or that selects INTO a table) is not run and
  // describes nothing.
  void DescribeResult(const PreparedStatement& p, Response& out) {
    std::vector<RpcParam> nulls(p.declared.size());
    for (std::size_t k = 0; k < nulls.size(); ++k) nulls[k].name = p.declared[k];
    try {
      const BoundStatement bound = BindMarkers(p.statement, p.declared, nulls, p.declaration);
      const std::vector<Token> tokens = Tokenize(bound.sql);
      const std::vector<Statement> statements = SplitBatch(tokens);
      if (statements.size() != 1 || statements[0].kind != StatementKind::kSelect) return;
      for (const Token& t : tokens) {
        if (t.Is("into")) return;
      }
      ColumnsListener listener(out, TextCollation());
      RunBatch(*session_, bound.sql, bound.values, listener);
    } catch (const dac::DriverError&) {
      // The query's error comes when it is executed.
    } catch (const LexError&) {
    }
  }

  void Execute(const PreparedStatement& p, const std::vector<RpcParam>& values, Response& out) {
    const BoundStatement bound = BindMarkers(p.statement, p.declared, values, p.declaration);
    RunText(bound.sql, bound.values, out, kDoneInProcToken);
  }

  std::vector<RpcParam> From(const RpcCall& call, std::size_t first) {
    if (first >= call.params.size()) return {};
    return {call.params.begin() + static_cast<std::ptrdiff_t>(first), call.params.end()};
  }

  void Call(const RpcCall& call, Response& out) {
    const std::string name = ProcedureName(call);
    std::int32_t status = 0;
    std::optional<std::pair<std::size_t, std::int32_t>> handle_out;  // ordinal and handle
    std::vector<std::pair<std::size_t, dac::Value>> outputs;          // of a user procedure
    try {
      if (name == "sp_executesql") {
        const std::string statement = TextParam(call, 0, "'@statement'");
        const std::string declaration =
            call.params.size() > 1 && !call.params[1].value.IsNull() ? call.params[1].value.ToText() : "";
        PreparedStatement p{statement, declaration, DeclaredNames(declaration)};
        Execute(p, From(call, 2), out);
      } else if (name == "sp_prepare") {
        const std::int32_t handle = Prepare(TextParam(call, 1, "'@params'"), TextParam(call, 2, "'@stmt'"));
        handle_out = {0, handle};
        DescribeResult(prepared_.at(handle), out);
      } else if (name == "sp_prepexec") {
        const std::int32_t handle = Prepare(call.params.size() > 1 && !call.params[1].value.IsNull()
                                                ? call.params[1].value.ToText()
                                                : "",
                                            TextParam(call, 2, "'@stmt'"));
        handle_out = {0, handle};
        Execute(prepared_.at(handle), From(call, 3), out);
      } else if (name == "sp_execute") {
        Execute(FindPrepared(HandleParam(call, 0)), From(call, 1), out);
      } else if (name == "sp_unprepare") {
        FindPrepared(HandleParam(call, 0));
        prepared_.erase(HandleParam(call, 0));
      } else if (name.rfind("sp_cursor", 0) == 0 || name == "sp_prepexecrpc" || call.proc_id != 0) {
        throw NotSupported("the procedure " + name + " over TDS (server cursors are left out)");
      } else {
        status = CallProcedure(call, out, outputs);
      }
    } catch (const dac::DriverError& e) {
      for (const auto& m : MessagesOf(e)) WriteMessage(out.Next(), m);
      out.Done(kDoneInProcToken, kDoneError, 0, 0);
      status = 0;
    } catch (const TdsUnsupported& e) {
      WriteMessage(out.Next(), EndpointError(40000, e.what()));
      out.Done(kDoneInProcToken, kDoneError, 0, 0);
    }
    WriteReturnStatus(out.Next(), status);
    if (handle_out) {
      const RpcParam& p = call.params[handle_out->first];
      WriteReturnValue(out.Next(), static_cast<std::uint16_t>(handle_out->first), p.name, *SqlType::Parse("int"),
                       dac::Value(std::int64_t{handle_out->second}), TextCollation());
    }
    for (const auto& [ordinal, value] : outputs) {
      const RpcParam& p = call.params[ordinal];
      WriteReturnValue(out.Next(), static_cast<std::uint16_t>(ordinal), p.name, TypeOfParam(p.type), value,
                       TextCollation());
    }
    out.Done(kDoneProcToken, static_cast<std::uint16_t>(session_->InTransaction() ? kDoneInTransaction : 0), 0, 0);
  }

  // A call of a procedure by name becomes an EXEC of it, its values bound:
  // output parameters through variables, which a last SELECT hands back with
  // the return status.
  std::int32_t CallProcedure(const RpcCall& call, Response& out,
                             std::vector<std::pair<std::size_t, dac::Value>>& outputs) {
    const auto tokens = Tokenize(call.name);
    const auto name = ReadObjectName(tokens, 0);
    if (!name || tokens[name->end].kind != TokenKind::kEnd) throw ProcedureNotFound(call.name);
    std::string declare = "DECLARE @__rpc_status int";
    std::string exec = "EXEC @__rpc_status = " + call.name;
    std::string select = std::string("SELECT @__rpc_status AS ") + kCallResultColumn;
    std::vector<dac::Value> declared_values, exec_values;
    std::vector<std::size_t> output_params;
    for (std::size_t i = 0; i < call.params.size(); ++i) {
      const RpcParam& p = call.params[i];
      exec += i == 0 ? " " : ", ";
      if (!p.name.empty()) {
        const auto t = Tokenize(p.name);
        if (t.size() != 2 || t[0].kind != TokenKind::kWord || p.name[0] != '@' || p.name[1] == '@') {
          throw ProcedureNotFound(call.name);
        }
        exec += p.name + " = ";
      }
      if (p.output) {
        const std::string variable = "@__rpc_output" + std::to_string(i);
        declare += ", " + variable + " sql_variant = ?";
        declared_values.push_back(p.value);
        exec += variable + " OUTPUT";
        select += ", " + variable;
        output_params.push_back(i);
      } else {
        exec += "?";
        exec_values.push_back(p.value);
      }
    }
    std::vector<dac::Value> values = std::move(declared_values);
    values.insert(values.end(), exec_values.begin(), exec_values.end());
    std::optional<dac::Row> result;
    RunText(declare + "; " + exec + "; " + select, values, out, kDoneInProcToken, &result);
    if (!result || result->size() != output_params.size() + 1) return 0;
    for (std::size_t k = 0; k < output_params.size(); ++k) outputs.emplace_back(output_params[k], (*result)[k + 1]);
    const dac::Value& status = (*result)[0];
    return status.Kind() == dac::ValueKind::kInteger ? static_cast<std::int32_t>(status.AsInteger()) : 0;
  }

  void TransactionManager(const std::string& payload, Response& out) {
    TdsReader r(payload);
    SkipAllHeaders(r);
    const std::uint16_t request = r.U16();
    constexpr std::uint16_t kBegin = 5, kCommit = 7, kRollback = 8;
    auto begin = [&] {
      session_->BeginTransaction();
      WriteEnvChangeBytes(out.Next(), kEnvBeginTransaction, NewTransaction(), "");
    };
    try {
      if (request == kBegin) {
        begin();
      } else if (request == kCommit || request == kRollback) {
        r.BVarchar();  // the transaction's name
        const bool begin_again = !r.AtEnd() && (r.Byte() & 0x01) != 0;
        // Without a transaction there is nothing to end, and no error: the
        // client asks this when it turns autocommit back on.
        if (session_->InTransaction()) {
          if (request == kCommit) {
            while (session_->InTransaction()) session_->CommitTransaction();
          } else {
            session_->RollbackTransaction();
          }
          WriteEnvChangeBytes(out.Next(), request == kCommit ? kEnvCommitTransaction : kEnvRollbackTransaction, "",
                              transaction_);
        }
        if (begin_again) begin();
      } else {
        throw NotSupported("the transaction manager request " + std::to_string(request) +
                           " (distributed transactions are left out)");
      }
      out.Done(kDoneToken, session_->InTransaction() ? kDoneInTransaction : kDoneFinal, 0, 0);
    } catch (const dac::DriverError& e) {
      for (const auto& m : MessagesOf(e)) WriteMessage(out.Next(), m);
      out.Done(kDoneToken, kDoneError, 0, 0);
    }
    out.Finish();
  }

  TdsChannel& channel_;
  const std::filesystem::path& dir_;
  const TdsLog& log_;
  TdsRequestCounts& counts_;
  std::unique_ptr<Session> session_;
  std::string database_;
  std::string transaction_ = std::string(8, '\0');
  std::uint64_t transactions_ = 0;
  std::map<std::int32_t, PreparedStatement> prepared_;
  std::int32_t next_handle_ = 1;
};

}  // namespace

TdsConnection::TdsConnection(platform::FileDescriptor socket, std::filesystem::path instance_dir, TdsLog log,
                             TdsRequestCounts& counts)
    : channel_(std::move(socket)), instance_dir_(std::move(instance_dir)), log_(std::move(log)), counts_(counts) {}

TdsConnection::~TdsConnection() = default;

void TdsConnection::Serve() noexcept {
  try {
    Dialogue(channel_, instance_dir_, log_, counts_).Run();
  } catch (const TdsProtocolError& e) {
    log_(std::string("closing a connection whose messages break the protocol: ") + e.what());
  } catch (const TdsConnectionLost& e) {
    log_(std::string("connection lost: ") + e.what());
  } catch (const std::exception& e) {
    log_(std::string("closing a connection after an internal error: ") + e.what());
  } catch (...) {
    log_("closing a connection after an unknown internal error");
  }
  // The client learns at once that the connection is over; the descriptor
  // itself goes when the server joins this connection's thread.
  channel_.Shutdown();
}

}  // namespace embedded::sqlserver::tds
