// The box for other people's code on Linux (see sim/host/Box.h).
//
// Chosen: the kernel's own means, each a few calls, rather than a sandbox
// program from the distribution, which a teacher's machine may not have and
// whose version and options we could not rely on. Three processes:
//
//   phus-sim ── A ── B ── C
//                └ namespaces   └ pid 1, reaps   └ limits, filter, the runner
//
// A is forked from phus-sim and makes new user, mount, network, PID, IPC and
// UTS namespaces. phus-sim writes A's user map: the box's root is the
// teacher's own user, or nobody when the teacher is root, so that the limit
// on processes holds (the kernel does not count root's) and no file of the
// teacher's is the box's to change. A makes every mount read-only but a bind
// of the scratch folder, then forks B, the first process of the new PID
// namespace, which does nothing but reap; when B ends, the kernel kills
// every process left in the namespace. B forks C, which sets the limits,
// no_new_privs and the system-call filter (SyscallFilter.cc), and runs the
// runner from its descriptor. Each of A, B and C is killed when the one that
// made it ends, so a killed phus-sim leaves nothing behind; a box that runs
// past its wall-clock bound is ended by killing A.
//
// phus-sim may be several threads when it makes a box, so between fork() and
// exec only system calls are made, on memory prepared before.
#include "sim/host/Box.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/host/linux/SyscallFilter.h"

namespace sim {
namespace {

// The user the box runs as when the teacher is root.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// What a process of the box tells phus-sim: a step that failed with its
// errno, or how C ended.
struct Report {
  int kind = 0;  // kFailed or kEnded
  int step = 0;
  int value = 0;  // errno, or C's wait status
};
constexpr int kFailed = 1;
constexpr int kEnded = 2;

// The steps, in order; a failure names its step.
enum Step : int {
  kStepDuplicate,
  kStepNamespaces,
  kStepWaitMap,
  kStepMountPrivate,
  kStepBindScratch,
  kStepReadOnly,
  kStepScratchWritable,
  kStepIdentity,
  kStepForkInit,
  kStepForkRunner,
  kStepLimits,
  kStepWorkingDirectory,
  kStepFilter,
  kStepExec,
};
constexpr const char* kStepNames[] = {
    "set up the standard streams",
    "make the namespaces (user, mount, network, PID, IPC, UTS)",
    "wait for the user map",
    "make the mounts private",
    "bind the scratch folder",
    "make the mounts read-only",
    "make the scratch folder writable",
    "take the box's identity",
    "start the box's first process",
    "start the runner",
    "set the limits",
    "enter the scratch folder",
    "install the system-call filter",
    "run the runner",
};

void report(int fd, int kind, int step, int value) {
  const Report r{kind, step, value};
  (void)!write(fd, &r, sizeof r);
}

[[noreturn]] void fail(int fd, Step step) {
  report(fd, kFailed, step, errno);
  _exit(127);
}

void endWithMaker(pid_t maker) {
  (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != maker) {
    _exit(127);
  }
}

int setAttributes(const char* path, unsigned flags, uint64_t set, uint64_t clear) {
  mount_attr attr{};
  attr.attr_set = set;
  attr.attr_clr = clear;
  return mount_setattr(AT_FDCWD, path, flags, &attr, sizeof attr);
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// Everything the children need, made before fork().
struct Prepared {
  std::vector<char*> argv;
  std::vector<char*> environment;
  std::vector<sock_filter> filter;
  std::vector<rlimit> limits;
  std::vector<int> limitKinds;
  const char* scratch = nullptr;
  int executable = -1;
  int input = -1, output = -1, error = -1;
  int reportFd = -1;    // write end, to phus-sim
  int mapReadyFd = -1;  // read end: phus-sim has written the user map
  bool boxed = true;
  // The teacher is root: the box's root is nobody, whose groups may be
  // dropped (an unprivileged teacher's map forbids setgroups()).
  bool rootTeacher = false;
};

// C: the runner, in its limits.
[[noreturn]] void runnerMain(const Prepared& p) {
  for (size_t i = 0; i < p.limits.size(); ++i) {
    if (setrlimit(p.limitKinds[i], &p.limits[i]) != 0) {
      fail(p.reportFd, kStepLimits);
    }
  }
  if (chdir(p.scratch) != 0) {
    fail(p.reportFd, kStepWorkingDirectory);
  }
  if (p.boxed && !installFilter(p.filter)) {
    fail(p.reportFd, kStepFilter);
  }
  syscall(SYS_execveat, p.executable, "", p.argv.data(), p.environment.data(), AT_EMPTY_PATH);
  fail(p.reportFd, kStepExec);
}

// B: the first process of the box's PID namespace; reaps every process that
// is handed to it and reports how C ended.
[[noreturn]] void initMain(const Prepared& p, pid_t maker) {
  if (p.boxed) {
    // The maker lies outside this namespace: getppid() says 0 here.
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
    (void)maker;
  } else {
    endWithMaker(maker);
  }
  const pid_t self = getpid();
  const pid_t runner = fork();
  if (runner < 0) {
    fail(p.reportFd, kStepForkRunner);
  }
  if (runner == 0) {
    endWithMaker(self);
    runnerMain(p);
  }
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(-1, &status, 0);
    if (ended == runner) {
      report(p.reportFd, kEnded, 0, status);
      _exit(0);
    }
    if (ended < 0 && errno != EINTR) {
      _exit(127);
    }
  }
}

// Keeps the descriptors the box needs, at 0 to 5, and closes every other:
// phus-sim's other threads may hold pipes of other boxes, which this one
// must not keep open.
void keepOnlyOwnDescriptors(Prepared& p) {
  const int report = fcntl(p.reportFd, F_DUPFD_CLOEXEC, 10);
  const int map = fcntl(p.mapReadyFd, F_DUPFD_CLOEXEC, 10);
  const int executable = fcntl(p.executable, F_DUPFD_CLOEXEC, 10);
  if (report < 0 || map < 0 || executable < 0 || dup2(p.input, 0) < 0 || dup2(p.output, 1) < 0 ||
      dup2(p.error, 2) < 0 || dup3(report, 3, O_CLOEXEC) < 0 || dup3(map, 4, O_CLOEXEC) < 0 ||
      dup3(executable, 5, O_CLOEXEC) < 0) {
    fail(report >= 0 ? report : p.reportFd, kStepDuplicate);
  }
  p.reportFd = 3;
  p.mapReadyFd = 4;
  p.executable = 5;
  (void)syscall(SYS_close_range, 6U, ~0U, 0U);
}

// A: the namespaces and the mounts.
[[noreturn]] void boxMain(Prepared& p, pid_t maker) {
  endWithMaker(maker);
  keepOnlyOwnDescriptors(p);
  if (p.boxed) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWPID | CLONE_NEWIPC |
                CLONE_NEWUTS) != 0) {
      fail(p.reportFd, kStepNamespaces);
    }
    report(p.reportFd, 0, 0, 0);  // ready for the map
    char go = 0;
    if (read(p.mapReadyFd, &go, 1) != 1) {
      fail(p.reportFd, kStepWaitMap);
    }
    // Still the teacher's own user on the file system: the scratch folder's
    // path is found as its owner finds it.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      fail(p.reportFd, kStepMountPrivate);
    }
    if (mount(p.scratch, p.scratch, nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      fail(p.reportFd, kStepBindScratch);
    }
    if (setAttributes("/", AT_RECURSIVE, MOUNT_ATTR_RDONLY | MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV,
                      0) != 0) {
      fail(p.reportFd, kStepReadOnly);
    }
    if (setAttributes(p.scratch, 0, 0, MOUNT_ATTR_RDONLY) != 0) {
      fail(p.reportFd, kStepScratchWritable);
    }
    // Root of the box: the mapped user outside (nobody, for a root teacher).
    if (setresgid(0, 0, 0) != 0 || (p.rootTeacher && setgroups(0, nullptr) != 0) ||
        setresuid(0, 0, 0) != 0) {
      fail(p.reportFd, kStepIdentity);
    }
    endWithMaker(maker);  // a change of identity clears the request
  } else if (setpgid(0, 0) != 0) {
    fail(p.reportFd, kStepIdentity);
  }
  const pid_t self = getpid();
  const pid_t init = fork();
  if (init < 0) {
    fail(p.reportFd, kStepForkInit);
  }
  if (init == 0) {
    initMain(p, self);
  }
  int status = 0;
  while (waitpid(init, &status, 0) < 0 && errno == EINTR) {
  }
  _exit(0);
}

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

// Writes the user and group maps of the box made by `box`: its root is
// `uid`/`gid` outside.
bool writeMaps(pid_t box, uid_t uid, gid_t gid) {
  const std::string proc = "/proc/" + std::to_string(box);
  if (geteuid() != 0 && !writeText(proc + "/setgroups", "deny")) {
    return false;
  }
  return writeText(proc + "/uid_map", "0 " + std::to_string(uid) + " 1\n") &&
         writeText(proc + "/gid_map", "0 " + std::to_string(gid) + " 1\n");
}

int openFile(const std::string& path, int flags) {
  return open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Closes the descriptors it holds, whatever happens.
struct Descriptors {
  std::vector<int> fds;
  ~Descriptors() {
    for (const int fd : fds) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }
  int add(int fd) {
    fds.push_back(fd);
    return fd;
  }
  void closeNow(int fd) {
    for (int& held : fds) {
      if (held == fd) {
        close(held);
        held = -1;
      }
    }
  }
};

}  // namespace

bool boxAvailable(std::string* why) {
  if (boxFilterProgram().empty()) {
    *why =
        "the box for other people's code is not available: its system-call filter does not "
        "know this processor";
    return false;
  }
  // A trial: a child that makes the namespaces the box needs.
  const pid_t child = fork();
  if (child == 0) {
    _exit(unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWPID) == 0 ? 0 : errno);
  }
  if (child < 0) {
    *why = std::string("cannot try the box: fork: ") + std::strerror(errno);
    return false;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *why = std::string(
               "the box for other people's code is not available: this system does not "
               "let phus-sim make user namespaces (") +
           std::strerror(WIFEXITED(status) ? WEXITSTATUS(status) : EPERM) +
           "; see kernel.unprivileged_userns_clone or user.max_user_namespaces)";
    return false;
  }
  return true;
}

BoxEnd runBoxed(const BoxedCommand& command, const BoxLimits& limits, bool boxed) {
  BoxEnd end;
  Descriptors held;
  Prepared p;
  p.boxed = boxed;
  std::vector<std::string> argv = command.argv;
  std::vector<std::string> environment = command.environment;
  for (std::string& word : argv) {
    p.argv.push_back(word.data());
  }
  p.argv.push_back(nullptr);
  if (boxed) {
    environment.push_back(std::string(kInBoxVariable) + "=1");
  }
  if (sanitized()) {
    // A runner built with a sanitizer reads its options from these; the
    // leak check at its end stops the world by ptrace, which the box forbids.
    for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      const char* value = std::getenv(name);
      std::string options = value != nullptr ? value : "";
      if (std::string(name) == "ASAN_OPTIONS") {
        options += std::string(options.empty() ? "" : ":") + "detect_leaks=0";
      }
      if (!options.empty()) {
        environment.push_back(std::string(name) + "=" + options);
      }
    }
  }
  for (std::string& word : environment) {
    p.environment.push_back(word.data());
  }
  p.environment.push_back(nullptr);
  p.filter = boxFilterProgram();
  const auto limit = [&](int kind, uint64_t value) {
    p.limitKinds.push_back(kind);
    p.limits.push_back(rlimit{value, value});
  };
  // The soft CPU limit sends SIGXCPU, which the table names; the hard one a
  // second later kills a runner that ignores it.
  p.limitKinds.push_back(RLIMIT_CPU);
  p.limits.push_back(rlimit{limits.cpuSeconds, limits.cpuSeconds + 1});
  if (!sanitized()) {
    // A sanitizer reserves far more address space than any bound on it.
    limit(RLIMIT_AS, limits.memoryBytes);
  }
  limit(RLIMIT_NPROC, limits.processes);
  limit(RLIMIT_FSIZE, limits.fileBytes);
  limit(RLIMIT_NOFILE, limits.openFiles);
  limit(RLIMIT_CORE, 0);
  p.scratch = command.scratch.c_str();
  if (command.directory == nullptr) {
    end.failure = "no runner for the box";
    return end;
  }
  std::string failure;
  p.executable = held.add(command.directory->openOwnExecutable(command.executable, &failure));
  if (p.executable < 0) {
    end.failure = failure;
    return end;
  }
  const bool root = geteuid() == 0;
  p.rootTeacher = root;
  if (boxed && root && chown(command.scratch.c_str(), kNobody, kNogroup) != 0) {
    end.failure =
        "cannot give the scratch folder " + command.scratch + " to nobody: " + std::strerror(errno);
    return end;
  }
  p.input = held.add(open("/dev/null", O_RDONLY | O_CLOEXEC));
  p.output = command.outputFile.empty()
                 ? STDOUT_FILENO
                 : held.add(openFile(command.outputFile, O_WRONLY | O_CREAT | O_TRUNC));
  p.error = command.errorFile.empty()
                ? STDERR_FILENO
                : held.add(openFile(command.errorFile, O_WRONLY | O_CREAT | O_TRUNC));
  int reportPipe[2];
  int mapPipe[2];
  if (p.input < 0 || p.output < 0 || p.error < 0 || pipe2(reportPipe, O_CLOEXEC) != 0) {
    end.failure = std::string("cannot prepare the box: ") + std::strerror(errno);
    return end;
  }
  held.add(reportPipe[0]);
  const int reportWrite = held.add(reportPipe[1]);
  if (pipe2(mapPipe, O_CLOEXEC) != 0) {
    end.failure = std::string("cannot prepare the box: ") + std::strerror(errno);
    return end;
  }
  const int mapWrite = held.add(mapPipe[1]);
  held.add(mapPipe[0]);
  p.reportFd = reportWrite;
  p.mapReadyFd = mapPipe[0];

  const auto started = std::chrono::steady_clock::now();
  const pid_t maker = getpid();
  const pid_t box = fork();
  if (box < 0) {
    end.failure = std::string("cannot start the box: fork: ") + std::strerror(errno);
    return end;
  }
  if (box == 0) {
    boxMain(p, maker);
  }
  end.started = true;
  held.closeNow(reportWrite);

  // Reads the box's reports until its processes have all let go of the pipe,
  // or the wall-clock bound has passed.
  std::vector<Report> reports;
  const auto deadline = started + std::chrono::seconds(limits.wallSeconds);
  bool mapWritten = !boxed;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      end.timedOut = true;
      break;
    }
    pollfd fd{reportPipe[0], POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) {
      break;
    }
    if (ready <= 0) {
      continue;
    }
    Report r;
    const ssize_t n = read(reportPipe[0], &r, sizeof r);
    if (n <= 0) {
      break;  // every process of the box has gone (or exec'd)
    }
    if (n != static_cast<ssize_t>(sizeof r)) {
      continue;
    }
    if (r.kind == 0 && !mapWritten) {
      const bool mapped =
          root ? writeMaps(box, kNobody, kNogroup) : writeMaps(box, geteuid(), getegid());
      mapWritten = true;
      if (!mapped) {
        end.failure = std::string("cannot write the box's user map: ") + std::strerror(errno);
        break;
      }
      (void)!write(mapWrite, "g", 1);
      continue;
    }
    reports.push_back(r);
    if (r.kind == kEnded) {
      break;
    }
  }
  // Whatever is left of the box goes now: A's end takes B, and B's the whole
  // PID namespace; without the namespaces, A's process group.
  if (!boxed) {
    (void)kill(-box, SIGKILL);
  }
  (void)kill(box, SIGKILL);
  int status = 0;
  while (waitpid(box, &status, 0) < 0 && errno == EINTR) {
  }
  for (const Report& r : reports) {
    if (r.kind == kFailed && end.failure.empty()) {
      end.failure =
          std::string("the box could not ") + kStepNames[r.step] + ": " + std::strerror(r.value);
    }
    if (r.kind == kEnded) {
      end.exited = WIFEXITED(r.value);
      end.exitStatus = end.exited ? WEXITSTATUS(r.value) : -1;
      end.signal = WIFSIGNALED(r.value) ? WTERMSIG(r.value) : 0;
      end.stop = stopOfSignal(end.signal);
    }
  }
  if (!end.failure.empty() && !end.timedOut) {
    end.started = false;
  }
  if (end.failure.empty() && !end.timedOut && !end.exited && end.signal == 0) {
    end.started = false;
    end.failure = "the box ended without saying how its runner ended";
  }
  return end;
}

void forbidProcessesInBox() {
  const char* inBox = std::getenv(kInBoxVariable);
  if (inBox != nullptr && std::string(inBox) == "1" && !installFilter(runFilterProgram())) {
    // A run that cannot be bound so must not run in the box at all.
    _exit(127);
  }
}

BoxStop stopOfSignal(int signal) {
  return signal == 0                              ? BoxStop::kNone
         : signal == SIGXCPU || signal == SIGKILL ? BoxStop::kCpuTime
         : signal == SIGXFSZ                      ? BoxStop::kFileSize
         : signal == SIGSYS                       ? BoxStop::kForbiddenCall
                                                  : BoxStop::kOtherSignal;
}

std::string makeScratch(std::string* failure) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/phus-box-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    *failure = "cannot make a scratch folder " + pattern + ": " + std::strerror(errno);
    return std::string();
  }
  return pattern;
}

void removeScratch(const std::string& scratch) {
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}

bool readFromScratch(const std::string& scratch, const std::string& name, size_t most,
                     std::string* text, std::string* failure) {
  const std::string path = scratch + "/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *failure = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= most;
  if (!ok) {
    *failure = path + " is not a regular file of at most " + std::to_string(most) + " bytes";
  }
  text->clear();
  char chunk[64 * 1024];
  while (ok) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 || text->size() + static_cast<size_t>(n) > most) {
      *failure = "cannot read " + path + (n < 0 ? std::string(": ") + std::strerror(errno) : "");
      ok = false;
    } else if (n == 0) {
      break;
    } else {
      text->append(chunk, static_cast<size_t>(n));
    }
  }
  close(fd);
  return ok;
}

std::string signalDescription(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  const char* description = sigdescr_np(signal);
  std::string text = abbreviation != nullptr ? std::string("SIG") + abbreviation
                                             : "signal " + std::to_string(signal);
  if (description != nullptr) {
    text += std::string(" (") + description + ")";
  }
  return text;
}

}  // namespace sim
