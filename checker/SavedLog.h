// A log as a shell or an editor saved it, turned back into the bytes the
// program wrote. A log saved from cmd or a Unix shell is those bytes already
// and passes unchanged; PowerShell re-encodes what it redirects: 5.1 writes
// UTF-16 with a byte order mark, 7 writes UTF-8, both with CR LF line ends,
// and both after reading the program's bytes in the console's code page,
// which makes its o-slash byte either ø (1252) or ° (an OEM page such as 850).
#pragma once

#include <string>

#include "checker/LogChecker.h"

namespace logcheck {

struct SavedLog {
  bool ok = false;
  std::string log;     // the program's bytes, when ok
  std::string how;     // when ok: empty, or how the file was read ("UTF-16, CR LF")
  std::string reason;  // when not ok: what the file is, in one line
};

// Reads `file`'s bytes back as the program wrote them, its o-slash as `oe`
// says. Unchanged: a log with no byte order mark whose lines end with a line
// feed. Read back: a byte order mark of UTF-8 or UTF-16 (little-endian), and
// CR LF line ends where every line has them; a re-encoded log (one of those)
// may hold its o-slash as ø or °, and any other letter outside ASCII, which
// the program never writes, makes it no log of the program's.
SavedLog readSavedLog(const std::string& file, OeEncoding oe);

// What to do instead, for the reason of a refused file.
inline constexpr const char* kSaveFromCmd =
    "save the log from cmd instead: phus.exe > log.txt (in PowerShell: cmd /c \"phus.exe > "
    "log.txt\")";

}  // namespace logcheck
