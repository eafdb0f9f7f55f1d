/*
 * Opens one log file per run under an exclusive lock and appends entries to it. Each call holds
 * the mutex for its whole work. Open takes the first candidate name no other open file holds
 * locked, and empties the file only once it holds that lock. Write drops a repeat of the last
 * entry, writes the lines, then flushes. PlainEntries counts banner-less entries since the last
 * Open.
 */
#include "app/model/run_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/file_descriptor.h"

namespace app {
namespace {

constexpr std::string_view kBannerLine = "=====================";
constexpr std::string_view kCaptionRule = "---------------------";

}  // namespace

std::filesystem::path RunLog::Open(const std::filesystem::path& file_name) {
  std::lock_guard lock(mutex_);
  // Closing first releases the old file's lock, so this log can reopen its own name.
  file_.reset();
  auto fail = [](const std::filesystem::path& name) {
    throw std::runtime_error("Cannot create file \"" + name.string() + "\". " + std::strerror(errno));
  };
  constexpr int kMaxNames = 100;
  // Tries the base name, then "_2" up to "_100": "run.log" becomes "run_2.log".
  for (int n = 1; n <= kMaxNames; ++n) {
    std::filesystem::path name = file_name;
    if (n > 1) {
      name.replace_filename(file_name.stem().string() + "_" + std::to_string(n) + file_name.extension().string());
    }
    // No O_TRUNC: a file another run is writing must not be emptied before
    // the lock says whose it is.
    platform::FileDescriptor fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!fd.Valid()) fail(name);
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      // Another holder has the lock, so the next name is tried; any other failure ends Open.
      if (errno == EWOULDBLOCK) continue;
      fail(name);
    }
    struct stat st {};
    // Only a regular file is truncated and has its mode changed; other kinds of file are written
    // as they are.
    if (::fstat(fd.Get(), &st) != 0 || (S_ISREG(st.st_mode) && ::ftruncate(fd.Get(), 0) != 0)) fail(name);
    // A file left by an older run may be readable by others; it is ours now.
    // Best effort: the owner of someone else's file may have reasons.
    if (S_ISREG(st.st_mode)) (void)::fchmod(fd.Get(), S_IRUSR | S_IWUSR);
    std::FILE* f = ::fdopen(fd.Get(), "wb");
    if (!f) fail(name);
    // Released only after fdopen succeeds, so exactly one owner closes the descriptor.
    fd.Release();  // the stream owns it now
    file_.reset(f);
    file_name_ = name;
    plain_entries_ = 0;
    return name;
  }
  // Every name was locked, so errno is set and the message reports a blocked operation.
  errno = EWOULDBLOCK;
  fail(file_name);
  return {};
}

void RunLog::Close() noexcept {
  std::lock_guard lock(mutex_);
  file_.reset();
}

bool RunLog::IsOpen() const {
  std::lock_guard lock(mutex_);
  return file_ != nullptr;
}

int RunLog::PlainEntries() const {
  std::lock_guard lock(mutex_);
  return plain_entries_;
}

std::string RunLog::LastLogEntry() const {
  std::lock_guard lock(mutex_);
  return last_log_entry_;
}

void RunLog::Write(bool banner, std::string_view caption, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (!file_) throw std::logic_error("The run log is written while no run is in progress");

  std::string joined;
  joined.reserve(caption.size() + text.size());
  joined.append(caption).append(text);
  // The test compares the joined text, so caption "ab" with text "c" counts as a repeat of "a"
  // with "bc".
  if (joined == last_log_entry_) return;

  auto line = [&](std::string_view s) {
    if (std::fwrite(s.data(), 1, s.size(), file_.get()) != s.size() ||
        std::fwrite("\r\n", 1, 2, file_.get()) != 2) {
      throw std::runtime_error("Cannot write to the run log \"" + file_name_.string() + "\". " + std::strerror(errno));
    }
  };
  if (banner) line(kBannerLine);
  if (!caption.empty()) line(caption);
  if (banner && !caption.empty()) line(kCaptionRule);
  line(text);
  if (banner) line(kBannerLine);

  // Remembered only after every line is written: a failed line throws first, so a retry writes the
  // entry again.
  last_log_entry_ = std::move(joined);
  if (!banner) ++plain_entries_;
  // A failed flush throws after the entry is already remembered and counted.
  if (std::fflush(file_.get()) != 0) {
    throw std::runtime_error("Cannot write to the run log \"" + file_name_.string() + "\". " + std::strerror(errno));
  }
}

}  // namespace app
