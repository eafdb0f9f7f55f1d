// Text helpers shared by every layer. Texts are UTF-8 std::strings; names are
// compared without regard to case by Unicode simple case folding.
// All functions are pure and safe to call from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Removes blanks, tabs and line breaks from both ends.
std::string Trim(std::string_view s);

// The lines of `text`, split at CR LF, CR or LF; a break at the very end makes
// no empty last line.
std::vector<std::string> SplitLines(std::string_view text);

// Removes blanks and every control character from both ends.
std::string TrimControls(std::string_view s);

// True when the text holds a control character: C0 (line breaks and tabs
// included), DEL, or C1 (U+0080 to U+009F, among them NEL, a line break to some
// tools).
bool HasControlCharacter(std::string_view s);

// The text with every control character of HasControlCharacter written as
// "\xNN" (its code point in hexadecimal), so that a name can be shown on one
// line of a log.
std::string ShowControls(std::string_view s);

// True when the text is well-formed UTF-8: no overlong forms, no surrogates,
// nothing past U+10FFFF.
bool IsValidUtf8(std::string_view s);

// Two-byte UTF-16 code units in the given byte order as UTF-8; nothing when
// they are not well-formed UTF-16 (an odd number of bytes, an unpaired
// surrogate).
std::optional<std::string> Utf16ToUtf8(std::string_view bytes, bool big_endian);

// UTF-8 as two-byte UTF-16 code units in the given byte order; bytes that are
// not valid UTF-8 become U+FFFD.
std::string Utf8ToUtf16(std::string_view text, bool big_endian);

// Unicode simple case folding of a UTF-8 text; bytes that are not valid UTF-8
// are kept as they are.
std::string CaseFold(std::string_view s);

// True when both texts are equal without regard to case.
bool SameText(std::string_view a, std::string_view b);

// Upper case of the ASCII letters only, as command-line switches are compared.
std::string UpperAscii(std::string_view s);

// Text made safe inside HTML elements and quoted attributes.
std::string EscapeHtml(std::string_view text);

// Number of code points in a UTF-8 text (invalid bytes count one each).
std::size_t CharLength(std::string_view s);

// Parses a decimal integer or a hexadecimal one after "0x"/"0X" (and "$", as
// settings files written by older tools carry), with an optional sign. Returns
// false, leaving `out` alone, for anything else or a value outside int32.
bool TryParseInt(std::string_view s, int& out);

}  // namespace platform
