/*
 * Passes the command line and PHUS_SIM_HOUSE to simMain, returning its result.
 */
#include "sim/App.h"

int main(int argc, char** argv) { return sim::simMain(argc, argv, PHUS_SIM_HOUSE); }
