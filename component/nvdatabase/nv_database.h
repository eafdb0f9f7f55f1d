// TnvDatabase: the library's connection to the ERP database on SQL Server. It
// owns an inner dac::MSConnection, made and configured from its own settings
// the first time it is needed (PrepareConnection), and adds the session
// values read at connect (server version, SPID, the ERP user id), a
// transaction API whose failed start is reported instead of raised, queries
// that return one integer, script execution, the trace events the library's
// components fire around every open and execution, and an INI loader.
//
// The server is reached through the dac driver named by DriverName: "odbc"
// (the default; OdbcDriver and OdbcOptions as in dac::DAConnection) or
// "embedded" (Server is then the instance's folder).
//
// Only ConnectionType ctSDAC connects. With ctODAC or ctODACNET every
// connection operation does nothing: no inner connection is made, Connected
// reads false, and datasets bound to the database get no connection.
//
// Errors: a refused connect propagates from Connect (the wait cursor released
// first); so do errors of Commit, Rollback, ExecScalar, ExecSQL and the SPID
// query. A failed StartTransaction is reported, not raised (see there).
// Destroying the database swallows every error and commits an open
// transaction.
//
// Threads: the thread that made it (the main thread), like every component.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "component/nvdatabase/nv_database_types.h"
#include "dac/ms_connection.h"
#include "platform/component.h"
#include "platform/string_list.h"

namespace nvdatabase {

class TnvDataset;
class TnvDataSource;
class TnvScript;

// Fetch settings of the datasets a database makes (CreateDataset reads
// FetchCount; the others are kept for applications).
struct TnvDatabaseTemplate {
  static constexpr int kDefaultFetchCount = 50;
  bool FetchAll = false;
  int FetchCount = kDefaultFetchCount;
  bool QueryRecordCount = true;
};

class TnvDatabase : public platform::Component {
 public:
  using NotifyEvent = dac::DAConnection::NotifyEvent;
  using ErrorEvent = dac::DAConnection::ErrorEvent;
  using SaveTransToLogEvent = std::function<void(TnvDatabase& sender, const std::string& text)>;

  explicit TnvDatabase(std::string name = {});
  ~TnvDatabase() override;

  // --- connecting
  // Makes the inner connection when missing and copies the settings into it.
  // Nothing while connected or for the Oracle kinds.
  void PrepareConnection();
  // PrepareConnection, then (ctSDAC) open and read ServerMajorVersion, SPID
  // and anUserID, under the wait cursor; then serve the registered data
  // sources when AutoSetupDataSources is set.
  void Connect();
  void Disconnect();
  bool Connected() const;
  // Ignored while loading; connects or disconnects as needed.
  void SetConnected(bool connected);

  // Disconnects first when connected; ctSDAC makes the type nvdbtMSSQL, the
  // Oracle kinds nvdbtOracle.
  TnvconnType ConnectionType() const { return connection_type_; }
  void SetConnectionType(TnvconnType type);
  // Disconnects first when connected; nvdbtOracle makes the connection type
  // ctODACNET unless it is an Oracle kind already, nvdbtMSSQL makes it
  // ctSDAC, nvdbtSQL leaves it.
  TnvdbType DatabaseType() const { return database_type_; }
  void SetDatabaseType(TnvdbType type);

  // --- transactions
  // Starts a transaction when connected. A failure is not raised: the text
  // "Overlapped StartTransaction, TransactionCount = n" (n from
  // TransactionCount, -1 once disconnected) goes to DefaultDatabase's
  // OnSaveTransToLog on a thread of its own, and TransactionStarted stays.
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const;
  // @@TRANCOUNT; -1 when not connected.
  int TransactionCount();

  // --- queries
  // The first column of the first row as an integer, else `default_value`.
  // Open errors propagate.
  int ExecScalar(const std::string& sql, int default_value);
  // Runs `sql` through a temporary TnvScript; nothing when it is blank or the
  // database is not connected.
  void ExecSQL(const std::string& sql);
  // A script bound to this database, owned by `owner` (this database when null).
  TnvScript& CreateScript(platform::Component* owner = nullptr);
  // A dataset bound to this database, owned by `owner` (this database when
  // null), fetching everything in blocks of DatasetSettings.FetchCount; null
  // for the Oracle kinds.
  TnvDataset* CreateDataset(platform::Component* owner = nullptr);
  // Gives the data source a dataset of this database when it has none
  // (see TnvDataSource).
  void SetupDataSource(TnvDataSource& source);

  // Reads USERNAME, PASSWORD, DATABASE, SERVER, DATABASE_TYPE (0 nvdbtSQL,
  // 1 nvdbtMSSQL, 2 nvdbtOracle), CONNECTION_TYPE (1 ctSDAC, 2 ctODAC,
  // 3 ctODACNET) and WINDOWS_AUTH of `section`; the types through the coupled
  // setters, a missing type key counting as 1.
  void LoadFromIni(const std::string& file_name, const std::string& section);

  // --- settings copied into the inner connection
  std::string Username, Password, Server, DatabaseName;
  // The dac driver that reaches the server: "odbc" or "embedded".
  std::string DriverName = "odbc";
  std::string OdbcDriver;
  std::string OdbcOptions;
  bool ConnectionPrompt = false;
  bool UseWindowsAuthentication = false;
  bool MultipleActiveResultSets() const;
  void SetMultipleActiveResultSets(bool value);

  // --- options kept in SpecificOptions as name=value lines
  bool AutoCommit() const { return auto_commit_; }
  void SetAutoCommit(bool value);
  bool UseUnicode() const { return use_unicode_; }
  void SetUseUnicode(bool value);
  const std::string& CharSet() const { return charset_; }
  void SetCharSet(std::string value);
  const std::string& Schema() const { return schema_; }
  void SetSchema(std::string value) { schema_ = std::move(value); }
  // Changes are parsed back: AutoCommit, Charset, Schema, UseUnicode.
  platform::StringList SpecificOptions;

  // --- stored for applications; nothing here reads them
  bool Debug = false;
  int Port = 0;
  std::string ProviderName;

  bool AutoSetupDataSources = true;
  bool ClearPasswordOnConnect = false;
  bool AllowFetchAllOff = false;
  // 1 forces FetchAll off when a dataset opens, 2 on, 0 leaves it.
  std::uint8_t FetchMode = 0;
  std::uint8_t KeyFunctionState = 0;
  TnvDatabaseTemplate DatasetSettings;

  // --- read at connect
  int ServerMajorVersion = 0;
  int SPID = 0;
  int anUserID() const { return an_user_id_; }
  std::uint32_t LCID() const { return lcid_; }
  bool TransactionStarted = false;

  // The inner connection; null until the first PrepareConnection.
  dac::MSConnection* IntConnectionMS() const { return inner_.get(); }

  NotifyEvent AfterConnect, AfterDisconnect, BeforeConnect, BeforeDisconnect;
  ErrorEvent OnError;
  SaveTransToLogEvent OnSaveTransToLog;
  TraceEvent OnTrace;
  TraceErrorEvent OnTraceError;

 private:
  void ParseSpecificOptions();
  void ReadSessionValues();

  TnvdbType database_type_ = TnvdbType::nvdbtMSSQL;
  TnvconnType connection_type_ = TnvconnType::ctSDAC;
  bool auto_commit_ = true;
  bool use_unicode_ = false;
  bool mars_ = false;
  std::string charset_;
  std::string schema_;
  int an_user_id_ = 0;
  std::uint32_t lcid_ = 0;
  std::unique_ptr<dac::MSConnection> inner_;
};

}  // namespace nvdatabase
