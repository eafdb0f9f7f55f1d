/*
 * Reads and rewrites INI settings files as lists of lines: Load reads the bytes, decodes them to
 * UTF-8 and splits them into lines, remembering the encoding and line ending; lookups find a
 * section's line range and scan it for a key; a write edits the list and Save encodes it back and
 * replaces the file through a temporary one. Nothing is cached: every read and every write loads
 * the file again.
 */
#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/file_descriptor.h"
#include "platform/text.h"

namespace platform {
namespace {

// The encodings a settings file may come in; it is written back in the one it
// came in. Windows tools write UTF-16 LE with a byte order mark.
enum class Encoding { kUtf8, kUtf8Bom, kUtf16Le, kUtf16Be };

// One loaded file: its lines without their endings, whether any line ended in CR LF, and the
// encoding Save writes back.
struct IniText {
  std::vector<std::string> lines;
  bool crlf = false;
  Encoding encoding = Encoding::kUtf8;
  bool exists = false;
};

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// Settings files are a few kilobytes; anything this large is not one.
constexpr std::size_t kMaxFileSize = 1 << 20;

// Refusals of an existing file go through here, so the message names the file and the reason.
[[noreturn]] void Unusable(const std::filesystem::path& file, const std::string& why) {
  throw std::runtime_error("The settings file \"" + file.string() + "\" cannot be used: " + why);
}

// The bytes of the file; nothing when it does not exist. A FIFO or a device is
// refused before it is read: it would block the run or never end.
std::optional<std::string> ReadBytes(const std::filesystem::path& file) {
  // O_NONBLOCK: opening a FIFO without a writer would wait for one.
  const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  // A missing file, or a path through something that is not a directory, reads as absent rather
  // than failing; any other open error is refused with the system's reason.
  if (fd.Get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    Unusable(file, std::string("it cannot be read: ") + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) Unusable(file, std::string("it cannot be read: ") + std::strerror(errno));
  // The type is checked on the open descriptor, so it is the very file that is then read.
  if (!S_ISREG(st.st_mode)) Unusable(file, "it is not a regular file");
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxFileSize) {
    Unusable(file, "it is larger than " + std::to_string(kMaxFileSize) + " bytes");
  }
  // Read to the end, not to st_size: the file may grow meanwhile.
  std::string bytes;
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      Unusable(file, std::string("it cannot be read: ") + std::strerror(errno));
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
    // Checked again while reading, since the file may have grown past the limit after fstat.
    if (bytes.size() > kMaxFileSize) Unusable(file, "it is larger than " + std::to_string(kMaxFileSize) + " bytes");
  }
  return bytes;
}

// The file's text as UTF-8 and the encoding it came in.
std::string Decode(const std::filesystem::path& file, std::string bytes, Encoding& encoding) {
  std::optional<std::string> text;
  // The UTF-8 mark is tested first; it is dropped from the text and remembered in `encoding`, so
  // Encode puts it back.
  if (bytes.starts_with(kUtf8Bom)) {
    encoding = Encoding::kUtf8Bom;
    text = bytes.substr(kUtf8Bom.size());
  } else if (bytes.starts_with(kUtf16LeBom) || bytes.starts_with(kUtf16BeBom)) {
    const bool big_endian = bytes.starts_with(kUtf16BeBom);
    encoding = big_endian ? Encoding::kUtf16Be : Encoding::kUtf16Le;
    // substr(2) skips the two-byte mark before the rest is converted.
    text = Utf16ToUtf8(std::string_view(bytes).substr(2), big_endian);
    if (!text) Unusable(file, "it is not well-formed UTF-16");
  } else {
    encoding = Encoding::kUtf8;
    text = std::move(bytes);
  }
  // A NUL is no part of a text file: UTF-16 without a byte order mark, or binary.
  if (!IsValidUtf8(*text) || text->find('\0') != std::string::npos) {
    Unusable(file, "it is not UTF-8 text, nor UTF-16 with a byte order mark");
  }
  return std::move(*text);
}

std::string Encode(const std::string& text, Encoding encoding) {
  switch (encoding) {
    case Encoding::kUtf8:
      return text;
    case Encoding::kUtf8Bom:
      return std::string(kUtf8Bom) + text;
    case Encoding::kUtf16Le:
      return std::string(kUtf16LeBom) + Utf8ToUtf16(text, false);
    case Encoding::kUtf16Be:
      return std::string(kUtf16BeBom) + Utf8ToUtf16(text, true);
  }
  return text;
}

IniText Load(const std::filesystem::path& file) {
  IniText text;
  std::optional<std::string> bytes = ReadBytes(file);
  if (!bytes) return text;
  text.exists = true;
  const std::string all = Decode(file, std::move(*bytes), text.encoding);
  // One CR LF anywhere makes the whole file be written back with CR LF endings; otherwise every
  // line ends in LF.
  text.crlf = all.find("\r\n") != std::string::npos;
  std::size_t start = 0;
  // A final newline adds no empty line: "a\nb\n" gives the lines "a" and "b", "a\n\nb" keeps its
  // blank middle line, and an empty file gives none.
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    // Each line loses its own CR, so files that mix LF and CR LF endings read the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text.lines.push_back(std::move(line));
    start = end + 1;
  }
  return text;
}

// Text after the first ']' is ignored: "[ Main ] ; note" gives "Main", "[]" gives an empty name,
// and "[" or "[Main" is no header.
std::optional<std::string> SectionName(const std::string& line) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  const std::size_t close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(std::string_view(t).substr(1, close - 1));
}

bool IsComment(const std::string& line) {
  const std::string t = Trim(line);
  return t.starts_with(';') || t.starts_with('#');
}

// Splits "key = value"; nothing for lines that carry no key.
std::optional<std::pair<std::string, std::string>> KeyLine(const std::string& line) {
  // Comment lines never yield a key even if they hold '='; the split is at the first '=', so "Pwd
  // = a=b" gives key "Pwd" and value "a=b".
  if (IsComment(line)) return std::nullopt;
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  std::string key = Trim(std::string_view(line).substr(0, eq));
  if (key.empty()) return std::nullopt;
  return std::make_pair(std::move(key), Trim(std::string_view(line).substr(eq + 1)));
}

// Line range [begin, end) of the first section with this name, after its header.
std::optional<std::pair<std::size_t, std::size_t>> FindSection(const IniText& text, std::string_view section) {
  // Only the first header of that name counts; keys under a later header of the same name are
  // never seen.
  for (std::size_t i = 0; i < text.lines.size(); ++i) {
    const auto name = SectionName(text.lines[i]);
    if (!name || !SameText(*name, section)) continue;
    // The section runs to the next header or the end of the file, so comments and blank lines
    // before the next header belong to it.
    std::size_t end = i + 1;
    while (end < text.lines.size() && !SectionName(text.lines[end])) ++end;
    return std::make_pair(i + 1, end);
  }
  return std::nullopt;
}

void Save(const std::filesystem::path& file, const IniText& text) {
  std::string plain;
  // Every line, the last included, gets the remembered ending, so a saved file always ends with a
  // line break.
  const char* eol = text.crlf ? "\r\n" : "\n";
  for (const auto& line : text.lines) {
    plain += line;
    plain += eol;
  }
  const std::string all = Encode(plain, text.encoding);

  // Write beside the target and rename over it, so a failed write never leaves
  // a half-written settings file. The file holds passwords: new files are private.
  mode_t mode = S_IRUSR | S_IWUSR;
  struct stat st {};
  // An existing file keeps its permission bits; only a new file gets owner read and write alone.
  if (::stat(file.c_str(), &st) == 0) mode = st.st_mode & 07777;
  // The temporary file sits in the target's own directory, so the rename stays within one file
  // system and replaces the file in one step.
  const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  // mkstemp replaces the six X characters and creates the file exclusively.
  std::string tmpl = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
  FileDescriptor fd(::mkstemp(tmpl.data()));
  // Reads errno when called, which is why the paths below restore errno after their cleanup before
  // calling it.
  auto fail = [&](const char* what) {
    const std::string reason = std::strerror(errno);
    throw std::runtime_error(std::string("Cannot write the settings file \"") + file.string() + "\": " + what + ": " + reason);
  };
  if (!fd.Valid()) fail("create");
  std::size_t done = 0;
  while (done < all.size()) {
    const ssize_t n = ::write(fd.Get(), all.data() + done, all.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Closing keeps errno and the unlink's errno is discarded, so the message gives the write's
      // own error.
      fd.Reset();
      const int saved = errno;
      ::unlink(tmpl.c_str());
      errno = saved;
      fail("write");
    }
    done += static_cast<std::size_t>(n);
  }
  // mkstemp creates the file owner-only, so fchmod applies the wanted mode; fsync puts the bytes
  // on disk before the rename makes them the file; the close goes through Release so its result is
  // checked.
  if (::fchmod(fd.Get(), mode) != 0 || ::fsync(fd.Get()) != 0 || ::close(fd.Release()) != 0) {
    // After a failed fchmod or fsync this closes the still-open descriptor; after a failed close
    // the descriptor is already released and this does nothing.
    fd.Reset();
    const int saved = errno;
    ::unlink(tmpl.c_str());
    errno = saved;
    fail("flush");
  }
  // On success the old file is replaced whole; on failure it stays as it was and the temporary
  // copy is removed.
  if (::rename(tmpl.c_str(), file.c_str()) != 0) {
    const int saved = errno;
    ::unlink(tmpl.c_str());
    errno = saved;
    fail("replace");
  }
}

}  // namespace

IniFile::IniFile(std::filesystem::path file_name) : file_name_(std::move(file_name)) {}

// A missing file has no lines, so every lookup in it gives nothing.
std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
  const IniText text = Load(file_name_);
  const auto range = FindSection(text, section);
  if (!range) return std::nullopt;
  for (std::size_t i = range->first; i < range->second; ++i) {
    const auto kv = KeyLine(text.lines[i]);
    if (kv && SameText(kv->first, key)) return kv->second;
  }
  return std::nullopt;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view default_value) const {
  auto v = Find(section, key);
  return v ? *v : std::string(default_value);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int default_value) const {
  const auto v = Find(section, key);
  int result = default_value;
  // `result` starts at the default, but the default is returned whenever the value is absent or
  // does not parse, whatever the parser left in `result`.
  if (v && TryParseInt(*v, result)) return result;
  return default_value;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool default_value) const {
  // The default goes through as 1 or 0, so a missing or non-integer value gives it back, and any
  // integer other than 0 is true.
  return ReadInteger(section, key, default_value ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  IniText text = Load(file_name_);
  // The line is written as "key=value" without spaces, with the key spelt as the caller gives it,
  // even when it replaces a key spelt in another case.
  std::string line = std::string(key) + "=" + std::string(value);
  if (const auto range = FindSection(text, section)) {
    std::size_t insert_at = range->first;
    for (std::size_t i = range->first; i < range->second; ++i) {
      const auto kv = KeyLine(text.lines[i]);
      // The first line of that key is replaced where it stands; any later duplicates are left as
      // they are.
      if (kv && SameText(kv->first, key)) {
        text.lines[i] = std::move(line);
        Save(file_name_, text);
        return;
      }
      // insert_at follows the last non-blank line, so lines "[S]", "a=1", "", "[T]" with key b and
      // value 2 become "[S]", "a=1", "b=2", "", "[T]".
      if (!Trim(text.lines[i]).empty()) insert_at = i + 1;
    }
    text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(insert_at), std::move(line));
  } else {
    // A new section goes at the end, after a blank line unless the file is empty or already ends
    // with one; a new file holds just this section and key.
    if (!text.lines.empty() && !Trim(text.lines.back()).empty()) text.lines.emplace_back();
    text.lines.push_back("[" + std::string(section) + "]");
    text.lines.push_back(std::move(line));
  }
  Save(file_name_, text);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

}  // namespace platform
