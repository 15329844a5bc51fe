// phus-sim and each phus-sim-broken-NAME: the same entry, with the name of the
// house this executable links.
#include "sim/app/App.h"

int main(int argc, char** argv) { return sim::simMain(argc, argv, PHUS_SIM_HOUSE); }
