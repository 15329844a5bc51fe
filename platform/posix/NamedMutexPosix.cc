// Named mutexes shared between the processes of one user.
//
// The mutex itself is a robust, process-shared, recursive pthread mutex in a
// small file that every process holding the name maps. Around it sits the
// machinery that gives names the lifetime of their handles:
//
// - Place. All files live in one private directory per user (mode 0700, owned
//   by the user, never reached through a symlink). A name becomes a file name
//   by keeping [A-Za-z0-9_-] and writing every other byte as %XX, so no name can
//   point outside the directory. Each file is opened with O_NOFOLLOW and must be
//   a regular file of ours with one link and no group or other rights; anything
//   else at that place is refused and left exactly as it was.
//
// - Liveness. A process that has the name open holds a shared flock() on the
//   file. The kernel drops it when the process ends in any way, kill -9
//   included, so "somebody has this name open" is "somebody holds a shared
//   lock", and an exclusive non-blocking probe answers it.
//
// - Serialisation. Opening and closing take an exclusive flock() on the
//   directory, so that no probe, initialisation or unlink of one process runs
//   between the steps of another's. Under it:
//     open:  create the file if missing; probe. If the probe succeeds nobody
//            has the name: the file is stale or new, so initialise the mutex
//            afresh and downgrade to the shared lock ("created"). Otherwise
//            take the shared lock and map what is there ("already existed").
//     close: probe (an upgrade from our shared lock). If it succeeds we were
//            the last: unlink the file. Either way unmap and close.
//   flock() conversions are not atomic (a failed non-blocking upgrade leaves no
//   lock at all), which is harmless only because they happen under the
//   directory lock and, on close, we are letting go anyway.
//
// - Space. A new file gets its pages reserved (posix_fallocate) before it is
//   mapped: a file that is only sized with ftruncate is sparse, and when the
//   file system is full the first store into the mapping would raise SIGBUS
//   instead of failing a call. The size limit (RLIMIT_FSIZE) is checked first,
//   because growing a file past it raises SIGXFSZ, and the program's signal
//   handling is not ours to change. The file's mode is set to 0600 whatever
//   the umask, so that a copy started with a harsh umask cannot lock the
//   others out.
//
// - Removal. Anyone with the user's rights can remove the directory or the
//   file while copies have it open (by hand, or a cleaner of /dev/shm or
//   /tmp). The next copy then makes a new file, a second mutex that does not
//   exclude the first, and nothing can join the two. What we can keep is that
//   closing never unlinks a file other than the one it has open (the inode at
//   the name is compared under the directory lock), and that a process whose
//   file has gone says so on standard error when it next opens or closes the
//   name. A check while the copies run would cost a system call on every lock,
//   or a watching thread in every process; neither is paid for a fault that
//   only a user's own hand causes.
//
// - Descriptors. A process may start with standard input, output or error
//   closed; the next open() would then return 0, 1 or 2, and whatever is later
//   written to "standard error" (by the dynamic loader, a sanitizer, a library)
//   would land in the live mutex. While we open our objects every free slot
//   among 0, 1 and 2 holds a placeholder that cannot be written, so that our
//   descriptors are above 2 from the first instant.
//
// - Failures. Every refusal and every failed step is described in
//   OpenedMutex::failure (the object, the step, the system's reason), so that a
//   person can mend it; the caller decides where it goes.
//
// - One mapping per name per process. A second open() of the file in the same
//   process would get a new open file description whose flock() conflicts with
//   our own, so a process keeps one descriptor and one mapping per name with a
//   count of its handles; a second handle in the same process reports "already
//   existed" from that count.
//
// - Ownership. pthread gives us thread ownership, recursion, EPERM for a
//   release by a non-owner and EOWNERDEAD when the owner's thread or process
//   died holding it; we make such a mutex consistent and report kAbandoned.
//   Nothing of ours is kept beside it on the way in or out, so a lock costs
//   what the pthread mutex costs; and the open hands out the mutex's address
//   (OpenedMutex::direct), so that an INFINITE wait and a release are the
//   pthread call inline in the caller, with no call into this file between
//   (platform/DirectMutex.h). Where we need the owner, it is the thread id
//   in the mutex's word (the kernel's robust-futex protocol): closing the last
//   handle never unmaps memory that a live thread of ours still owns, since
//   its robust list points there and the kernel writes to it when that thread
//   ends.
//   Priority inheritance is left off: its timed waits cannot use the monotonic
//   clock.
//
// - Containers. Thread ids are numbered by each PID namespace, and the kernel
//   and pthread recognise an owner by that number alone: two copies in
//   different PID namespaces that share one /dev/shm (a container with the
//   host's IPC, `unshare -p`) would take each other's cars for their own,
//   enter together, and a waiter killed in one namespace would mark the mutex
//   of the same-numbered owner in another as abandoned. No protocol on top of
//   the robust mutex can repair that, so copies in different PID namespaces do
//   not meet: outside the first PID namespace a name's file carries the
//   namespace's identity (".pidns-<inode of the namespace>"), as two Windows
//   sessions each have their own names. Such a file that nobody holds any
//   more is removed by the next opener of any name, since no later namespace
//   would start it afresh.
//   The namespace is /proc/self/ns/pid, or where /proc cannot be read it is
//   asked of the kernel through a pidfd of our own process
//   (PIDFD_GET_PID_NAMESPACE, Linux 6.11 on), which needs no /proc: sandboxes
//   hide /proc from some processes of a namespace and not from others, and
//   those must still meet; both name the same namespace alike. A process
//   that gets neither answer cannot know whom it would meet, and a wrong
//   guess is a crash or two cars in the house; so it meets nobody: its mutexes
//   live in its own memory, and it says why once on standard error.
//   User namespaces are seen through instead: the directory is named by the
//   real user, so a user's copies inside `unshare -U -r` or a rootless
//   container meet the same user's copies outside it, and never take the
//   name of the user they appear as inside (root's, usually). The kernel
//   shows a process only the map to the namespace one level up
//   (/proc/self/uid_map), and nothing of the levels above. So: in the first
//   user namespace the id is our own; one level down it is the map's (the
//   level is counted by making namespaces below until the kernel's limit of
//   32 levels, in a child process); at any depth a directory that the kernel
//   shows as owned by us is ours, since it shows an owner as our id only when
//   it is us. A process deeper down whose user has no directory yet cannot
//   name the right one, and any other could be somebody else's (root's,
//   whom it would lock out): it meets nobody, as above, and says so.
//   Both are looked up once, when the first name is opened; a lock pays
//   nothing.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/NamedMutex.h"
#include "platform/posix/DirectMutexPosix.h"
#include "platform/posix/NamedMutexPosix.h"

#if defined(__SANITIZE_THREAD__)
#define PHUS_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PHUS_THREAD_SANITIZER 1
#endif
#endif

namespace platform {
namespace {

constexpr uint32_t kMagic = 0x51454C4DU;  // "QELM"
constexpr uint32_t kLayoutVersion = 1;

// The contents of the shared file.
struct SharedBlock {
  uint32_t magic;
  uint32_t version;
  DirectMutex direct;  // the pthread mutex itself, as callers lock it inline
};
// The file's layout is that of a bare pthread_mutex_t at this place, so the
// layout version stays.
static_assert(sizeof(DirectMutex) == sizeof(pthread_mutex_t) &&
              offsetof(SharedBlock, direct) == 2 * sizeof(uint32_t));

constexpr size_t kFileSize = 4096;

// Begins the part of a file's name that says which PID namespace opened it;
// an encoded name never holds a '.'.
constexpr std::string_view kPidNamespaceMark = ".pidns-";
static_assert(sizeof(SharedBlock) <= kFileSize);

// The thread id that owns `mutex`, 0 when nobody does (or the owner died). The
// mask is the kernel's: the word's two top bits flag waiters and a dead owner.
inline pid_t ownerTid(const pthread_mutex_t& mutex) {
  constexpr unsigned kTidMask = 0x3FFFFFFFU;
  const auto word = __atomic_load_n(&mutex.__data.__lock, __ATOMIC_RELAXED);
  return static_cast<pid_t>(static_cast<unsigned>(word) & kTidMask);
}

}  // namespace

// One per name per process; a handle is a pointer to it.
struct NamedMutexEntry {
  std::string key;  // directory + "/" + file name, the registry's key
  std::string fileName;
  int directoryFd = -1;
  int fd = -1;
  SharedBlock* block = nullptr;
  int handles = 0;  // guarded by the registry mutex
};

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, NamedMutexEntry*> entries;
};

Registry& registry() {
  // Never destroyed: a thread may still close a handle while exit() runs.
  static Registry* const instance = new Registry;  // NOLINT(cppcoreguidelines-owning-memory)
  return *instance;
}

std::string encodeName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "m-";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || byte == '_' || byte == '-';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4U];
      out += kHex[byte & 0xFU];
    }
  }
  return out;
}

// "<what>: <step>: <the system's reason>", from errno as the failed call left it.
std::string systemFailure(const std::string& what, const char* step, int error = errno) {
  return what + ": " + step + ": " + std::system_category().message(error);
}

// "0750": a mode as chmod takes it.
std::string octal(mode_t mode) {
  std::string text;
  for (int shift = 9; shift >= 0; shift -= 3) {
    text += static_cast<char>('0' + ((mode >> static_cast<unsigned>(shift)) & 7U));
  }
  return text;
}

// "65534 (nobody)", or the bare number where the user database has no name.
std::string describeUser(uid_t uid) {
  std::string text = std::to_string(uid);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    text += std::string(" (") + found->pw_name + ")";
  }
  return text;
}

// Why `info`, found at `what`, is not a private object of ours; "" when it is.
// `kind` names it in the text ("directory", "file").
std::string whyNotPrivate(const std::string& what, const char* kind, const struct stat& info) {
  if (info.st_uid != geteuid()) {
    // The victim of another user's planted object can do nothing about it
    // alone, so say whom to ask.
    return what + ": " + kind + " belongs to user " + describeUser(info.st_uid) +
           ", not to this user " + describeUser(geteuid()) +
           "; only its owner or root can remove it";
  }
  if ((info.st_mode & 077U) != 0) {
    return what + ": " + kind + " has group or other rights (mode " + octal(info.st_mode) + ")";
  }
  return {};
}

// Why opening `name` (relative to `directoryFd`, a directory's descriptor or
// AT_FDCWD) as a `kind` of type `type` (S_IFDIR, S_IFREG) failed with `error`:
// what is there, when that says more than the system's reason (a symlink
// refused by O_NOFOLLOW, another user's object that we may not even read).
std::string whyNotOpened(int directoryFd, const std::string& name, const std::string& path,
                         const char* kind, mode_t type, const char* step, int error) {
  struct stat info {};
  if (fstatat(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(info.st_mode)) {
      return path + ": a symbolic link, not a " + kind + " of ours";
    }
    if ((info.st_mode & S_IFMT) == type) {
      if (std::string why = whyNotPrivate(path, kind, info); !why.empty()) {
        return why;
      }
    }
  }
  return systemFailure(path, step, error);
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Writes one line to standard error in one write, so that it cannot be torn by
// another thread's output. Best effort: there may be nobody to tell.
void notice(const std::string& text) {
  const std::string line = text + "\n";
  const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  static_cast<void>(written);
}

// While it lives, every descriptor among 0, 1 and 2 that was free holds a
// placeholder (an O_PATH descriptor of "/", which fails every read and write
// just as a closed descriptor does), so that what we open meanwhile lands
// above 2. Moving a descriptor up after the fact would leave a moment in
// which a write to standard error, even the dynamic loader's while it binds
// the call that moves it, reaches the mutex.
class StandardSlotsTaken {
 public:
  StandardSlotsTaken() {
    for (;;) {
      const int fd = open("/", O_PATH | O_CLOEXEC);
      if (fd < 0) {
        break;  // nothing we open can land low then either, unless one is freed
      }
      if (fd > STDERR_FILENO) {
        close(fd);
        break;
      }
      placeholders_.push_back(fd);
    }
  }
  ~StandardSlotsTaken() {
    for (const int fd : placeholders_) {
      close(fd);
    }
  }
  StandardSlotsTaken(const StandardSlotsTaken&) = delete;
  StandardSlotsTaken& operator=(const StandardSlotsTaken&) = delete;

 private:
  std::vector<int> placeholders_;
};

// Opens `path` as our private directory, creating it (mode 0700) when missing.
// Returns -1, with the reason in `failure`, if what is there is not a private
// directory of ours.
int openPrivateDirectory(const std::string& path, std::string* failure) {
  if (mkdir(path.c_str(), 0700) == 0) {
    // The umask may have taken rights we need, even the right to read it; it
    // cannot have added any. Nobody else can replace what we just made in a
    // sticky /dev/shm or /tmp, and what is opened below is checked anyway.
    if (chmod(path.c_str(), 0700) != 0) {
      *failure = systemFailure(path, "setting the directory's mode 0700");
      return -1;
    }
  } else if (errno != EEXIST) {
    *failure = systemFailure(path, "creating the directory");
    return -1;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *failure =
        whyNotOpened(AT_FDCWD, path, path, "directory", S_IFDIR, "opening the directory", errno);
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    *failure = systemFailure(path, "examining the directory");
  } else if (!S_ISDIR(info.st_mode)) {
    *failure = path + ": not a directory";
  } else {
    *failure = whyNotPrivate(path, "directory", info);
  }
  if (!failure->empty()) {
    close(fd);
    return -1;
  }
  return fd;
}

int flockRetrying(int fd, int operation) {
  int rc = 0;
  do {
    rc = flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Gives a new or stale file its size with every page allocated. "" on success.
std::string reserveSpace(int fd, const std::string& path) {
  static const std::string kStep = "reserving " + std::to_string(kFileSize) + " bytes";
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < kFileSize) {
    return path + ": " + kStep + ": the file size limit (RLIMIT_FSIZE) is " +
           std::to_string(limit.rlim_cur) + " bytes";
  }
  // Emptied first, so that the reserved pages are zero.
  if (ftruncate(fd, 0) != 0) {
    return systemFailure(path, "emptying the stale file");
  }
  int rc = 0;
  do {
    rc = posix_fallocate(fd, 0, static_cast<off_t>(kFileSize));
  } while (rc == EINTR);
  if (rc != 0) {
    // Nothing of ours is in it; leave it empty so that it takes no space.
    static_cast<void>(ftruncate(fd, 0));
    return systemFailure(path, kStep.c_str(), rc);
  }
  return {};
}

int initialiseBlock(SharedBlock* block) {
  pthread_mutexattr_t attributes;
  int rc = pthread_mutexattr_init(&attributes);
  if (rc != 0) {
    return rc;
  }
  rc = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  if (rc == 0) {
    rc = pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  }
  if (rc == 0) {
    rc = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  }
  if (rc == 0) {
    rc = pthread_mutex_init(&block->direct.mutex, &attributes);
  }
  pthread_mutexattr_destroy(&attributes);
  if (rc == 0) {
    block->version = kLayoutVersion;
    block->magic = kMagic;
  }
  return rc;
}

// What attach() made of the file.
struct Attached {
  SharedBlock* block = nullptr;  // nullptr: failed, and `failure` says why
  int fd = -1;
  bool existed = false;
  std::string failure;
};

// Opens the file, under the directory lock, and leaves the shared liveness lock
// held on success. On failure the file is closed.
Attached attach(int directoryFd, const std::string& fileName, const std::string& path) {
  Attached result;
  const int fd = openat(directoryFd, fileName.c_str(),
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    result.failure = whyNotOpened(directoryFd, fileName, path, "file", S_IFREG, "opening", errno);
    return result;
  }
  auto fail = [&](std::string why) {
    close(fd);
    result.failure = std::move(why);
    return result;
  };
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    return fail(systemFailure(path, "examining"));
  }
  if (!S_ISREG(info.st_mode)) {
    return fail(path + ": not a regular file");
  }
  if (info.st_nlink != 1) {
    return fail(path + ": file has " + std::to_string(info.st_nlink) + " links, not 1");
  }
  if (std::string why = whyNotPrivate(path, "file", info); !why.empty()) {
    return fail(std::move(why));
  }
  // A file we just made carries the umask's mode, perhaps 0400, which would
  // shut every other copy out (and, once this one is gone, every later run).
  if ((info.st_mode & 07777U) != 0600 && fchmod(fd, 0600) != 0) {
    return fail(systemFailure(path, "setting the file's mode 0600"));
  }

  const bool nobodyHasIt = flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (!nobodyHasIt && errno != EWOULDBLOCK) {
    return fail(systemFailure(path, "probing whether it is in use"));
  }
  if (nobodyHasIt) {
    // Stale or new: whatever the file holds belongs to nobody alive.
    if (std::string why = reserveSpace(fd, path); !why.empty()) {
      return fail(std::move(why));
    }
  } else {
    if (flockRetrying(fd, LOCK_SH) != 0) {
      return fail(systemFailure(path, "taking the shared lock"));
    }
    if (fstat(fd, &info) != 0) {
      return fail(systemFailure(path, "examining"));
    }
    if (info.st_size != static_cast<off_t>(kFileSize)) {
      // Cut short by hand while in use, perhaps: mapping it would crash us.
      return fail(path + ": in use, but has " + std::to_string(info.st_size) + " bytes, not " +
                  std::to_string(kFileSize));
    }
  }

  void* memory = mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    return fail(systemFailure(path, "mapping"));
  }
  auto* block = static_cast<SharedBlock*>(memory);
  std::string why;
  if (nobodyHasIt) {
    if (const int rc = initialiseBlock(block); rc != 0) {
      why = systemFailure(path, "initialising the mutex", rc);
    }
  } else if (block->magic != kMagic || block->version != kLayoutVersion) {
    why = path + ": in use, but holds no mutex of this layout";
  }
  // Downgrade to the shared liveness lock; the directory lock keeps every other
  // probe out of the gap that the conversion opens.
  if (why.empty() && nobodyHasIt && flockRetrying(fd, LOCK_SH) != 0) {
    why = systemFailure(path, "taking the shared lock");
  }
  if (!why.empty()) {
    munmap(memory, kFileSize);
    return fail(std::move(why));
  }
  result.block = block;
  result.fd = fd;
  result.existed = !nobodyHasIt;
  return result;
}

// A name opened in another PID namespace has a file of its own, which this
// namespace never meets again, and which no later namespace starts afresh the
// way a stale file of one's own name is (a new namespace gets a new number): a
// copy killed in a container would leave its file here for good. So whoever
// opens a name removes every other namespace's file that nobody has open.
// Runs under the directory lock, where no process is between making a file
// and taking its shared lock.
void removeOtherNamespacesStaleFiles(int directoryFd, const std::string& ownFileName) {
  const int listFd = openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) {
    return;
  }
  DIR* listing = fdopendir(listFd);
  if (listing == nullptr) {
    close(listFd);
    return;
  }
  const std::string_view ownSuffix =
      std::string_view(ownFileName)
          .substr(std::min(ownFileName.size(), ownFileName.find(kPidNamespaceMark)));
  std::vector<std::string> others;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    const size_t mark = name.find(kPidNamespaceMark);
    if (mark != std::string_view::npos && name.substr(mark) != ownSuffix) {
      others.emplace_back(name);
    }
  }
  closedir(listing);
  for (const std::string& name : others) {
    const int fd =
        openat(directoryFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
        info.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlinkat(directoryFd, name.c_str(), 0);
    }
    close(fd);
  }
}

// Whether the name at `path` still leads to the file we have open; other
// copies find the mutex by that name.
bool stillReachable(const NamedMutexEntry& entry) {
  struct stat ours {};
  struct stat there {};
  return fstat(entry.fd, &ours) == 0 &&
         fstatat(AT_FDCWD, entry.key.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
         sameFile(ours, there);
}

void noticeRemoved(const NamedMutexEntry& entry) {
  notice(entry.key +
         ": this process's mutex file was removed while in use; copies started since then "
         "use another mutex and are not excluded from this one");
}

// A finite wait (0 only tries). Out of line: the program itself always waits
// without limit.
[[gnu::noinline]] int lockWithTimeout(pthread_mutex_t* mutex, uint32_t milliseconds) {
  if (milliseconds == 0) {
    return pthread_mutex_trylock(mutex);
  }
#if defined(PHUS_THREAD_SANITIZER)
  // ThreadSanitizer does not see pthread_mutex_clocklock and would take the
  // matching unlock for an unlock of an unlocked mutex; timedlock it knows.
  // Only sanitizer builds pay with a deadline on the settable clock.
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
#else
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
#endif
  deadline.tv_sec += static_cast<time_t>(milliseconds / 1000U);
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000U) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
#if defined(PHUS_THREAD_SANITIZER)
  return pthread_mutex_timedlock(mutex, &deadline);
#else
  return pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
#endif
}

// Reads a small file of /proc whole; "" where it cannot be read.
std::string readProcFile(const char* path) {
  std::string text;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return text;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fd);
  return text;
}

// The ioctls of a pidfd that open one of its process's namespaces (Linux
// 6.11 on), from <linux/pidfd.h>, which older systems lack.
constexpr unsigned long kPidfdGetPidNamespace = _IO(0xFF, 5);
constexpr unsigned long kPidfdGetUserNamespace = _IO(0xFF, 9);

// A descriptor of this process's namespace of one kind: from /proc/self/ns/,
// or where that cannot be read from a pidfd, which needs no /proc (asked
// second only because tools such as valgrind do not know the call yet). -1
// where neither can be had.
int openOwnNamespace(unsigned long pidfdRequest, const char* procPath) {
  if (const int ns = open(procPath, O_RDONLY | O_CLOEXEC); ns >= 0) {
    return ns;
  }
  const auto pidfd = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
  if (pidfd < 0) {
    return -1;
  }
  const int ns = ioctl(pidfd, pidfdRequest, 0);
  close(pidfd);
  return ns;
}

// The inode that names a namespace; 0 where it cannot be had.
ino_t namespaceInode(unsigned long pidfdRequest, const char* procPath) {
  const int fd = openOwnNamespace(pidfdRequest, procPath);
  if (fd < 0) {
    return 0;
  }
  struct stat info {};
  const bool known = fstat(fd, &info) == 0;
  close(fd);
  return known ? info.st_ino : 0;
}

// The first namespaces' inodes, fixed by the kernel.
constexpr ino_t kFirstPidNamespace = 0xEFFFFFFCU;
constexpr ino_t kFirstUserNamespace = 0xEFFFFFFDU;
// The user id an unmapped owner shows as.
constexpr uid_t kOverflowUid = 65534;

// The effective user id as the user namespace above this one numbers it:
// /proc/self/uid_map has one line "first-inside first-outside count" per
// range. Nothing where the map cannot be read or does not hold it.
std::optional<uid_t> userIdOneLevelUp() {
  const uid_t inside = geteuid();
  const std::string map = readProcFile("/proc/self/uid_map");
  const char* at = map.c_str();
  for (;;) {
    char* end = nullptr;
    unsigned long fields[3] = {};
    for (unsigned long& field : fields) {
      field = std::strtoul(at, &end, 10);
      if (end == at) {
        return std::nullopt;
      }
      at = end;
    }
    const auto [first, outside, count] = fields;
    if (inside >= first && inside - first < count) {
      return static_cast<uid_t>(outside + (inside - first));
    }
  }
}

// For the child of userNamespaceIsOneLevelDown(): a write of `text` to the
// /proc file `path` by the system's calls alone.
bool writeProcFileRaw(const char* path, const std::string& text) {
  const long fd = syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool written =
      syscall(SYS_write, fd, text.data(), text.size()) == static_cast<long>(text.size());
  syscall(SYS_close, fd);
  return written;
}

// Whether this process's user namespace is a child of the first one. The
// kernel tells no process the levels above its own namespace, but it allows
// 32 levels below the first: a child process that makes namespaces inside one
// another until the kernel refuses (ENOSPC) counts 32 exactly when it started
// one level down. Any other answer (fewer, or namespaces not allowed at all)
// is "not known to be".
bool userNamespaceIsOneLevelDown() {
  static const std::string kDeny = "deny", kRootMap = "0 0 1";
  const std::string firstUidMap = "0 " + std::to_string(geteuid()) + " 1";
  const std::string firstGidMap = "0 " + std::to_string(getegid()) + " 1";
  // Started by the system call itself, not fork(): a sanitizer's fork() gives
  // the child a thread of its own again, and a process of two threads may
  // not enter a user namespace. The child uses the system's calls alone, as
  // it is a copy of a process whose other threads may hold any lock.
  const auto child = static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
  if (child < 0) {
    return false;
  }
  if (child == 0) {
    for (int made = 0; made < 40; ++made) {
      if (syscall(SYS_unshare, CLONE_NEWUSER) != 0) {
        syscall(SYS_exit_group, errno == ENOSPC ? made : 255);
      }
      // A namespace without a map for its maker allows none below it; below
      // the first, the maker is root of the one above.
      writeProcFileRaw("/proc/self/setgroups", kDeny);
      if (!writeProcFileRaw("/proc/self/uid_map", made == 0 ? firstUidMap : kRootMap) ||
          !writeProcFileRaw("/proc/self/gid_map", made == 0 ? firstGidMap : kRootMap)) {
        syscall(SYS_exit_group, 255);
      }
    }
    syscall(SYS_exit_group, 255);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 32;
}

// Whether `path` is a directory that the kernel shows as this user's own (an
// owner is shown as our id only when it is ours).
bool isOwnDirectory(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

// The one directory "<base>/qel-mutex-<number>" that the kernel shows as ours;
// "" where there is none, or more than one.
std::string findOwnDirectory(const std::string& base) {
  if (geteuid() == kOverflowUid) {
    return {};  // every unmapped owner would look like us
  }
  DIR* listing = opendir(base.c_str());
  if (listing == nullptr) {
    return {};
  }
  std::vector<std::string> ours;
  static constexpr std::string_view kPrefix = "qel-mutex-";
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.substr(0, kPrefix.size()) == kPrefix && name.size() > kPrefix.size() &&
        name.find_first_not_of("0123456789", kPrefix.size()) == std::string_view::npos &&
        isOwnDirectory(base + "/" + std::string(name))) {
      ours.push_back(base + "/" + std::string(name));
    }
  }
  closedir(listing);
  return ours.size() == 1 ? ours.front() : std::string();
}

// What this process's namespaces make of the place and names of its mutexes.
struct Identity {
  std::string directory;  // the real user's directory; "" where it cannot be told
  std::string pidSuffix;  // "" in the first PID namespace, else ".pidns-<inode>"
  bool pidKnown = false;
  std::string whyAlone;  // why this process shares its mutexes with nobody; "" when it does
};

Identity findIdentity() {
  Identity identity;
  struct stat info {};
  const std::string base =
      (stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode)) ? "/dev/shm" : "/tmp";
  const std::string prefix = base + "/qel-mutex-";

  if (const ino_t pidNamespace = namespaceInode(kPidfdGetPidNamespace, "/proc/self/ns/pid");
      pidNamespace != 0) {
    identity.pidKnown = true;
    if (pidNamespace != kFirstPidNamespace) {
      identity.pidSuffix = std::string(kPidNamespaceMark) + std::to_string(pidNamespace);
    }
  }

  const ino_t userNamespace = namespaceInode(kPidfdGetUserNamespace, "/proc/self/ns/user");
  if (userNamespace == kFirstUserNamespace) {
    identity.directory = prefix + std::to_string(geteuid());
  } else {
    // In a user namespace, or where nothing tells. The map gives the id one
    // level up, which is the real one only one level down; a directory that
    // the kernel shows as ours is ours at any depth.
    // The map's id is taken for two reasons, in this order: its directory
    // is shown as ours, or we are known to be one level down.
    const std::optional<uid_t> up = userIdOneLevelUp();
    if (up && isOwnDirectory(prefix + std::to_string(*up))) {  // NOLINT(bugprone-branch-clone)
      identity.directory = prefix + std::to_string(*up);
    } else if (std::string found = findOwnDirectory(base); !found.empty()) {
      identity.directory = std::move(found);
    } else if (up && userNamespace != 0 && userNamespaceIsOneLevelDown()) {
      identity.directory = prefix + std::to_string(*up);
    }
  }

  if (!identity.pidKnown) {
    identity.whyAlone =
        "cannot tell this process's PID namespace (neither a pidfd nor /proc/self/ns/pid "
        "answers)";
  } else if (identity.directory.empty()) {
    identity.whyAlone =
        "cannot tell this process's real user: its user namespace is not known to be one "
        "level below the first, whose map alone the kernel shows, and no directory " +
        prefix + "<user> is shown as its own";
  }
  return identity;
}

const Identity& identity() {
  static const Identity found = findIdentity();
  return found;
}

// What callers may lock inline. Not under ThreadSanitizer, whose releases
// must take releaseMutex()'s path (see there).
DirectMutex* directOf(NamedMutexEntry& entry) {
#if defined(PHUS_THREAD_SANITIZER)
  static_cast<void>(entry);
  return nullptr;
#else
  return &entry.block->direct;
#endif
}

// A mutex that no other process can find, for a process that cannot tell
// whom it would meet (see "Containers" above). Says why once per process.
OpenedMutex openAlone(std::string_view name, const std::string& why) {
  OpenedMutex opened;
  const std::string key = "(alone)/" + encodeName(name);
  Registry& reg = registry();
  const std::lock_guard<std::mutex> guard(reg.mutex);
  if (const auto found = reg.entries.find(key); found != reg.entries.end()) {
    ++found->second->handles;
    opened.handle = found->second;
    opened.direct = directOf(*found->second);
    opened.alreadyExisted = true;
    return opened;
  }
  void* memory =
      mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    opened.failure = systemFailure("mutex '" + std::string(name) + "'", "mapping memory");
    return opened;
  }
  auto* block = static_cast<SharedBlock*>(memory);
  if (const int rc = initialiseBlock(block); rc != 0) {
    munmap(memory, kFileSize);
    opened.failure = systemFailure("mutex '" + std::string(name) + "'", "initialising", rc);
    return opened;
  }
  static bool told = false;  // guarded by the registry mutex
  if (!told) {
    told = true;
    notice(why + "; its named mutexes exclude no other process");
  }
  auto* entry = new NamedMutexEntry;  // NOLINT(cppcoreguidelines-owning-memory): the handle
  entry->key = key;
  entry->block = block;
  entry->handles = 1;
  reg.entries.emplace(key, entry);
  opened.handle = entry;
  opened.direct = directOf(*entry);
  return opened;
}

}  // namespace

std::string defaultMutexDirectory() { return identity().directory; }

std::string mutexFileName(std::string_view name) { return encodeName(name) + identity().pidSuffix; }

OpenedMutex openOrCreateMutex(std::string_view name) {
  if (identity().directory.empty()) {
    return openAlone(name, identity().whyAlone);
  }
  return openOrCreateMutexIn(identity().directory, name);
}

OpenedMutex openOrCreateMutexIn(const std::string& directory, std::string_view name) {
  OpenedMutex opened;
  if (name.size() > kMaxMutexNameBytes) {
    opened.failure = "mutex name of " + std::to_string(name.size()) + " bytes: at most " +
                     std::to_string(kMaxMutexNameBytes) + " are allowed";
    return opened;
  }
  if (!identity().pidKnown) {
    return openAlone(name, identity().whyAlone);
  }
  const std::string fileName = mutexFileName(name);
  const std::string key = directory + "/" + fileName;

  Registry& reg = registry();
  const std::lock_guard<std::mutex> guard(reg.mutex);
  if (const auto found = reg.entries.find(key); found != reg.entries.end()) {
    NamedMutexEntry* entry = found->second;
    // This handle shares the mapping of the others in this process, which is
    // the only way they exclude each other; if the file has gone, say so.
    if (!stillReachable(*entry)) {
      noticeRemoved(*entry);
    }
    ++entry->handles;
    opened.handle = entry;
    opened.direct = directOf(*entry);
    opened.alreadyExisted = true;
    return opened;
  }

  Attached attached;
  int directoryFd = -1;
  {
    const StandardSlotsTaken slots;
    directoryFd = openPrivateDirectory(directory, &opened.failure);
    if (directoryFd < 0) {
      return opened;
    }
    if (flockRetrying(directoryFd, LOCK_EX) != 0) {
      opened.failure = systemFailure(directory, "locking the directory");
      close(directoryFd);
      return opened;
    }
    removeOtherNamespacesStaleFiles(directoryFd, fileName);
    attached = attach(directoryFd, fileName, key);
    flock(directoryFd, LOCK_UN);
  }
  if (attached.block == nullptr) {
    close(directoryFd);
    opened.failure = std::move(attached.failure);
    return opened;
  }

  auto* entry = new NamedMutexEntry;  // NOLINT(cppcoreguidelines-owning-memory): the handle
  entry->key = key;
  entry->fileName = fileName;
  entry->directoryFd = directoryFd;
  entry->fd = attached.fd;
  entry->block = attached.block;
  entry->handles = 1;
  reg.entries.emplace(key, entry);
  opened.handle = entry;
  opened.direct = directOf(*entry);
  opened.alreadyExisted = attached.existed;
  return opened;
}

WaitResult waitForMutex(MutexHandle handle, uint32_t milliseconds) {
  if (handle == nullptr) [[unlikely]] {
    return WaitResult::kFailed;
  }
  DirectMutex& direct = handle->block->direct;
  if (milliseconds == INFINITE) {
    return directWait(direct);
  }
  const int rc = lockWithTimeout(&direct.mutex, milliseconds);
  if (rc == 0) [[likely]] {
    return WaitResult::kSignalled;
  }
  return afterUnusualWait(direct, rc);
}

bool releaseMutex(MutexHandle handle) {
  if (handle == nullptr) {
    return false;
  }
#if defined(PHUS_THREAD_SANITIZER)
  // ThreadSanitizer reports an unlock by a non-owner before pthread can
  // refuse it; the refusal is part of the contract, so ask first. Only
  // sanitizer builds pay for the system call, and they offer no direct path.
  if (ownerTid(handle->block->direct.mutex) != gettid()) {
    return false;
  }
#endif
  return directRelease(handle->block->direct);
}

bool closeMutex(MutexHandle handle) {
  if (handle == nullptr) {
    return false;
  }
  Registry& reg = registry();
  const std::lock_guard<std::mutex> guard(reg.mutex);
  if (--handle->handles > 0) {
    return true;
  }
  reg.entries.erase(handle->key);
  if (handle->fd < 0) {
    // Alone: nobody else has it. Kept mapped while a thread of ours owns it.
    if (ownerTid(handle->block->direct.mutex) == 0) {
      munmap(handle->block, kFileSize);
    }
    delete handle;  // NOLINT(cppcoreguidelines-owning-memory)
    return true;
  }

  flockRetrying(handle->directoryFd, LOCK_EX);
  // Only the file we have open may go: if ours was removed and another copy
  // has made a new one at the name, that one is alive and not ours to end.
  struct stat ours {};
  struct stat there {};
  const bool stillThere =
      fstat(handle->fd, &ours) == 0 &&
      fstatat(handle->directoryFd, handle->fileName.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      sameFile(ours, there);
  // Asked before the unlink, which would make the answer no.
  const bool reachable = stillThere && stillReachable(*handle);
  if (stillThere && flock(handle->fd, LOCK_EX | LOCK_NB) == 0) {
    unlinkat(handle->directoryFd, handle->fileName.c_str(), 0);
  }
  flock(handle->directoryFd, LOCK_UN);
  if (!reachable) {
    noticeRemoved(*handle);
  }

  // A thread of ours that still owns the mutex has it on its robust list; the
  // kernel writes to it when that thread ends, so the memory must stay.
  // Another process's thread with that id would fail the test, as would a
  // thread of ours that died owning it, whose list the kernel has walked.
  const pid_t owner = ownerTid(handle->block->direct.mutex);
  const bool ownedHere = owner != 0 && syscall(SYS_tgkill, getpid(), owner, 0) == 0;
  if (!ownedHere) {
    munmap(handle->block, kFileSize);
  }
  close(handle->fd);
  close(handle->directoryFd);
  delete handle;  // NOLINT(cppcoreguidelines-owning-memory)
  return true;
}

}  // namespace platform
