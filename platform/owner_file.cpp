#include "platform/owner_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/file_descriptor.h"
#include "platform/scope_guard.h"

namespace platform {

void ReplaceOwnerFile(const std::filesystem::path& file_name, std::string_view content) {
  const auto fail = [&] {
    throw std::runtime_error("Cannot write file \"" + file_name.string() + "\". " + std::strerror(errno));
  };
  // mkstemp creates the file for its owner only (0600).
  std::string temp = file_name.string() + ".XXXXXX";
  FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.Valid()) fail();
  bool renamed = false;
  ScopeGuard remove_temp([&]() noexcept {
    if (!renamed) ::unlink(temp.c_str());
  });

  for (std::size_t done = 0; done < content.size();) {
    const ssize_t n = ::write(fd.Get(), content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail();
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd.Release()) != 0) fail();
  if (::rename(temp.c_str(), file_name.c_str()) != 0) fail();
  renamed = true;
}

}  // namespace platform
