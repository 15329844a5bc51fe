// A box for other people's code: a student's runner run with limits on what
// it may use and, where the system allows, without the network and without
// write access outside a scratch folder of its own. Part of the host seam
// (sim/host/Host.h): each host system implements it in its folder; where a
// host cannot make the box, boxAvailable() says why and runBoxed() refuses.
//
// What the box guards against, on Linux (sim/host/linux/Box.cc says how):
//   the teacher's files changed or removed  a mount namespace in which every
//                                           mount is read-only but the scratch
//                                           folder; as root, the runner also
//                                           runs as nobody
//   the network                             a network namespace of its own
//                                           (no interface but a loopback that
//                                           is down), and a system-call filter
//                                           that ends a process opening any
//                                           socket but a local one
//   a fork bomb, a memory or disk hog,      limits on processes, memory, file
//   a loop that never ends                  size, open files, CPU time, and a
//                                           wall-clock bound on the whole box
//   anything left running                   a PID namespace of its own: when
//                                           its first process ends, or the
//                                           phus-sim that made it, every
//                                           process in it is killed
//   a way out of the box                    no_new_privs, and the filter ends
//                                           a process that tries to mount,
//                                           make namespaces, trace, load
//                                           modules or programs into the kernel
// It does not hide what the teacher may read: the runner may read files that
// everyone may read, but it cannot send them anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/host/HouseFiles.h"

namespace sim {

struct BoxLimits {
  uint64_t cpuSeconds = 600;                 // CPU time of each process
  uint64_t memoryBytes = uint64_t{4} << 30;  // address space of each process
  uint64_t processes = 256;                  // processes in the box at once
  uint64_t fileBytes = uint64_t{256} << 20;  // the largest file it may write
  uint64_t openFiles = 256;                  // descriptors of each process
  uint64_t wallSeconds = 600;                // the whole box, real time
};

struct BoxedCommand {
  // The executable, one of this user's own files in `directory`: run from a
  // descriptor opened once through the held directory, never from a path
  // that could be changed in between.
  const HeldDirectory* directory = nullptr;
  std::string executable;
  std::vector<std::string> argv;         // argv[0] included
  std::vector<std::string> environment;  // NAME=VALUE, all the box sees
  // A private directory of the caller's, the only place the runner may write;
  // it is also its working directory, its HOME and its TMPDIR.
  std::string scratch;
  // Where its standard output and standard error go (empty: phus-sim's own);
  // standard input is empty.
  std::string outputFile;
  std::string errorFile;
};

// What stopped a runner that a signal ended, as the box tells it.
enum class BoxStop {
  kNone,
  kCpuTime,        // its CPU time ran out (SIGXCPU, or SIGKILL at the hard limit)
  kFileSize,       // it wrote a file beyond its bound (SIGXFSZ)
  kForbiddenCall,  // the system-call filter ended it (SIGSYS)
  kOtherSignal,    // another signal (a crash)
};

// What the signal `signal` says stopped a process of the box.
BoxStop stopOfSignal(int signal);

// How the box ended.
struct BoxEnd {
  bool started = false;
  std::string failure;  // not started: why
  bool exited = false;
  int exitStatus = -1;
  int signal = 0;         // the signal that ended the runner, 0 if none
  bool timedOut = false;  // ended by the wall-clock bound
  BoxStop stop = BoxStop::kNone;
};

// Whether the whole box can be made on this system; when not, `*why` says
// what is missing (one line, without "phus-sim: " before it).
bool boxAvailable(std::string* why);

// Runs `command` in the box with `limits` and waits for it. With `boxed`
// false only the limits apply (the teacher asked for it: --unboxed). Safe to
// call from several threads at once.
BoxEnd runBoxed(const BoxedCommand& command, const BoxLimits& limits, bool boxed);

// A fresh folder of this user's alone for one box (in TMPDIR, else /tmp);
// empty, with `*failure` saying why, when the system refuses one.
std::string makeScratch(std::string* failure);

// Removes a scratch folder with everything the box left in it (never
// following a link it made).
void removeScratch(const std::string& scratch);

// The file `name` that a box left in `scratch`, read without following a
// link and only when it is a regular file of at most `most` bytes; false,
// with `*failure` saying why, otherwise.
bool readFromScratch(const std::string& scratch, const std::string& name, size_t most,
                     std::string* text, std::string* failure);

// The environment variable by which a runner knows it runs in the box.
inline constexpr const char* kInBoxVariable = "PHUS_SIM_IN_BOX";

// Called in the process of one run before the program starts: in the box,
// a run that starts a process or changes a file (a house that forks, or
// writes to the teacher's home) is ended by SIGSYS at its first attempt,
// which marks it; elsewhere nothing.
void forbidProcessesInBox();

// The signal's name as a person reads it: "SIGSEGV (segmentation fault)".
std::string signalDescription(int signal);

}  // namespace sim
