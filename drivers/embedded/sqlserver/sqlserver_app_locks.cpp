/*
 * Turns sp_getapplock-style named locks into flock calls on per-key files, so the operating system
 * arbitrates between sessions and processes. A key joins database, principal and resource, hashes
 * to a file name, and Acquire opens that file and locks it with a non-blocking attempt, then
 * either blocks or polls until a deadline. held_ keeps the open descriptor with a hold count, so a
 * repeated Acquire only counts, and Release drops the count until the last one closes the file.
 */
#include "drivers/embedded/sqlserver/sqlserver_app_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "drivers/embedded/sqlserver/sqlserver_errors.h"
#include "platform/text.h"

namespace embedded::sqlserver {
namespace {

// How often a lock that is taken is asked for again while a timeout runs.
constexpr auto kRetryEvery = std::chrono::milliseconds(10);

// FNV-1a: a short, stable file name for a key of any length and content.
std::uint64_t Fnv1a(const std::string& text) {
  std::uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Database and principal are case-folded, so "Sales" and "SALES" share a lock, while the resource
// stays exact; newlines separate the parts.
std::string Key(const std::string& database, const std::string& principal, const std::string& resource) {
  return platform::CaseFold(database) + '\n' + platform::CaseFold(principal) + '\n' + resource;
}

bool TryLock(int fd, AppLockMode mode) {
  const int operation = mode == AppLockMode::kExclusive ? LOCK_EX : LOCK_SH;
  for (;;) {
    // LOCK_NB returns at once; an interrupted call is tried again, and EWOULDBLOCK means another
    // descriptor holds a conflicting lock.
    if (::flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) throw ServerError(1204, "HY000", std::string("The lock could not be taken: ") + std::strerror(errno));
  }
}

void WaitForLock(int fd, AppLockMode mode) {
  const int operation = mode == AppLockMode::kExclusive ? LOCK_EX : LOCK_SH;
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) throw ServerError(1204, "HY000", std::string("The lock could not be taken: ") + std::strerror(errno));
  }
}

}  // namespace

AppLocks::AppLocks(std::filesystem::path dir) : dir_(std::move(dir)) {}

std::filesystem::path AppLocks::LockFile(const std::string& key) const {
  char name[32];
  // 16 hex digits and ".lock" take 21 characters plus the terminator, within the 32-byte buffer.
  std::snprintf(name, sizeof name, "%016llx.lock", static_cast<unsigned long long>(Fnv1a(key)));
  return dir_ / "applocks" / name;
}

int AppLocks::Acquire(const std::string& database, const std::string& principal, const std::string& resource,
                      AppLockMode mode, int timeout_ms) {
  const std::string key = Key(database, principal, resource);
  if (const auto it = held_.find(key); it != held_.end()) {
    if (it->second.mode != mode) throw NotSupported("sp_getapplock converting a held lock to another mode");
    ++it->second.count;
    return kLockGranted;
  }

  const std::filesystem::path file = LockFile(key);
  std::error_code ec;
  // A failure here is ignored; it surfaces as the open error below.
  std::filesystem::create_directories(file.parent_path(), ec);
  // Close-on-exec: a program this process starts must not inherit the lock.
  platform::FileDescriptor handle(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (handle.Get() < 0) {
    throw ServerError(1204, "HY000", "The lock file " + file.string() + " could not be opened: " + std::strerror(errno));
  }
  int outcome = kLockGranted;
  if (!TryLock(handle.Get(), mode)) {
    outcome = kLockTimedOut;
    if (timeout_ms < 0) {
      WaitForLock(handle.Get(), mode);
      outcome = kLockGrantedAfterWait;
    } else {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
      // With timeout_ms 0 the deadline has already passed, so one failed try returns
      // kLockTimedOut; with 25 it retries about twice at 10 ms steps.
      while (outcome == kLockTimedOut && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kRetryEvery);
        if (TryLock(handle.Get(), mode)) outcome = kLockGrantedAfterWait;
      }
    }
  }
  // On a timeout handle is destroyed here, closing the file, and nothing is recorded.
  if (outcome != kLockTimedOut) held_.emplace(key, Held{std::move(handle), 1, mode});
  return outcome;
}

bool AppLocks::Release(const std::string& database, const std::string& principal, const std::string& resource) {
  const auto it = held_.find(Key(database, principal, resource));
  if (it == held_.end()) return false;
  // Erasing the entry destroys its descriptor, which lets go of the flock.
  if (--it->second.count == 0) held_.erase(it);
  return true;
}

}  // namespace embedded::sqlserver
