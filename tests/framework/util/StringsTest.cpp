// The string utilities: bounded copies, comparisons through the folding table, and copies
// between zero-terminated and length-prefixed strings.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "util/Strings.h"

namespace {

TEST(FrameworkStrings, FoldingTableMatchesTheCharacterSet) {
  // Expected values written from the character set: plain letters fold to capitals, the
  // accented letters 0x80 to 0x9F to their plain capitals, and a few single entries above.
  const char* accented = "AACENOUAAAAAACEEEEIIIINOOOOOUUUU";
  const std::pair<int, int> singles[] = {{0xAF, 'O'},
                                         {0xBE, 0xAE},
                                         {0xBF, 'O'},
                                         {0xC7, '"'},
                                         {0xC8, '"'},
                                         // clang-format off
                                         {0xCA, ' '}, {0xCB, 'A'}, {0xCC, 'A'}, {0xCD, 'O'}, {0xCE, 0xAE},
                                         {0xCF, 0xAE}, {0xD2, '"'}, {0xD3, '"'}, {0xD4, '\''}, {0xD5, '\''},
                                         // clang-format on
                                         {0xD8, 'Y'}};
  for (int c = 0; c < 256; ++c) {
    int expected = c;
    if (c >= 'a' && c <= 'z') expected = c - 'a' + 'A';
    if (c >= 0x80 && c <= 0x9F) expected = static_cast<unsigned char>(accented[c - 0x80]);
    for (auto [byte, folded] : singles)
      if (c == byte) expected = folded;
    EXPECT_EQ(gCharsTable[c], expected) << "byte 0x" << std::hex << c;
  }
}

TEST(FrameworkStrings, ComparisonsFoldCaseAndAccents) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      // clang-format off
      {"apple", "APPLE", 0},
      {"\x8E", "E", 0},           // é and E
      {"a", "b", -1},
      {"b", "a", 1},
      {"ab", "abc", -1},          // a prefix sorts first
      {"abc", "ab", 1},
      {"a", "[", -1},             // a folds to 0x41, below [
      {"Z", "\xAE", -1},          // Æ stays 0xAE, above Z
      {"\xCE", "\xBE", 0},        // Œ and æ both fold to Æ
      {"\xD8", "\xD9", -1},       // ÿ folds to Y, Ÿ stays itself
      {"\xE7", "\x87", 1},        // Á is not folded, á is
      {"\xAF", "o", 0},           // Ø
      {"\xD2quote\xD3", "\"QUOTE\"", 0},
      {"\xCA", " ", 0},           // no-break space
      {"", "", 0},
      {"", "a", -1},
      {"\xFF", "\x01", 1},        // compared as unsigned bytes
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.a << "\" vs \"" << c.b << '"');
    EXPECT_EQ(StrCaseCmp(c.a, c.b), c.order);
    EXPECT_EQ(MyStrEqual(c.a, c.b), c.order == 0 ? 1 : 0);
  }
}

TEST(FrameworkStrings, StrCopySafeCutsAtTheLimitAndAlwaysTerminates) {
  struct Case {
    const char* source;
    UInt32 limit;
    const char* expected;
    size_t written;  // bytes the copy may touch
  };
  const Case cases[] = {
      // clang-format off
      {"hello", 3, "hel", 4},
      {"hi", 10, "hi", 3},
      {"hello", 0, "", 1},
      {"hello", 5, "hello", 6},
      {"", 4, "", 1},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " limit " << c.limit);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    StrCopySafe(buffer, c.source, c.limit);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(buffer[c.written], '#');
  }
}

TEST(FrameworkStrings, CToPascal) {
  struct Case {
    const char* source;
    SInt32 limit;
    std::string expected;  // count byte, then the characters
  };
  const std::string long300(300, 'x');
  const Case cases[] = {
      // clang-format off
      {"abc", 2, std::string("\x02" "ab", 3)},
      {"abc", 5, std::string("\x03" "abc", 4)},
      {"abc", 0, std::string("\x00", 1)},
      {"", 10, std::string("\x00", 1)},
      {long300.c_str(), 400, std::string("\xFF", 1) + std::string(255, 'x')},  // held at 255
      {"abc", -1, std::string("\x00", 1)},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    unsigned char buffer[300];
    std::memset(buffer, '#', sizeof buffer);
    CopyCToPascalString(c.source, buffer, c.limit);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), c.expected.size()), c.expected);
    EXPECT_EQ(buffer[c.expected.size()], '#');
  }
}

TEST(FrameworkStrings, PascalToCAndPascalCopies) {
  const unsigned char hello[] = "\x05hello";
  struct Case {
    SInt32 limit;
    const char* expected;
  };
  for (const Case& c : {Case{3, "hel"}, Case{0, ""}, Case{5, "hello"}, Case{200, "hello"}, Case{-2, ""}}) {
    SCOPED_TRACE(c.limit);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    CopyPascalToCString(hello, buffer, c.limit);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(buffer[std::strlen(c.expected) + 1], '#');
  }

  // In place: the characters move down over the count byte.
  unsigned char inPlace[8] = {3, 'a', 'b', 'c', '#', '#', '#', '#'};
  CopyPascalToCString(inPlace, reinterpret_cast<char*>(inPlace), 10);
  EXPECT_STREQ(reinterpret_cast<char*>(inPlace), "abc");

  unsigned char destination[8];
  std::memset(destination, '#', sizeof destination);
  const unsigned char empty[] = {0, 'z'};
  CopyPascalString(destination, empty);
  EXPECT_EQ(destination[0], 0);
  EXPECT_EQ(destination[1], '#');  // exactly one byte

  unsigned char overlap[8] = {3, 'x', 'y', 'z', '#', '#', '#', '#'};
  CopyPascalString(overlap + 2, overlap);  // destination overlaps the source
  EXPECT_EQ(std::string(reinterpret_cast<char*>(overlap), 6), std::string("\x03x\x03xyz", 6));
}

}  // namespace
