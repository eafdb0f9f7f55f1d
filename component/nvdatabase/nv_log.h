// nvlog: the diagnostic log of an application on the ERP database, kept in an
// SQLite file with one table Log and one row per entry. Operation entries
// record the SQL text of the library's opens and executions (only while
// LogSQL is on); exception entries record failures the library swallows and
// whatever the application reports. An entry becomes an INSERT statement at
// once and is queued; a one-second timer writes the queue in one transaction
// per batch (nv_log_queue.h), so a log call costs no file work.
//
// Logging is off while LogFileName is empty: every log call then returns at
// once and no file is touched. The first entry after it is set creates the
// instance and opens the store on that file; a later change of the name does
// not move the store.
//
// Lifecycle: LogUnitStartUp and LogUnitShutDown run once each, at program
// start and end (the library's connection unit calls them). Shut-down waits
// for the SaveTransLog deliveries, then drops what is still queued without a
// last flush.
//
// Texts that callers hand in (operation, SQL text, details, messages) are
// kept as given, except that a password literal of a statement ("with
// password = '...'") is replaced by "*****" before the entry is made.
//
// Threads: the log calls and the members' accessors may be used from any
// thread. The screen's active form and control are read on the main thread
// only; an entry made on another thread leaves them empty.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "component/nvdatabase/nv_log_sender.h"
#include "platform/timer.h"

namespace nvdatabase {

class SqliteDatabase;
class TnvLog;

// The table, exactly as stored in the log file.
inline constexpr std::string_view kCreateLogTable =
    "CREATE TABLE IF NOT EXISTS Log (AnNo INTEGER PRIMARY KEY, Cas DATETEXT DEFAULT CURRENT_TIMESTAMP, AppName "
    "TEXT,FormName TEXT,ControlName TEXT,Sendername TEXT,ObjectName TEXT,Operation TEXT,ExceptObject TEXT,BuildNo "
    "INTEGER,TickCount INTEGER,Error TEXT,SenderProp TEXT);";

// Full path of the log file; empty (the start) means logging off.
std::string LogFileName();
void SetLogFileName(std::string file_name);
// Written to column AppName, and to BuildNo, of every entry.
std::string LogAppName();
void SetLogAppName(std::string app_name);
std::string LogBuildNo();
void SetLogBuildNo(std::string build_no);

// The log's SQLite connection: made by LogUnitStartUp without a file, opened
// by the first entry, freed by LogUnitShutDown; null outside those. Once the
// instance exists only its flush may use it.
SqliteDatabase* LogStore();

// The instance, once an entry has created it; null before. It lives until
// LogUnitShutDown.
TnvLog* LogInstance();

void LogUnitStartUp();
void LogUnitShutDown();

// Makes the timer of the next instance; empty (the start) makes a
// platform::ThreadTimer. Returns the factory it replaces. Tests hand in a
// platform::ManualTimer to drive the flushes themselves.
using LogTimerFactory = std::function<std::unique_ptr<platform::Timer>()>;
LogTimerFactory SetLogTimerFactory(LogTimerFactory factory);

// Opens `store` on `file_name` (creating the file when there is none), turns
// auto_vacuum on and creates the table Log when it is missing. Throws
// SqliteError; the first log call that creates the instance passes it on.
void OpenLogStore(SqliteDatabase& store, const std::string& file_name);

// Queues an operation entry when LogFileName is set and LogSQL is on: the
// sender's owner's name (or "<nil>" for a sender that is no component or has
// no owner), the screen's active control, the sender's class and component
// names, `operation`, and `text` as SenderProp. With the program switch
// WINDBG (-WINDBG or /WINDBG, any case) the entry is echoed to the debugger
// output. Throws only when the first entry cannot open the store.
void LogOperation(LogSender sender, std::string_view operation, std::string_view text);

// Queues an exception entry when LogFileName is set. With `e` given, call it
// inside the handler of the exception being handled: nothing is written when
// no exception is being handled, or when it is a platform::EAbort. The entry
// holds the screen's active form and control, the sender (the application
// when none), the class of the exception being handled and e's message,
// `text` as the operation, and as details what the sender gives
// (LogDetailSource) followed by CR LF "Bug Report --> " `extra` when `extra`
// is not empty. A sender of class TZephHelper logs operation "ExecStep" with
// `text` as its details. Errors while the details are read are swallowed; the
// entry is written with what was read. Echoed like LogOperation.
void LogException(const std::exception* e, LogSender sender, std::string_view text, std::string_view extra = {});

}  // namespace nvdatabase
