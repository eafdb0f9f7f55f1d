#include "platform/string_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace platform {
namespace {

StringList Options() {
  StringList list;
  list.SetText("AutoCommit=TRUE\r\nUseUnicode=FALSE\r\nDirect=TRUE\r\n");
  return list;
}

struct Case {
  const char* what;
  std::function<void(StringList&)> edit;
  const char* text;  // the lines afterwards
  int changes;       // OnChange calls
};

TEST(StringList, EditsAndTheirChangeNotices) {
  const Case cases[] = {
      {"replace a value, name in other case", [](StringList& l) { l.SetValue("usEUNICODE", "TRUE"); },
       "AutoCommit=TRUE\r\nusEUNICODE=TRUE\r\nDirect=TRUE\r\n", 1},
      {"same value again changes nothing", [](StringList& l) { l.SetValue("AutoCommit", "TRUE"); },
       "AutoCommit=TRUE\r\nUseUnicode=FALSE\r\nDirect=TRUE\r\n", 0},
      {"a new name is appended", [](StringList& l) { l.SetValue("Timeout", "15"); },
       "AutoCommit=TRUE\r\nUseUnicode=FALSE\r\nDirect=TRUE\r\nTimeout=15\r\n", 1},
      {"an empty value deletes the line", [](StringList& l) { l.SetValue("direct", ""); },
       "AutoCommit=TRUE\r\nUseUnicode=FALSE\r\n", 1},
      {"an empty value for a missing name does nothing", [](StringList& l) { l.SetValue("nope", ""); },
       "AutoCommit=TRUE\r\nUseUnicode=FALSE\r\nDirect=TRUE\r\n", 0},
      {"add", [](StringList& l) { l.Add("free text"); },
       "AutoCommit=TRUE\r\nUseUnicode=FALSE\r\nDirect=TRUE\r\nfree text\r\n", 1},
      {"delete", [](StringList& l) { l.Delete(0); }, "UseUnicode=FALSE\r\nDirect=TRUE\r\n", 1},
      {"clear", [](StringList& l) { l.Clear(); }, "", 1},
      {"set text with mixed line breaks is one change",
       [](StringList& l) { l.SetText("a=1\nb=2\rc=3\r\n\r\nd"); }, "a=1\r\nb=2\r\nc=3\r\n\r\nd\r\n", 1},
      {"set the same text changes nothing",
       [](StringList& l) { l.SetText("AutoCommit=TRUE\nUseUnicode=FALSE\nDirect=TRUE"); },
       "AutoCommit=TRUE\r\nUseUnicode=FALSE\r\nDirect=TRUE\r\n", 0},
      {"assign", [](StringList& l) { StringList other; other.Add("x=y"); l.Assign(other); }, "x=y\r\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StringList list = Options();
    int changes = 0;
    list.OnChange = [&changes] { ++changes; };
    c.edit(list);
    EXPECT_EQ(list.Text(), c.text);
    EXPECT_EQ(changes, c.changes);
  }
}

TEST(StringList, LookupsByName) {
  StringList list;
  list.SetText("Key=first\nkey=second\nplain line\nEmpty=\n=no name\nUrl=a=b");
  EXPECT_EQ(list.IndexOfName("KEY"), 0);
  EXPECT_EQ(list.Values("key"), "first");
  EXPECT_EQ(list.IndexOfName("plain line"), 2);
  EXPECT_EQ(list.Values("plain line"), "");
  EXPECT_EQ(list.IndexOfName("empty"), 3);
  EXPECT_EQ(list.IndexOfName(""), 4);
  EXPECT_EQ(list.Values("url"), "a=b");
  EXPECT_EQ(list.Names(5), "Url");
  EXPECT_EQ(list.ValueFromIndex(5), "a=b");
  EXPECT_EQ(list.IndexOfName("missing"), -1);
  EXPECT_EQ(list.Values("missing"), "");
  EXPECT_THROW(list.Delete(6), std::out_of_range);
  EXPECT_THROW(list.Strings(6), std::out_of_range);
}

TEST(StringList, ChangeHandlerSeesTheNewState) {
  StringList list;
  std::string seen;
  list.OnChange = [&] { seen = list.Values("Direct"); };
  list.SetValue("Direct", "FALSE");
  EXPECT_EQ(seen, "FALSE");
}

}  // namespace
}  // namespace platform
