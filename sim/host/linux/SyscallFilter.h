// Linux only. The system-call filter of the box for other people's code
// (sim/host/Box.h): which calls end the process that makes them.
#pragma once

#include <linux/filter.h>

#include <vector>

namespace sim {

// The filter's program, made before fork() (it allocates), installed after.
// Empty on a processor whose calls it does not know; the box is then not
// available (boxAvailable() says so).
std::vector<sock_filter> boxFilterProgram();

// A second filter, for the process of one run inside the box: it ends the
// process when it starts another (fork, vfork, or clone without
// CLONE_THREAD) or changes the file system (opens a file for writing, makes,
// removes, renames or links a name, changes a file's mode or owner). A run's
// program makes threads and writes to descriptors it was given, never more;
// the runner's own workers and zygote are made before and are not bound by
// it. Where the box's read-only mounts would only refuse such a call, this
// stops the house at its first attempt, so that the table can mark it.
std::vector<sock_filter> runFilterProgram();

// Installs `program` for this process and every process it starts, after
// no_new_privs (which the kernel requires of a process without privileges and
// which keeps any set-user-ID program from gaining them). Async-signal-safe:
// for the child between fork() and exec. False when the kernel refuses.
bool installFilter(const std::vector<sock_filter>& program);

}  // namespace sim
