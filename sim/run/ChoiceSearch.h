// The search's way of making a run's choices: instead of the machine's odds,
// a strategy drawn from a seed that makes the rare runs common.
//
// Each thread gets, when it first has a choice to make, a profile of its own:
// a priority (the ready thread of the highest runs, as in a priority-based
// schedule, and at a few change points the running thread falls to the
// lowest), a chance of a late sleep and of a preemption from none to most of
// its sleeps or steps, and, when rand() is left free, pauses drawn from all
// of the program's range or from its short end. One thread that is slowed
// again and again while the others keep their pace is what a loaded machine
// does to a program now and then; this makes it the rule in some runs.
//
// Every choice stays within its limit, so a run of the search is a run the
// machine could make; and, like every run, it is written out and replayed as
// its sequence of choices.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/kernel/Choices.h"

namespace sim {

// The search's choices with the threads' profiles and change points of
// `strategy`, each choice drawn from `draws`; search run S is (S, S). The
// source is used by one run.
std::unique_ptr<ChoiceSource> makeSearchChoices(uint64_t strategy, uint64_t draws);

}  // namespace sim
