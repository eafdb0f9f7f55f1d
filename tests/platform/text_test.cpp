#include "platform/text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(TryParseInt, AcceptsDecimalAndHexAndRejectsTheRest) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  const Case cases[] = {
      {"0", true, 0},          {"2", true, 2},           {"-1", true, -1},         {"+7", true, 7},
      {"0x10", true, 16},      {"0XfF", true, 255},      {"$1A", true, 26},        {"0xFFFFFFFF", true, -1},
      {"2147483647", true, 2147483647},                  {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0}, {"0x100000000", false, 0}, {"yes", false, 0},      {"", false, 0},
      {"1.5", false, 0},       {"0x", false, 0},         {"12a", false, 0},        {"-", false, 0},
  };
  for (const auto& c : cases) {
    int v = 12345;
    EXPECT_EQ(TryParseInt(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text;
  }
}

TEST(SameText, IgnoresCaseBeyondAscii) {
  EXPECT_TRUE(SameText("tHE_SetItem", "The_SETITEM"));
  EXPECT_TRUE(SameText("ČŠŽ_Ä", "čšž_ä"));
  EXPECT_FALSE(SameText("abc", "abd"));
  EXPECT_FALSE(SameText("abc", "abc "));
  EXPECT_FALSE(SameText("a@", "a`"));  // '@' and '`' differ only in the case bit
}

TEST(CharLength, CountsCodePoints) {
  EXPECT_EQ(CharLength(""), 0u);
  EXPECT_EQ(CharLength("abc"), 3u);
  EXPECT_EQ(CharLength("čšž"), 3u);
  EXPECT_EQ(CharLength("\xFF\xFE"), 2u);
}

TEST(Trim, RemovesBlanksAtBothEnds) {
  EXPECT_EQ(Trim("  a b \t\r\n"), "a b");
  EXPECT_EQ(Trim("   "), "");
}

TEST(ShowControls, WritesEveryControlCharacterAsItsCode) {
  struct Case {
    const char* text;
    bool has_control;
    const char* shown;
  };
  const Case cases[] = {
      {"tHE_SetItem", false, "tHE_SetItem"},
      {"čšž ä", false, "čšž ä"},  // C3/C5 lead bytes are letters, not C1 controls
      {"X\r\ngo\r\n", true, "X\\x0D\\x0Ago\\x0D\\x0A"},
      {"a\tb\x7F", true, "a\\x09b\\x7F"},
      {"next\xC2\x85line", true, "next\\x85line"},  // NEL
      {"\xC2\xA0", false, "\xC2\xA0"},               // no-break space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasControlCharacter(c.text), c.has_control) << c.text;
    EXPECT_EQ(ShowControls(c.text), c.shown) << c.text;
  }
}

}  // namespace
}  // namespace platform
