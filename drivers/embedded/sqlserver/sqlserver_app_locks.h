// The application locks of the embedded SQL Server (sp_getapplock and
// sp_releaseapplock with @LockOwner = 'Session'): named locks that callers
// agree on, scoped to a database and a database principal, as on a server.
//
// A lock is an advisory lock (flock) on a file in the instance folder's
// "applocks" folder, one file per database, principal and resource. So it
// holds between connections of one process as between the processes that
// open one instance (each runs the stand-in in-process), and the system lets
// go of it when its process ends, however it ends. The files stay behind,
// empty; a lock is the flock, not the file.
//
// Threads: an AppLocks object belongs to its session's thread.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "platform/file_descriptor.h"

namespace embedded::sqlserver {

enum class AppLockMode { kShared, kExclusive };

// The return codes of sp_getapplock.
inline constexpr int kLockGranted = 0;
inline constexpr int kLockGrantedAfterWait = 1;
inline constexpr int kLockTimedOut = -1;

class AppLocks {
 public:
  // `dir` is the instance folder.
  explicit AppLocks(std::filesystem::path dir);
  // Lets go of every lock still held.
  ~AppLocks() = default;
  AppLocks(const AppLocks&) = delete;
  AppLocks& operator=(const AppLocks&) = delete;

  // Takes the lock on `resource` (compared exactly, as the server compares
  // it) of `database` and `principal` (both without regard to case). Waits
  // `timeout_ms` at most: 0 not at all, a negative value for as long as it
  // takes. A lock this object holds already is counted again and granted;
  // it must then be asked for in the same mode. Returns kLockGranted,
  // kLockGrantedAfterWait or kLockTimedOut. Throws std::runtime_error when
  // the lock file cannot be made.
  int Acquire(const std::string& database, const std::string& principal, const std::string& resource,
              AppLockMode mode, int timeout_ms);
  // Counts one hold of the lock off; the last lets go of it. False when this
  // object does not hold it.
  bool Release(const std::string& database, const std::string& principal, const std::string& resource);

 private:
  // An open lock file; closing it lets go of its flock.
  struct Held {
    platform::FileDescriptor file;
    int count = 1;
    AppLockMode mode;
  };
  std::filesystem::path LockFile(const std::string& key) const;

  std::filesystem::path dir_;
  std::map<std::string, Held> held_;  // by database, principal and resource
};

}  // namespace embedded::sqlserver
