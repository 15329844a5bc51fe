// What a console is to show of our programs' bytes: UTF-8 where they are
// UTF-8, every other byte as Windows-1252 reads it, so that the log's o-slash
// (0xF8) and a folder's name in UTF-8 both show as themselves.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/ConsoleTextWin32.h"

namespace {

TEST(ConsoleTextWin32Test, Utf8AsUtf8AndEveryOtherByteAsTheProgramsCodePage) {
  struct Case {
    const char* name;
    std::string bytes;
    std::wstring shown;
  } cases[] = {
      {"ASCII", "Start\n - tast et tegn og retur\n", L"Start\n - tast et tegn og retur\n"},
      {"the log's o-slash", "P-hus tomt udk\xF8rsel venter\n",
       L"P-hus tomt udk\u00F8rsel venter\n"},
      {"a folder in UTF-8", "Z:\\Mine \xC3\x98velser\\phus-sim.exe",
       L"Z:\\Mine \u00D8velser\\phus-sim.exe"},
      {"letters outside 1252", "\xC5\x81\xC3\xB3\x64\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC",
       L"\u0141\u00F3d\u017A \u6771\u4EAC"},
      {"beyond the first plane", "\xF0\x9F\x9A\x97", L"\U0001F697"},
      {"both in one piece", "\xC3\x98 \xF8", L"\u00D8 \u00F8"},
      // No UTF-8: a lead byte without its follower, an overlong form, a
      // follower alone; each byte as 1252 reads it.
      {"a lead byte cut off", "\xC3", L"\u00C3"},
      {"a lead byte before ASCII", "\xC3x", L"\u00C3x"},
      {"an overlong form", "\xC0\xAF", L"\u00C0\u00AF"},
      {"a follower alone", "\x80", L"\u20AC"},
      {"an encoded surrogate", "\xED\xA0\x80", L"\u00ED\u00A0\u20AC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::win32::consoleTextOf(c.bytes), c.shown) << c.name;
  }
}

}  // namespace
