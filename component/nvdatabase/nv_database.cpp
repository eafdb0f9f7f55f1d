#include "component/nvdatabase/nv_database.h"

#include <algorithm>
#include <exception>

#include "component/nvdatabase/nv_data_source.h"
#include "component/nvdatabase/nv_database_unit.h"
#include "component/nvdatabase/nv_dataset.h"
#include "component/nvdatabase/nv_save_trans_log.h"
#include "component/nvdatabase/nv_script.h"
#include "component/nvdatabase/nv_string.h"
#include "platform/ini_file.h"
#include "platform/locale_settings.h"
#include "platform/scope_guard.h"
#include "platform/text.h"

namespace nvdatabase {

namespace {

constexpr const char* kTrue = "TRUE";
constexpr const char* kFalse = "FALSE";

const char* BoolOption(bool value) { return value ? kTrue : kFalse; }

}  // namespace

TnvDatabase::TnvDatabase(std::string name) : platform::Component(std::move(name)) {
  SpecificOptions.OnChange = [this] { ParseSpecificOptions(); };
  Databases().push_back(this);
  lcid_ = platform::UserLocale().locale_id;
  SetAutoCommit(true);
  SetCharSet(charset_);
  SetUseUnicode(false);
  SpecificOptions.SetValue("Schema", schema_);
  SpecificOptions.SetValue("Direct", BoolOption(!NoDirectMode));
}

TnvDatabase::~TnvDatabase() {
  // First, so that no transaction-log delivery is handed a database that is
  // going away; this waits for one that is using it now.
  ForgetDefaultDatabase(this);
  try {
    if (InTransaction()) Commit();
    Disconnect();
  } catch (...) {
    // A database that goes away must not throw; the server ends what is left.
  }
  // The components it owns (datasets and scripts of ExecScalar, CreateScript,
  // CreateDataset) are bound to the inner connection: they go before it.
  DestroyComponents();
  if (UnitStarted()) std::erase(Databases(), this);
  SpecificOptions.OnChange = nullptr;
}

// --- connecting

void TnvDatabase::PrepareConnection() {
  if (Connected() || connection_type_ != TnvconnType::ctSDAC) return;
  if (!inner_) inner_ = std::make_unique<dac::MSConnection>();
  dac::MSConnection& c = *inner_;
  c.DriverName = DriverName;
  c.OdbcDriver = OdbcDriver;
  c.OdbcOptions = OdbcOptions;
  c.Username = Username;
  c.Password = Password;
  c.Server = Server;
  c.Database = DatabaseName;
  c.LoginPrompt = ConnectionPrompt;
  c.IsolationLevel = dac::IsolationLevel::ilReadUnCommitted;
  c.Options.MultipleActiveResultSets = mars_;
  c.Options.AutoTranslate = false;
  if (AfterConnect) c.AfterConnect = AfterConnect;
  if (BeforeConnect) c.BeforeConnect = BeforeConnect;
  if (AfterDisconnect) c.AfterDisconnect = AfterDisconnect;
  if (BeforeDisconnect) c.BeforeDisconnect = BeforeDisconnect;
  if (OnError) c.OnError = OnError;
  c.Authentication = UseWindowsAuthentication ? dac::MSAuthentication::auWindows : dac::MSAuthentication::auServer;
}

void TnvDatabase::Connect() {
  PrepareConnection();
  {
    BusyScope busy;
    if (connection_type_ == TnvconnType::ctSDAC) {
      database_type_ = TnvdbType::nvdbtMSSQL;
      inner_->Open();
      ReadSessionValues();
    }
    if (ClearPasswordOnConnect) Password.clear();
    if (AutoSetupDataSources) {
      for (TnvDataSource* source : std::vector<TnvDataSource*>(DataSources())) {
        if (source->Database == nullptr || source->Database == this) SetupDataSource(*source);
      }
    }
  }
}

void TnvDatabase::ReadSessionValues() {
  const std::string major = TcString::GetToken(inner_->ServerVersion(), 1, '.', std::nullopt);
  int version = 0;
  if (platform::TryParseInt(major, version)) ServerMajorVersion = version;
  SPID = ExecScalar("select @@SPID", 0);
  if (platform::CaseFold(DatabaseName) == "master") {
    an_user_id_ = 0;
    return;
  }
  try {
    an_user_id_ = ExecScalar(
        "if object_id('dbo.fVX_UserGetCurrentUserID') is not null   SELECT dbo.fVX_UserGetCurrentUserID() else   "
        "SELECT 0",
        -1);
  } catch (...) {
    // A database without the ERP's objects has no ERP user.
    an_user_id_ = 0;
  }
}

void TnvDatabase::Disconnect() {
  if (connection_type_ == TnvconnType::ctSDAC && inner_) inner_->Close();
}

bool TnvDatabase::Connected() const {
  return connection_type_ == TnvconnType::ctSDAC && inner_ && inner_->Connected();
}

void TnvDatabase::SetConnected(bool connected) {
  // A stored "connected" does not connect while loading, nor after it.
  if (Loading()) return;
  if (connected && !Connected()) {
    Connect();
  } else if (!connected && Connected()) {
    Disconnect();
  }
}

void TnvDatabase::SetConnectionType(TnvconnType type) {
  if (Connected()) Disconnect();
  connection_type_ = type;
  database_type_ = type == TnvconnType::ctSDAC ? TnvdbType::nvdbtMSSQL : TnvdbType::nvdbtOracle;
}

void TnvDatabase::SetDatabaseType(TnvdbType type) {
  if (Connected()) Disconnect();
  database_type_ = type;
  if (type == TnvdbType::nvdbtOracle) {
    if (connection_type_ == TnvconnType::ctSDAC) connection_type_ = TnvconnType::ctODACNET;
  } else if (type == TnvdbType::nvdbtMSSQL) {
    connection_type_ = TnvconnType::ctSDAC;
  }
}

bool TnvDatabase::MultipleActiveResultSets() const {
  return inner_ ? inner_->Options.MultipleActiveResultSets : mars_;
}

void TnvDatabase::SetMultipleActiveResultSets(bool value) {
  mars_ = value;
  if (inner_) inner_->Options.MultipleActiveResultSets = value;
}

// --- options

void TnvDatabase::SetAutoCommit(bool value) {
  auto_commit_ = value;
  SpecificOptions.SetValue("AutoCommit", BoolOption(value));
}

void TnvDatabase::SetUseUnicode(bool value) {
  use_unicode_ = value;
  SpecificOptions.SetValue("UseUnicode", BoolOption(value));
}

void TnvDatabase::SetCharSet(std::string value) {
  charset_ = std::move(value);
  SpecificOptions.SetValue("Charset", charset_);
}

void TnvDatabase::ParseSpecificOptions() {
  for (std::size_t i = 0; i < SpecificOptions.Count(); ++i) {
    const std::string name = SpecificOptions.Names(i);
    const std::string value = SpecificOptions.ValueFromIndex(i);
    if (platform::SameText(name, "AutoCommit")) {
      auto_commit_ = platform::SameText(value, "True");
    } else if (platform::SameText(name, "Charset")) {
      charset_ = value;
    } else if (platform::SameText(name, "Schema")) {
      schema_ = value;
    } else if (platform::SameText(name, "UseUnicode")) {
      use_unicode_ = platform::SameText(value, "True");
    }
  }
}

// --- transactions

void TnvDatabase::StartTransaction() {
  try {
    if (!Connected()) return;
    inner_->StartTransaction();
    TransactionStarted = true;
  } catch (const std::exception&) {
    // A transaction that cannot start (one is open already, or the
    // connection broke) is reported, and the caller carries on without one.
    SaveTransLog("Overlapped StartTransaction, TransactionCount = " + std::to_string(TransactionCount()));
  }
}

void TnvDatabase::Commit() {
  if (!Connected()) return;
  BusyScope busy;
  TransactionStarted = false;
  inner_->Commit();
}

void TnvDatabase::Rollback() {
  if (!Connected()) return;
  TransactionStarted = false;
  BusyScope busy;
  inner_->Rollback();
}

bool TnvDatabase::InTransaction() const { return Connected() && inner_->InTransaction(); }

int TnvDatabase::TransactionCount() {
  if (!Connected()) return -1;
  return ExecScalar("select @@TRANCOUNT", 0);
}

// --- queries

int TnvDatabase::ExecScalar(const std::string& sql, int default_value) {
  TnvDataset& dataset = Create<TnvDataset>();
  const platform::ScopeGuard free([&dataset]() noexcept { dataset.Free(); });
  dataset.SetDatabase(this);
  // The library's own queries report a failed open to their caller.
  dataset.RaiseOpenErrors = true;
  dataset.SQL = sql;
  dataset.Open();
  if (dataset.RecordCount() > 0 && dataset.FieldCount() > 0) {
    return static_cast<int>(dataset.Fields(0).AsInteger());
  }
  return default_value;
}

void TnvDatabase::ExecSQL(const std::string& sql) {
  if (platform::Trim(sql).empty() || !Connected()) return;
  TnvScript& script = CreateScript(nullptr);
  const platform::ScopeGuard free([&script]() noexcept { script.Free(); });
  BusyScope busy;
  *script.SQL() = sql;
  script.Execute();
}

TnvScript& TnvDatabase::CreateScript(platform::Component* owner) {
  ScriptCreationMark& mark = ScriptCreation();
  mark = {true, connection_type_};
  const platform::ScopeGuard clear([&mark]() noexcept { mark = {}; });
  platform::Component& holder = owner != nullptr ? *owner : *this;
  TnvScript& script = holder.Create<TnvScript>();
  script.SetDatabase(this);
  return script;
}

TnvDataset* TnvDatabase::CreateDataset(platform::Component* owner) {
  if (connection_type_ != TnvconnType::ctSDAC) return nullptr;
  platform::Component& holder = owner != nullptr ? *owner : *this;
  TnvDataset& dataset = holder.Create<TnvDataset>();
  dataset.SetDatabase(this);
  dataset.SetConnection(inner_.get());
  dataset.Options.QueryRecCount = false;
  dataset.SetFetchAll(true);
  dataset.SetFetchRows(std::max(1, DatasetSettings.FetchCount));
  return &dataset;
}

void TnvDatabase::SetupDataSource(TnvDataSource& source) {
  if (source.Database == nullptr) return;
  TnvDataset* made = nullptr;
  if (source.DataSet == nullptr) {
    made = source.Database->CreateDataset(&source);
    source.DataSet = made;
  }
  if (made == nullptr || (source.DataSet != nullptr && source.DataSet->Active())) return;
  // Handlers of the source fill the events the dataset leaves empty.
  const auto take = [](auto& own, const auto& from) {
    if (!own && from) own = from;
  };
  take(made->OnCalcFields, source.OnCalcFields);
  take(made->BeforeOpen, source.BeforeOpen);
  take(made->AfterOpen, source.AfterOpen);
  take(made->BeforeScroll, source.BeforeScroll);
  take(made->AfterScroll, source.AfterScroll);
  take(made->BeforeDelete, source.BeforeDelete);
  take(made->AfterDelete, source.AfterDelete);
  take(made->BeforeInsert, source.BeforeInsert);
  take(made->AfterInsert, source.AfterInsert);
  take(made->BeforeEdit, source.BeforeEdit);
  take(made->AfterEdit, source.AfterEdit);
  take(made->BeforePost, source.BeforePost);
  take(made->AfterPost, source.AfterPost);
  take(made->OnNewRecord, source.OnNewRecord);
  take(made->OnUpdateRecord, source.OnUpdateRecord);
  if (made->SQL.Empty()) made->SQL = source.SQL;
}

void TnvDatabase::LoadFromIni(const std::string& file_name, const std::string& section) {
  const platform::IniFile ini(file_name);
  Username = ini.ReadString(section, "USERNAME", "");
  Password = ini.ReadString(section, "PASSWORD", "");
  DatabaseName = ini.ReadString(section, "DATABASE", "");
  Server = ini.ReadString(section, "SERVER", "");
  switch (ini.ReadInteger(section, "DATABASE_TYPE", 1)) {
    case 0:
      SetDatabaseType(TnvdbType::nvdbtSQL);
      break;
    case 1:
      SetDatabaseType(TnvdbType::nvdbtMSSQL);
      break;
    case 2:
      SetDatabaseType(TnvdbType::nvdbtOracle);
      break;
    default:
      break;
  }
  switch (ini.ReadInteger(section, "CONNECTION_TYPE", 1)) {
    case 1:
      SetConnectionType(TnvconnType::ctSDAC);
      break;
    case 2:
      SetConnectionType(TnvconnType::ctODAC);
      break;
    case 3:
      SetConnectionType(TnvconnType::ctODACNET);
      break;
    default:
      break;
  }
  UseWindowsAuthentication = ini.ReadBool(section, "WINDOWS_AUTH", false);
}

}  // namespace nvdatabase
