/*
 * Starts programs with fork and exec, joined to the test by two pipes or one pseudo-terminal, and
 * gathers what they write. On a terminal input_ and output_fd_ are the same descriptor, which code
 * that closes or queries input_ checks for. No thread reads in the background: output moves into
 * output_ when readSome() runs. finish() reaps the child, after which kill() and the destructor
 * send nothing. runInChild() forks without exec and ends through finish() too.
 */
#include "tests/support/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::abort();
}

int statusOf(int raw) {
  if (WIFEXITED(raw)) {
    return WEXITSTATUS(raw);
  }
  if (WIFSIGNALED(raw)) {
    return 128 + WTERMSIG(raw);
  }
  return -1;
}

[[noreturn]] void execOrDie(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));  // NOLINT: execv's signature
  }
  args.push_back(nullptr);
  execv(args[0], args.data());
  std::perror("execv");
  // _exit() leaves out the exit handlers and stdio buffers copied from the parent, which exit()
  // would run and flush a second time.
  _exit(127);
}

}  // namespace

Child Child::start(const std::vector<std::string>& argv, Console console,
                   const std::string& stdinPath) {
  Child child;
  if (console == Console::kTerminal) {
    int master = -1;
    termios settings{};
    cfmakeraw(&settings);
    // A terminal as a person's shell leaves it (line editing, CR-LF on output)
    // but without echo.
    settings.c_iflag = ICRNL | IXON;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_lflag = ISIG | ICANON | IEXTEN;
    settings.c_cflag |= CS8 | CREAD;
    settings.c_cc[VEOF] = 4;
    settings.c_cc[VINTR] = 3;
    const pid_t pid = forkpty(&master, nullptr, &settings, nullptr);
    if (pid < 0) {
      die("forkpty");
    }
    if (pid == 0) {
      execOrDie(argv);
    }
    // Without the flag a child started later would inherit this master and could keep the terminal
    // open after its Child has closed it.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    child.pid_ = pid;
    child.input_ = master;
    child.output_fd_ = master;
    return child;
  }

  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if ((stdinPath.empty() && pipe2(in, O_CLOEXEC) != 0) || pipe2(out, O_CLOEXEC) != 0) {
    die("pipe2");
  }
  const int stdinFile = stdinPath.empty() ? -1 : open(stdinPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (!stdinPath.empty() && stdinFile < 0) {
    die("open stdin");
  }
  const pid_t pid = fork();
  if (pid < 0) {
    die("fork");
  }
  if (pid == 0) {
    dup2(stdinPath.empty() ? in[0] : stdinFile, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    execOrDie(argv);
  }
  if (stdinPath.empty()) {
    close(in[0]);
    child.input_ = in[1];
  } else {
    close(stdinFile);
  }
  // While the parent held a write end of its own, reads of out[0] would never report end of output
  // and finish() would run to its timeout.
  close(out[1]);
  child.pid_ = pid;
  child.output_fd_ = out[0];
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_),
      input_(other.input_),
      output_fd_(other.output_fd_),
      eof_(other.eof_),
      output_(std::move(other.output_)) {
  // The moved-from object must own nothing, or its destructor would kill the child and close
  // descriptors that now belong to the new one.
  other.pid_ = -1;
  other.input_ = -1;
  other.output_fd_ = -1;
}

Child::~Child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (input_ >= 0 && input_ != output_fd_) {
    close(input_);
  }
  if (output_fd_ >= 0) {
    close(output_fd_);
  }
}

void Child::send(std::string_view text) {
  // A write to a child that has already gone (one that refused its command
  // line before reading, say) raises SIGPIPE, which would end the test
  // itself. It is held back for this thread around the writes, and one that
  // came is taken before it is let through again.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  bool childGone = false;
  while (!text.empty()) {
    const ssize_t n = write(input_, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      childGone = true;  // the test's checks will tell
      break;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  if (childGone && errno == EPIPE) {
    const timespec noWait{};
    sigtimedwait(&pipeSignal, nullptr, &noWait);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void Child::closeInput() {
  if (input_ >= 0 && input_ != output_fd_) {
    close(input_);
    input_ = -1;
  }
}

bool Child::waitUntilInputRead(milliseconds timeout) {
  if (input_ < 0 || input_ == output_fd_) {
    return false;
  }
  const auto deadline = Clock::now() + scaled(timeout);
  for (;;) {
    int unread = 0;
    // On Linux, FIONREAD on a pipe's write end counts the bytes still in the pipe, so zero means
    // the child has taken all that was sent.
    if (ioctl(input_, FIONREAD, &unread) != 0) {
      return false;
    }
    if (unread == 0) {
      return true;
    }
    if (Clock::now() >= deadline) {
      return false;
    }
    // The child's reads do not tell us when they happen; look again shortly.
    poll(nullptr, 0, 1);
  }
}

// True means the output has not ended, not that bytes arrived: a timeout, an interrupted poll and
// an interrupted read return it too. A caller that loops on it needs a deadline of its own.
bool Child::readSome(milliseconds timeout) {
  if (eof_) {
    return false;
  }
  pollfd p{output_fd_, POLLIN, 0};
  const int ready = poll(&p, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) {
    return true;
  }
  char buffer[65536];
  const ssize_t n = read(output_fd_, buffer, sizeof buffer);
  if (n > 0) {
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }
  if (n < 0 && errno == EINTR) {
    return true;
  }
  eof_ = true;  // 0, or EIO from a terminal whose child has gone
  return false;
}

// Both stages share one deadline. Output is drained first, since a child that fills its pipe would
// block and never exit; then the exit is polled for. With 60 s at scale 1 and output ending after
// 20 s, 40 s remain for the exit.
int Child::finish(milliseconds timeout) {
  const auto deadline = Clock::now() + scaled(timeout);
  while (!eof_) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      break;
    }
    readSome(left);
  }
  // The output may end before the process does (a closed stdout); wait for it
  // within what is left of the timeout.
  int raw = 0;
  for (;;) {
    const pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      // The system may reuse a reaped pid; -1 stops kill() and the destructor from signalling an
      // unrelated process.
      pid_ = -1;
      return statusOf(raw);
    }
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
    readSome(milliseconds(10));
  }
}

void Child::kill(int signal) {
  if (pid_ > 0) {
    ::kill(pid_, signal);
  }
}

void Child::terminate() { kill(SIGKILL); }

ChildResult runInChild(const std::function<void()>& body, milliseconds timeout) {
  int out[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0) {
    die("pipe2");
  }
  // Text still buffered at the fork would be copied into the child and written a second time, into
  // the captured output.
  std::cout.flush();
  (void)std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    die("fork");
  }
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    body();
    std::cout.flush();
    (void)std::fflush(stdout);
    _exit(0);
  }
  close(out[1]);
  Child child;
  child.pid_ = pid;
  child.output_fd_ = out[0];
  ChildResult result;
  result.status = child.finish(timeout);
  result.output = child.output();
  return result;
}

const char* const kNullDevice = "/dev/null";

std::string executableDirectory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    die("readlink /proc/self/exe");
  }
  // readlink() adds no terminating zero, so the returned length bounds the string. A path of
  // /build/tests/suite yields /build/tests.
  std::string full(path, static_cast<size_t>(n));
  return full.substr(0, full.rfind('/'));
}

}  // namespace testsupport
