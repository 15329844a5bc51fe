// The files of a house of one's own on POSIX (see sim/host/HouseFiles.h).
//
// Why descriptors: a path is looked up anew at every use, and whoever may
// write a directory on it may swap what it names between phus-sim's check and
// its use (renameat2() with RENAME_EXCHANGE does it atomically). The cache is
// therefore opened once, checked through its descriptor, and every later
// step (the build's directory, the runner's rename into place, its check and
// its start) goes through that descriptor; the compiler reaches the build's
// directory by /proc/PID/fd/N, which names the held directory itself.
#include "sim/host/HouseFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

// Keeps a private cache directory behind open descriptors, reads a house's source within a size
// limit, and runs a command whose whole process group dies with it. The cache root is opened and
// checked first, and the directory inside it is then opened relative to that descriptor. Builds,
// writes, renames, listings and the final start are in turn made relative to the held directory. A
// failing step returns an empty or negative result and describes itself through the caller's
// failure string. The command runner uses the same string, and puts one extra process between the
// caller and the command to do the killing and reporting.
extern char** environ;

namespace sim {
namespace {

// Reads errno, so it must be called before another library call can change it.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Whether `st` is this user's own and others may not write to it.
bool ownAndPrivate(const struct stat& st) {
  // Mode 0644 passes, while 0664 fails on the group's write bit. Others may still read, as only
  // writing could change what we later run.
  return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Expects a mode already found not to be a regular file's, since the last return is what remains
// after the other kinds.
std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) {
    return "a directory";
  }
  if (S_ISFIFO(mode)) {
    return "a FIFO";
  }
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return "a device";
  }
  if (S_ISSOCK(mode)) {
    return "a socket";
  }
  return "not a regular file";
}

}  // namespace

HeldDirectory::~HeldDirectory() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
HeldDirectory::HeldDirectory(HeldDirectory&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

HeldDirectory& HeldDirectory::operator=(HeldDirectory&& other) noexcept {
  // Without this check, assigning a directory to itself would close the descriptor it is about to
  // keep.
  if (this != &other) {
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

std::string HeldDirectory::pathForOthers() const {
  // The process number is spelled out because /proc/self would mean the reader's own process. The
  // path works only while this process lives and keeps the descriptor open.
  return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_);
}

std::optional<HeldDirectory> HeldDirectory::makeFresh(const std::string& prefix,
                                                      std::string* failure) const {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      *failure = systemError("getrandom");
      return std::nullopt;
    }
    std::string name = prefix + std::to_string(getpid()) + "-";
    for (const unsigned char r : random) {
      // The subtraction leaves out the string's closing null, so 36 characters remain: a byte of
      // 200 gives index 20, the letter u.
      name += kLetters[r % (sizeof kLetters - 1)];
    }
    // mkdirat both tests and claims the name in one step. A name already taken, even by a link,
    // gives EEXIST and costs one of the 100 attempts; other errors end the search.
    if (mkdirat(fd_, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) {
        continue;
      }
      *failure = systemError("cannot make " + path_ + "/" + name);
      return std::nullopt;
    }
    const int fd = openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      *failure = systemError("cannot open " + path_ + "/" + name);
      return std::nullopt;
    }
    return HeldDirectory(fd, path_ + "/" + name);
  }
  *failure = "cannot find a fresh name in " + path_;
  return std::nullopt;
}

std::optional<HeldDirectory> HeldDirectory::ownDirectory(const std::string& name,
                                                         std::string* failure) const {
  const std::string shown = path_ + "/" + name;
  // An existing entry is accepted here whatever it is; the open and the ownership check below
  // decide whether it can be used.
  if (mkdirat(fd_, name.c_str(), 0700) != 0 && errno != EEXIST) {
    *failure = systemError("cannot make the cache directory " + shown);
    return std::nullopt;
  }
  const int fd = openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *failure = systemError("cannot use the cache directory " + shown +
                           " (it must be a directory, not a symbolic link)");
    return std::nullopt;
  }
  // Takes the descriptor over before the checks, so that each refusal below closes it on return.
  HeldDirectory held(fd, shown);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    *failure = systemError("cannot examine the cache directory " + shown);
    return std::nullopt;
  }
  if (!ownAndPrivate(st)) {
    *failure = "the cache directory " + shown +
               " belongs to another user or others may write to it; not using it";
    return std::nullopt;
  }
  return held;
}

bool HeldDirectory::writeNew(const std::string& name, const std::string& bytes,
                             std::string* failure) const {
  // O_EXCL makes an existing name an error, so a file or link already there is neither overwritten
  // nor followed.
  const int fd =
      openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *failure = systemError("cannot write " + path_ + "/" + name);
    return false;
  }
  const bool written = writeAll(fd, bytes);
  *failure = written ? "" : systemError("cannot write " + path_ + "/" + name);
  return close(fd) == 0 && written;
}

bool HeldDirectory::isOwnFile(const std::string& name) const {
  struct stat st {};
  // A symbolic link is examined itself, not its target, so it fails the regular-file test.
  return fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
         ownAndPrivate(st);
}

bool HeldDirectory::rename(const std::string& from, const HeldDirectory& target,
                           const std::string& to, std::string* failure) const {
  // An existing file under the new name is replaced in one step, so a reader sees the old file or
  // the new one. Both directories must be on the same file system, or the call fails.
  if (renameat(fd_, from.c_str(), target.fd_, to.c_str()) != 0) {
    *failure = systemError("cannot keep " + path_ + "/" + from + " as " + target.path_ + "/" + to);
    return false;
  }
  return true;
}

void HeldDirectory::remove(const std::string& name) const {
  // This open also sorts the cases: a plain file or a symbolic link fails it and is unlinked by
  // name, so a link's target is untouched. A real directory is emptied through its own descriptor
  // first, because AT_REMOVEDIR works only on an empty one.
  const int fd = openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    (void)unlinkat(fd_, name.c_str(), 0);
    return;
  }
  const HeldDirectory inside(fd, path_ + "/" + name);
  for (const DirectoryEntry& entry : inside.entries()) {
    inside.remove(entry.name);
  }
  (void)unlinkat(fd_, name.c_str(), AT_REMOVEDIR);
}

// A null time sets both access and modification time to now. Failure is ignored.
void HeldDirectory::touch(const std::string& name) const {
  (void)utimensat(fd_, name.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
}

std::vector<DirectoryEntry> HeldDirectory::entries() const {
  std::vector<DirectoryEntry> found;
  // Opening "." gives a reading position of its own. A dup() of the held descriptor would share
  // its position, and a second listing would begin where the first ended.
  const int fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return found;
  }
  // On success the stream owns the descriptor and closedir() closes it; only on failure must it be
  // closed here.
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return found;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat st {};
    // An entry that vanished since readdir() fails fstatat() and is left out, so a listing can run
    // beside other processes' removals.
    if (name == "." || name == ".." || fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    found.push_back({name, S_ISDIR(st.st_mode), static_cast<uint64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec)});
  }
  closedir(dir);
  return found;
}

// The checks are made on the opened descriptor, which the caller then owns and must close. What
// was checked is thus what gets started, even if the name is given to another file meanwhile.
int HeldDirectory::openOwnExecutable(const std::string& name, std::string* failure) const {
  const int fd = openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *failure = systemError("cannot open " + path_ + "/" + name);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ownAndPrivate(st)) {
    *failure = path_ + "/" + name + " is not a file of this user's alone; not running it";
    close(fd);
    return -1;
  }
  return fd;
}

// Returns only when the start failed, with the reason already printed.
void HeldDirectory::handOver(const std::string& name, char** argv) const {
  std::string failure;
  const int fd = openOwnExecutable(name, &failure);
  if (fd < 0) {
    std::cerr << "phus-sim: " << failure << "\n";
    return;
  }
  // A successful exec discards this process's memory, and unflushed output with it.
  std::cout.flush();
  fexecve(fd, argv, environ);
  std::cerr << "phus-sim: cannot run " << path_ << "/" << name << ": " << std::strerror(errno)
            << "\n";
  close(fd);
}

std::optional<HeldDirectory> privateCacheDirectory(std::string* failure) {
  std::string root;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // A relative XDG_CACHE_HOME is passed over in favour of HOME, as it would depend on the current
  // directory.
  if (xdg != nullptr && xdg[0] == '/') {
    root = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      *failure = "no cache for the house: neither XDG_CACHE_HOME nor HOME is set";
      return std::nullopt;
    }
    root = std::string(home) + "/.cache";
  }
  // Makes only the last part of the path; a missing parent is reported as a failure.
  if (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
    *failure = systemError("cannot make the cache directory " + root);
    return std::nullopt;
  }
  const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *failure = systemError("cannot use the cache root " + root);
    return std::nullopt;
  }
  const HeldDirectory held(fd, root);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    *failure = systemError("cannot examine the cache root " + root);
    return std::nullopt;
  }
  // Whoever may write the root may put their own phus/ in it before ours is
  // made; root's own directories are the system's, which could do anything.
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    *failure = "the cache root " + root + " belongs to another user (uid " +
               std::to_string(st.st_uid) +
               "); not using it (set XDG_CACHE_HOME to a folder of your own)";
    return std::nullopt;
  }
  // The sticky bit stops other users from renaming or deleting entries that are not theirs. Mode
  // 1777 therefore passes, while 0775 is refused.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
    *failure = "others may write to the cache root " + root +
               " and it has no sticky bit; not using it (set XDG_CACHE_HOME to a folder of "
               "your own)";
    return std::nullopt;
  }
  // The result has a descriptor of its own, so it stays usable after the root's is closed on
  // return.
  return held.ownDirectory("phus", failure);
}

// The text is meaningful only with kRead: a refusal or error in the middle of reading leaves a
// part of the file in it.
HouseFileRead readHouseFile(const std::string& path, size_t most, std::string* text,
                            std::string* failure) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, so the kind check
  // below is reached. O_NOCTTY keeps a terminal from becoming our controlling one.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *failure = std::strerror(errno);
    return HouseFileRead::kUnreadable;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    *failure = std::strerror(errno);
    close(fd);
    return HouseFileRead::kUnreadable;
  }
  if (!S_ISREG(st.st_mode)) {
    *failure = path + " is " + kindOf(st.st_mode) + ", not a house's source file";
    close(fd);
    return HouseFileRead::kRefused;
  }
  // Closes the descriptor as well, so callers must return its result at once. A limit of 65536
  // bytes is shown as 64 KiB.
  const auto tooLarge = [&]() {
    *failure = path + " is larger than a house's source file may be (" +
               std::to_string(most / 1024) + " KiB)";
    close(fd);
    return HouseFileRead::kRefused;
  };
  // Refuses by the stated size before reading; the loop counts again because that size may be out
  // of date.
  if (static_cast<uint64_t>(st.st_size) > most) {
    return tooLarge();
  }
  text->clear();
  char chunk[16 * 1024];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      *failure = std::strerror(errno);
      close(fd);
      return HouseFileRead::kUnreadable;
    }
    if (n == 0) {
      break;
    }
    // A file that grows while it is read is held to the same bound.
    if (text->size() + static_cast<size_t>(n) > most) {
      return tooLarge();
    }
    text->append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return HouseFileRead::kRead;
}

namespace {

// The reaper's child: the command, leader of its own process group.
pid_t commandGroup = 0;

// Uses only kill() and _exit(), which a signal handler may call. The test for a positive number
// matters: kill(0) would strike the reaper's own group, which phus-sim shares by default.
void killGroupAndLeave(int /*signal*/) {
  if (commandGroup > 0) {
    (void)kill(-commandGroup, SIGKILL);
  }
  _exit(1);
}

}  // namespace

// Blocks until the command has ended. Two pipes carry the news: the command tells the reaper
// whether exec failed, and the reaper tells this process the outcome as two integers. If the
// command could not be started, the result is a default ProcessEnd and the reason is in the
// failure string.
ProcessEnd runCommandGroup(const std::vector<std::string>& argv, const std::string& messagesFile,
                           std::string* failure) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) {
    // The pointers lead into the caller's strings, which must outlive the exec; exec does not
    // modify them.
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  int messages = STDERR_FILENO;
  if (!messagesFile.empty()) {
    messages =
        open(messagesFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (messages < 0) {
      *failure = systemError("cannot write " + messagesFile);
      return {};
    }
  }
  // The command's wait status, or an errno after a 0 when it could not be
  // started, from the reaper.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *failure = systemError("pipe");
    if (messages != STDERR_FILENO) {
      close(messages);
    }
    return {};
  }
  // Sends our earlier output out before the command's messages, and leaves no buffered copy for
  // the forked processes.
  std::cout.flush();
  (void)std::fflush(nullptr);
  // The reaper: a process of ours between phus-sim and the command, told by
  // the kernel when phus-sim ends (SIGTERM, which it catches), so that it
  // kills the command's whole group, the compiler's own children included,
  // whatever ended phus-sim.
  const pid_t parent = getpid();
  const pid_t reaper = fork();
  if (reaper < 0) {
    *failure = systemError("fork");
    close(report[0]);
    close(report[1]);
    if (messages != STDERR_FILENO) {
      close(messages);
    }
    return {};
  }
  if (reaper == 0) {
    struct sigaction action {};
    action.sa_handler = killGroupAndLeave;
    sigemptyset(&action.sa_mask);
    (void)sigaction(SIGTERM, &action, nullptr);
    (void)sigaction(SIGINT, &action, nullptr);
    (void)sigaction(SIGHUP, &action, nullptr);
    (void)prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If phus-sim ended before the prctl() above, no signal will come; a changed parent reveals
    // that.
    if (getppid() != parent) {
      _exit(1);
    }
    // Close-on-exec turns this pipe into a start signal: a successful exec closes the writing end
    // and the reader sees the end of file, while a failed one writes its errno.
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0) {
      _exit(1);
    }
    const pid_t command = fork();
    if (command == 0) {
      (void)setpgid(0, 0);
      (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
      (void)dup2(messages, STDOUT_FILENO);
      (void)dup2(messages, STDERR_FILENO);
      execvp(args[0], args.data());
      // Saved at once, before write() can change errno.
      const int error = errno;
      (void)!write(started[1], &error, sizeof error);
      _exit(127);
    }
    // The reaper's own copy must go, or the read below would wait forever after a successful exec.
    close(started[1]);
    if (command > 0) {
      // Its own group before anything can be asked to kill it.
      (void)setpgid(command, command);
      commandGroup = command;
    }
    int error = 0;
    const bool notStarted =
        command < 0 || read(started[0], &error, sizeof error) == static_cast<ssize_t>(sizeof error);
    if (command < 0) {
      error = errno;
    }
    int status = 0;
    // The guard matters when fork() failed: waitpid(-1) would mean whichever child there is.
    while (command > 0 && waitpid(command, &status, 0) < 0 && errno == EINTR) {
    }
    if (command > 0) {
      (void)kill(-command, SIGKILL);  // what the command left behind
    }
    // A missing program gives {0, ENOENT}. A command that exits with 1 gives {1, 256}, the raw
    // wait status that is decoded at the end.
    const int message[2] = {notStarted ? 0 : 1, notStarted ? error : status};
    (void)!write(report[1], message, sizeof message);
    _exit(0);
  }
  // With our writing end closed, a reaper that dies without reporting ends the read instead of
  // leaving it waiting.
  close(report[1]);
  if (messages != STDERR_FILENO) {
    close(messages);
  }
  int message[2] = {0, 0};
  const bool heard = readExactly(report[0], message, sizeof message);
  close(report[0]);
  int reaperStatus = 0;
  // Collects the reaper so that no zombie is left; its own status is not used.
  while (waitpid(reaper, &reaperStatus, 0) < 0 && errno == EINTR) {
  }
  if (!heard || message[0] == 0) {
    *failure = heard ? std::strerror(message[1]) : "the command's process was lost";
    return {};
  }
  ProcessEnd end;
  end.started = true;
  // On Linux, a raw status of 9 means killed by signal 9, and 256 means exited with 1.
  if (WIFSIGNALED(message[1])) {
    end.signal = WTERMSIG(message[1]);
  } else if (WIFEXITED(message[1])) {
    end.exited = true;
    end.exitStatus = WEXITSTATUS(message[1]);
  }
  return end;
}

bool processExists(int64_t pid) {
  // Signal 0 delivers nothing and only tests the target. EPERM means that the process exists but
  // belongs to someone else. Zero and negative numbers are excluded because kill() takes them as
  // groups.
  return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

int64_t ownProcessId() { return getpid(); }

}  // namespace sim
