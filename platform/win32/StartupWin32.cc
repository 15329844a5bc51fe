// What every Windows program of ours does before main(): the C runtime's
// standard output made byte-exact. Linked into each executable as an object
// of its own (see platform/CMakeLists.txt), since nothing calls into it;
// phus-sim's executables link it as well, so that their logs are the same
// bytes.
//
// The runtime's text mode turns each line feed into CR LF. The log is the
// program's product and must be the same bytes on every platform, so that one
// checker and one set of expectations hold everywhere; standard output is
// switched to binary mode, and standard error too, so that the messages end
// their lines as the log does. A Windows console starts a new line on a bare
// line feed, so a person sees no difference. Standard input stays in text
// mode: a person's Enter still reads as one line feed.
//
// A console is written in wide characters (ConsoleOutputWin32.cc), so its
// code page is left as the person has it: nothing needs putting back, however
// the program ends.
#include <cstdio>

#include <fcntl.h>
#include <io.h>

namespace {

struct Startup {
  Startup() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
  }
};

const Startup startup;

}  // namespace
