// Windows only. Bytes of our programs written to a console through its wide
// interface, so that every letter shows as itself at whatever code page the
// console is: a replay line with a folder such as "Øvelser" in it shows, and
// pastes back into cmd, as the folder is named.
//
// The bytes are read as the program means them: UTF-8 where they are UTF-8
// (the simulator's names of files and folders), and every other byte in
// Windows-1252, the program's own single-byte text, whose o-slash 0xF8 can
// be no part of UTF-8. So the program's log shows the very characters its
// bytes show at code page 1252.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/WinApi.h"

namespace platform::win32 {

// Whether `handle` is a console (it answers GetConsoleMode); a file, a pipe
// and the null device are not.
bool isConsole(HANDLE handle);

// `bytes` as the characters a console is to show.
std::wstring consoleTextOf(std::string_view bytes);

// Writes `bytes` to `console` as consoleTextOf() reads them, all of them;
// false when the console refuses. One call is one write as far as other
// writers of the process go only if the caller serialises its calls.
bool writeConsole(HANDLE console, std::string_view bytes);

// Whether this process is alone on its console: started from Explorer (or a
// shortcut), a console program gets a console of its own, whose window
// closes the moment the program ends.
bool consoleIsItsOwn();

// Shows `notice` on the console and waits until Enter is pressed there (or
// the console's input ends), so that a window of the program's own stays
// open to be read. Nothing when the process has no console.
void waitForEnter(std::string_view notice);

}  // namespace platform::win32
