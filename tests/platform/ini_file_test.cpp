#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/text.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(IniFile, ReadsWithoutRegardToCaseAndTrimsValues) {
  TempDir dir;
  WriteFile(dir / "s.ini",
            "; a comment\r\n"
            "[connect]\r\n"
            "  sqlserver =  db01 \\ inst  \r\n"
            "SQLPassword=\r\n"
            "Port=1521\r\n"
            "Port=9999\r\n"
            "[Migrate]\r\n"
            "Hex=0x1F\r\n"
            "Yes=yes\r\n"
            "Two=2\r\n");
  const IniFile ini(dir / "s.ini");
  EXPECT_EQ(ini.ReadString("Connect", "SQLServer", "x"), "db01 \\ inst");
  EXPECT_EQ(ini.ReadString("CONNECT", "sqlpassword", "default"), "");  // present and empty
  EXPECT_EQ(ini.ReadString("Connect", "Missing", "default"), "default");
  EXPECT_EQ(ini.ReadString("Nowhere", "SQLServer", "default"), "default");
  EXPECT_EQ(ini.ReadInteger("Connect", "Port", 0), 1521);  // the first of two wins
  EXPECT_EQ(ini.ReadInteger("Migrate", "Hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("Migrate", "Yes", 7), 7);
  EXPECT_TRUE(ini.ReadBool("Migrate", "Two", false));
  EXPECT_TRUE(ini.ReadBool("Migrate", "Yes", true));
  EXPECT_FALSE(ini.ReadBool("Migrate", "Yes", false));
}

TEST(IniFile, MissingFileReadsAsEmpty) {
  TempDir dir;
  const IniFile ini(dir / "none.ini");
  EXPECT_EQ(ini.ReadString("Connect", "SQLServer", "Localhost"), "Localhost");
  EXPECT_FALSE(std::filesystem::exists(dir / "none.ini"));
}

TEST(IniFile, WritingKeepsOtherLinesCommentsAndOrder) {
  TempDir dir;
  WriteFile(dir / "s.ini",
            "; keep me\r\n"
            "[Connect]\r\n"
            "B=old\r\n"
            "; inner comment\r\n"
            "A=1\r\n"
            "\r\n"
            "[Other]\r\n"
            "X=y\r\n");
  IniFile ini(dir / "s.ini");
  ini.WriteString("connect", "b", "new");
  ini.WriteString("Connect", "C", "added");
  ini.WriteBool("Fresh", "Flag", true);
  ini.WriteInteger("Other", "N", -3);
  EXPECT_EQ(ReadFile(dir / "s.ini"),
            "; keep me\r\n"
            "[Connect]\r\n"
            "b=new\r\n"
            "; inner comment\r\n"
            "A=1\r\n"
            "C=added\r\n"
            "\r\n"
            "[Other]\r\n"
            "X=y\r\n"
            "N=-3\r\n"
            "\r\n"
            "[Fresh]\r\n"
            "Flag=1\r\n");
}

TEST(IniFile, WritingCreatesAPrivateFile) {
  TempDir dir;
  IniFile ini(dir / "new.ini");
  ini.WriteString("Connect", "SQLPassword", "p=w ;d");
  EXPECT_EQ(ReadFile(dir / "new.ini"), "[Connect]\nSQLPassword=p=w ;d\n");
  EXPECT_EQ(ini.ReadString("Connect", "SQLPassword", ""), "p=w ;d");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "new.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(IniFile, WriteIntoMissingFolderRaises) {
  TempDir dir;
  IniFile ini(dir / "no" / "such" / "s.ini");
  EXPECT_THROW(ini.WriteString("A", "K", "2"), std::runtime_error);
}

// A settings file that exists but is no settings file must not read as an
// empty one (which would leave every default in force), nor hang the program.
TEST(IniFile, AFileThatCannotBeUsedIsRefused) {
  TempDir dir;
  const std::string fifo = (dir / "fifo.ini").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.ini");
  WriteFile(dir / "large.ini", "[Connect]\n" + std::string(2 << 20, ';') + "\n");
  WriteFile(dir / "latin1.ini", "[Connect]\nSQLPassword=p\xE4ss\n");
  WriteFile(dir / "nul.ini", std::string("[Connect]\nSQLServer=a\0b\n", 24));
  WriteFile(dir / "utf16-no-bom.ini", std::string("[\0C\0]\0", 6));
  WriteFile(dir / "utf16-odd.ini", std::string("\xFF\xFE[\0C\0]", 7));
  WriteFile(dir / "utf16-lone-surrogate.ini", std::string("\xFF\xFE\x00\xD8\x41\x00", 6));
  const std::pair<std::filesystem::path, const char*> cases[] = {
      {fifo, "it is not a regular file"},
      {"/dev/zero", "it is not a regular file"},
      {dir / "folder.ini", "it is not a regular file"},
      {dir / "large.ini", "it is larger than 1048576 bytes"},
      {dir / "latin1.ini", "it is not UTF-8 text, nor UTF-16 with a byte order mark"},
      {dir / "nul.ini", "it is not UTF-8 text, nor UTF-16 with a byte order mark"},
      {dir / "utf16-no-bom.ini", "it is not UTF-8 text, nor UTF-16 with a byte order mark"},
      {dir / "utf16-odd.ini", "it is not well-formed UTF-16"},
      {dir / "utf16-lone-surrogate.ini", "it is not well-formed UTF-16"},
  };
  for (const auto& [file, why] : cases) {
    IniFile ini(file);
    try {
      ini.ReadString("Connect", "SQLServer", "Localhost");
      ADD_FAILURE() << file << " was read";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "The settings file \"" + file.string() + "\" cannot be used: " + why);
    }
    EXPECT_THROW(ini.WriteString("Connect", "SQLServer", "x"), std::runtime_error) << file;
  }
  EXPECT_EQ(ReadFile(dir / "latin1.ini"), "[Connect]\nSQLPassword=p\xE4ss\n");  // left as it was
}

// Permissions do not stop root: the check runs in a child that is nobody.
TEST(IniFile, AFileThatCannotBeOpenedIsRefused) {
  TempDir dir;
  WriteFile(dir / "locked.ini", "[Connect]\nSQLServer=db01\n");
  std::filesystem::permissions(dir / "locked.ini", std::filesystem::perms::none);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    try {
      IniFile(dir / "locked.ini").ReadString("Connect", "SQLServer", "");
    } catch (const std::runtime_error& e) {
      ::_exit(std::string(e.what()).find("cannot be used: it cannot be read: Permission denied") != std::string::npos
                  ? 0
                  : 3);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read as if readable, 2: cannot become nobody, 3: another message";
}

TEST(IniFile, WritingKeepsTheEncodingTheFileCameIn) {
  struct Case {
    const char* name;
    std::string bytes;    // the file as a Windows tool wrote it
    std::string written;  // the file after one key is added
  };
  auto utf16 = [](const std::string& bom, const std::string& text, bool big_endian) {
    return bom + Utf8ToUtf16(text, big_endian);
  };
  const std::string before = "[Connect]\r\nSQLServer=db01\r\n";
  const std::string after = "[Connect]\r\nSQLServer=db01\r\nSQLDatabase=Čakovec\r\n";
  const Case cases[] = {
      {"UTF-16 LE", utf16("\xFF\xFE", before, false), utf16("\xFF\xFE", after, false)},
      {"UTF-16 BE", utf16("\xFE\xFF", before, true), utf16("\xFE\xFF", after, true)},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + before, "\xEF\xBB\xBF" + after},
      {"UTF-8", before, after},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "s.ini", c.bytes);
    IniFile ini(dir / "s.ini");
    EXPECT_EQ(ini.ReadString("Connect", "SQLServer", "Localhost"), "db01") << c.name;
    ini.WriteString("Connect", "SQLDatabase", "Čakovec");
    EXPECT_EQ(ReadFile(dir / "s.ini"), c.written) << c.name;
    EXPECT_EQ(ini.ReadString("Connect", "SQLDatabase", ""), "Čakovec") << c.name;
  }
}

}  // namespace
}  // namespace platform
