// Hiding the passwords that statements carry as literals before a statement
// is written into a log or shown to a person: "create login [N] with password
// = '...'", "alter login ... with password = N'...' old_password = '...'",
// "password = 0x... hashed". Only the literal is replaced, by "*****"; the
// rest of the text, quotes included, stays as it was, so the entry still says
// which statement failed.
// Pure function, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace dac {

std::string MaskPasswordLiterals(std::string_view text);

}  // namespace dac
