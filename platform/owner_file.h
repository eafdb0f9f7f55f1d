// Files a run writes beside its run log for its owner alone: each is replaced
// whole, so that a reader finds the old content or the new one, never a part.
#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// Writes `content` into a new file beside `file_name`, readable and writable
// by its owner only, and renames it over `file_name`. Throws
// std::runtime_error (naming the file and the system's reason) when it cannot;
// `file_name` is then left as it was.
void ReplaceOwnerFile(const std::filesystem::path& file_name, std::string_view content);

}  // namespace platform
