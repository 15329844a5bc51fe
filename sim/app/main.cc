// phus-sim and each phus-sim-broken-NAME: the same entry, with the name of the
// house this executable links. Where the host system has an entry of its own
// (Windows, whose wmain() reads the command line in wide characters), that
// entry calls applicationMain().
#include "sim/app/App.h"
#include "sim/host/Host.h"

int sim::applicationMain(int argc, char** argv) { return simMain(argc, argv, PHUS_SIM_HOUSE); }

#if !defined(_WIN32)
int main(int argc, char** argv) { return sim::applicationMain(argc, argv); }
#endif
