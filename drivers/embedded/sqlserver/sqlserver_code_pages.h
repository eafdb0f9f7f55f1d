// The Windows collations the embedded SQL Server instance knows by name, with
// the identity a TDS client reads from them (locale id, comparison flags,
// sort id) and the single-byte code page of their char, varchar and text
// values; and the conversion of UTF-8 text into and out of those code pages.
//
// Conversion into a code page follows what SQL Server does with a character
// the code page has no byte for: it becomes '?'. SQL Server (through Windows)
// also applies "best fit" mappings for some characters (a letter with an
// accent the code page lacks may lose only the accent); those are not
// reproduced here: every missing character becomes '?'.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace embedded::sqlserver {

// The ERP's collation, the default of a new instance's databases.
inline constexpr const char* kDefaultCollation = "Slovenian_CI_AS";

struct Collation {
  std::string name;  // as the server spells it: "Slovenian_CI_AS"
  std::uint32_t lcid = 0;
  std::uint8_t flags = 0;  // ignore case 0x01, accent 0x02, kana 0x04, width 0x08; binary 0x10, binary2 0x20
  std::uint8_t version = 0;
  std::uint8_t sort_id = 0;  // non-zero for the SQL_ collations
  int code_page = 1252;

  // Looks a collation up by name without regard to case; nothing for a name
  // this stand-in does not know.
  static std::optional<Collation> Find(std::string_view name);
};

// True when `text` (UTF-8) survives a round trip through the code page.
bool FitsCodePage(std::string_view text, int code_page);
// UTF-8 text as bytes of the code page; characters it lacks become '?'.
std::string ToCodePage(std::string_view text, int code_page);
// Bytes of the code page as UTF-8.
std::string FromCodePage(std::string_view bytes, int code_page);
// The text as it reads after a trip through the code page (ToCodePage, then
// FromCodePage): what a varchar column of that code page keeps of it.
std::string ThroughCodePage(std::string_view text, int code_page);

}  // namespace embedded::sqlserver
