#include "component/nvdatabase/nv_log.h"

#include <cxxabi.h>

#include <filesystem>
#include <mutex>
#include <system_error>
#include <typeinfo>
#include <utility>

#include "component/nvdatabase/nv_database_state.h"
#include "component/nvdatabase/nv_log_entry.h"
#include "component/nvdatabase/nv_log_queue.h"
#include "component/nvdatabase/nv_save_trans_log.h"
#include "component/nvdatabase/nv_shell.h"
#include "component/nvdatabase/nv_sqlite_database.h"
#include "dac/password_literals.h"
#include "platform/abort.h"
#include "platform/debug_output.h"
#include "platform/main_thread.h"
#include "platform/program_arguments.h"
#include "platform/screen.h"
#include "platform/text.h"
#include "platform/thread_timer.h"
#include "platform/ticks.h"

namespace nvdatabase {
namespace {

constexpr std::string_view kEchoSwitch = "WINDBG";

struct LogUnit {
  std::mutex mu;
  // Guarded by mu:
  std::string file_name;
  std::string app_name;
  std::string build_no;
  LogTimerFactory timer_factory;
  // The store outlives the instance, whose flush writes through it.
  std::unique_ptr<SqliteDatabase> store;
  std::unique_ptr<TnvLog> instance;
};

LogUnit& Unit() {
  static LogUnit unit;
  return unit;
}

std::string Read(const std::string LogUnit::*member) {
  LogUnit& unit = Unit();
  std::lock_guard lock(unit.mu);
  return unit.*member;
}

void Write(std::string LogUnit::*member, std::string value) {
  LogUnit& unit = Unit();
  std::lock_guard lock(unit.mu);
  unit.*member = std::move(value);
}

// What every entry takes from the unit; `file_name` empty means logging off.
struct UnitValues {
  std::string file_name;
  std::string app_name;
  std::string build_no;
};

UnitValues ReadUnitValues() {
  LogUnit& unit = Unit();
  std::lock_guard lock(unit.mu);
  return {unit.file_name, unit.app_name, unit.build_no};
}

// Called with the unit's lock held.
std::unique_ptr<TnvLog> CreateInstance(LogUnit& unit) {
  if (!unit.store) throw std::logic_error("The diagnostic log is used outside its unit's start-up and shut-down");
  const std::string folder = std::filesystem::path(unit.file_name).parent_path().string();
  // An unwritable folder leaves the store closed: entries queue, flushes fail.
  if (TcShell::IsDirWritable(folder)) OpenLogStore(*unit.store, unit.file_name);
  std::unique_ptr<platform::Timer> timer =
      unit.timer_factory ? unit.timer_factory() : std::make_unique<platform::ThreadTimer>();
  return std::make_unique<TnvLog>(*unit.store, std::move(timer));
}

// Queues on the instance, creating it first when there is none yet and
// logging is still on.
void QueueStatement(std::string statement) {
  LogUnit& unit = Unit();
  std::lock_guard lock(unit.mu);
  if (unit.file_name.empty()) return;
  if (!unit.instance) unit.instance = CreateInstance(unit);
  unit.instance->Queue(std::move(statement));
}

// The screen belongs to the main thread; entries made elsewhere leave the
// names empty.
std::string ActiveFormName() { return platform::IsMainThread() ? platform::Screen::Instance().ActiveFormName() : ""; }
std::string ActiveControlName() {
  return platform::IsMainThread() ? platform::Screen::Instance().ActiveControlName() : "";
}

// The texts of an entry come from callers (SQL texts, messages) and may hold a
// statement with a password literal; the log never keeps one.
void HidePasswords(LogEntry& entry) {
  entry.operation = dac::MaskPasswordLiterals(entry.operation);
  entry.error = dac::MaskPasswordLiterals(entry.error);
  entry.sender_prop = dac::MaskPasswordLiterals(entry.sender_prop);
}

void EchoWhenAsked(const std::string& line) {
  if (platform::HasProgramSwitch(kEchoSwitch)) platform::DebugOutput(line);
}

LogEntry NewEntry(const UnitValues& values) {
  LogEntry entry;
  entry.app_name = values.app_name;
  entry.build_no = values.build_no;
  entry.tick_count = platform::TickCount();
  return entry;
}

}  // namespace

std::string LogFileName() { return Read(&LogUnit::file_name); }
void SetLogFileName(std::string file_name) { Write(&LogUnit::file_name, std::move(file_name)); }
std::string LogAppName() { return Read(&LogUnit::app_name); }
void SetLogAppName(std::string app_name) { Write(&LogUnit::app_name, std::move(app_name)); }
std::string LogBuildNo() { return Read(&LogUnit::build_no); }
void SetLogBuildNo(std::string build_no) { Write(&LogUnit::build_no, std::move(build_no)); }

SqliteDatabase* LogStore() {
  LogUnit& unit = Unit();
  std::lock_guard lock(unit.mu);
  return unit.store.get();
}

TnvLog* LogInstance() {
  LogUnit& unit = Unit();
  std::lock_guard lock(unit.mu);
  return unit.instance.get();
}

LogTimerFactory SetLogTimerFactory(LogTimerFactory factory) {
  LogUnit& unit = Unit();
  std::lock_guard lock(unit.mu);
  return std::exchange(unit.timer_factory, std::move(factory));
}

void LogUnitStartUp() {
  auto store = std::make_unique<SqliteDatabase>();
  LogUnit& unit = Unit();
  std::lock_guard lock(unit.mu);
  unit.file_name.clear();
  unit.instance.reset();
  unit.store = std::move(store);
}

void LogUnitShutDown() {
  // A delivery thread may still be writing its failure entry.
  JoinSaveTransLogThreads();
  std::unique_ptr<SqliteDatabase> store;
  std::unique_ptr<TnvLog> instance;
  {
    LogUnit& unit = Unit();
    std::lock_guard lock(unit.mu);
    instance = std::move(unit.instance);
    store = std::move(unit.store);
    unit.file_name.clear();
    unit.app_name.clear();
    unit.build_no.clear();
  }
  // Outside the unit's lock, and before the store: stopping the timer waits
  // for a flush that is writing through the store.
  instance.reset();
}

void OpenLogStore(SqliteDatabase& store, const std::string& file_name) {
  std::error_code ec;
  if (!std::filesystem::exists(file_name, ec)) SqliteDatabase::CreateFile(file_name);
  store.SetDatabaseName(file_name);
  store.Open();
  store.Execute("PRAGMA auto_vacuum=1;");
  store.Execute(std::string(kCreateLogTable));
}

void LogOperation(LogSender sender, std::string_view operation, std::string_view text) {
  if (!LogSQL) return;
  const UnitValues values = ReadUnitValues();
  if (values.file_name.empty()) return;

  LogEntry entry = NewEntry(values);
  const platform::Component* component = sender.AsComponent();
  entry.form_name = component != nullptr && component->Owner() != nullptr ? component->Owner()->Name() : "<nil>";
  entry.control_name = ActiveControlName();
  if (sender.Given()) {
    try {
      entry.sender_name = sender.ClassName();
    } catch (const std::exception&) {
      entry.sender_name = "<Unknown class>";
    }
  }
  if (component != nullptr) entry.object_name = component->Name();
  entry.operation = operation;
  entry.sender_prop = text;
  HidePasswords(entry);

  EchoWhenAsked(OperationEcho(entry));
  QueueStatement(OperationInsert(entry));
}

void LogException(const std::exception* e, LogSender sender, std::string_view text, std::string_view extra) {
  const UnitValues values = ReadUnitValues();
  if (values.file_name.empty()) return;
  const std::type_info* handled = abi::__cxa_current_exception_type();
  if (e != nullptr && (handled == nullptr || *handled == typeid(platform::EAbort))) return;

  if (!sender.Given()) sender = LogSender(Application());
  LogEntry entry = NewEntry(values);
  entry.form_name = ActiveFormName();
  entry.control_name = ActiveControlName();
  try {
    entry.sender_name = sender.ClassName();
    const platform::Component* component = sender.AsComponent();
    if (component != nullptr) entry.object_name = component->Name();
  } catch (const std::exception&) {
    entry.sender_name = "<Unknown class>";
  }
  if (e != nullptr) {
    try {
      entry.except_object = ClassNameOf(*handled);
    } catch (const std::exception&) {
      try {
        entry.except_object = ClassNameOf(typeid(*e));
      } catch (const std::exception&) {
        // Neither name can be read; the column stays empty.
      }
    }
    entry.error = e->what();
  }

  entry.operation = text;
  std::string details;
  // Whatever the sender gives, the entry is written.
  try {
    if (platform::SameText(entry.sender_name, "TZephHelper")) {
      details = text;
      entry.operation = "ExecStep";
    } else if (const LogDetailSource* source = sender.Details()) {
      details += source->LogDetails();
    }
    if (!extra.empty()) details += "\r\nBug Report --> " + std::string(extra);
  } catch (...) {
    // Keeps what was collected.
  }
  entry.sender_prop = std::move(details);
  HidePasswords(entry);

  EchoWhenAsked(ExceptionEcho(entry));
  QueueStatement(ExceptionInsert(entry));
}

}  // namespace nvdatabase
