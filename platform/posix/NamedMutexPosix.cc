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
// - One mapping per name per process. A second open() of the file in the same
//   process would get a new open file description whose flock() conflicts with
//   our own, so a process keeps one descriptor and one mapping per name with a
//   count of its handles; a second handle in the same process reports "already
//   existed" from that count.
//
// - Ownership. pthread gives us thread ownership, recursion, EPERM for a
//   release by a non-owner and EOWNERDEAD when the owner's thread or process
//   died holding it; we make such a mutex consistent and report kAbandoned. We
//   also remember which of our threads owns it, so that closing the last handle
//   never unmaps memory that an owning thread's robust list still points to.
//   Priority inheritance is left off: its timed waits cannot use the monotonic
//   clock.

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/NamedMutex.h"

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
  pthread_mutex_t mutex;
};

constexpr size_t kFileSize = 4096;
static_assert(sizeof(SharedBlock) <= kFileSize);

// Gives each thread of the process an id that is never reused, unlike a tid,
// at the thread's first call. The slot is constant-initialised (0: none yet)
// and the assignment kept out of line, so that the lock and unlock paths read
// a plain thread-local word and inline what surrounds it.
std::atomic<uint64_t> lastOwnerId{0};
thread_local uint64_t ownerIdOfThread = 0;

[[gnu::noinline]] uint64_t assignOwnerId() {
  ownerIdOfThread = lastOwnerId.fetch_add(1, std::memory_order_relaxed) + 1;
  return ownerIdOfThread;
}

inline uint64_t currentOwnerId() {
  const uint64_t id = ownerIdOfThread;
  return id != 0 ? id : assignOwnerId();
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
  // Which of our threads owns the mutex (0: none of ours) and how deep. Only
  // the owner writes them, while it owns the mutex; they are atomics because a
  // closer reads `owner` without owning, and because after an abandonment the
  // next owner's writes follow the dead owner's without a release between.
  std::atomic<uint64_t> owner{0};
  std::atomic<uint32_t> depth{0};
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

bool isPrivate(const struct stat& info) {
  return info.st_uid == geteuid() && (info.st_mode & 077U) == 0;
}

// Opens `path` as our private directory, creating it (mode 0700) when missing.
// Returns -1 if what is there is not a private directory of ours.
int openPrivateDirectory(const std::string& path) {
  const bool created = mkdir(path.c_str(), 0700) == 0;
  if (!created && errno != EEXIST) {
    return -1;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  if (created) {
    // The umask may have taken rights we need; it cannot have added any.
    fchmod(fd, 0700);
  } else if (!isPrivate(info)) {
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

bool initialiseBlock(SharedBlock* block) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) {
    return false;
  }
  bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
            pthread_mutex_init(&block->mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  if (ok) {
    block->version = kLayoutVersion;
    block->magic = kMagic;
  }
  return ok;
}

// Opens the file, under the directory lock, and leaves the shared liveness lock
// held on success. Returns the mapped block, or nullptr with the file closed.
SharedBlock* attach(int directoryFd, const std::string& fileName, int* fdOut, bool* existed) {
  const int fd = openat(directoryFd, fileName.c_str(),
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 || !isPrivate(info)) {
    close(fd);
    return nullptr;
  }

  const bool nobodyHasIt = flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (!nobodyHasIt && errno != EWOULDBLOCK) {
    close(fd);
    return nullptr;
  }
  if (nobodyHasIt) {
    // Stale or new: whatever the file holds belongs to nobody alive.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(kFileSize)) != 0) {
      close(fd);
      return nullptr;
    }
  } else if (flockRetrying(fd, LOCK_SH) != 0 || fstat(fd, &info) != 0 ||
             info.st_size != static_cast<off_t>(kFileSize)) {
    close(fd);
    return nullptr;
  }

  void* memory = mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  auto* block = static_cast<SharedBlock*>(memory);
  const bool usable = nobodyHasIt ? initialiseBlock(block)
                                  : block->magic == kMagic && block->version == kLayoutVersion;
  // Downgrade to the shared liveness lock; the directory lock keeps every other
  // probe out of the gap that the conversion opens.
  if (!usable || (nobodyHasIt && flockRetrying(fd, LOCK_SH) != 0)) {
    munmap(memory, kFileSize);
    close(fd);
    return nullptr;
  }
  *fdOut = fd;
  *existed = !nobodyHasIt;
  return block;
}

inline void noteOwned(NamedMutexEntry* entry, bool abandoned) {
  const uint64_t self = currentOwnerId();
  if (!abandoned && entry->owner.load(std::memory_order_relaxed) == self) {
    entry->depth.store(entry->depth.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return;
  }
  entry->depth.store(1, std::memory_order_relaxed);
  entry->owner.store(self, std::memory_order_relaxed);
}

int lockWithTimeout(pthread_mutex_t* mutex, uint32_t milliseconds) {
  if (milliseconds == INFINITE) {
    return pthread_mutex_lock(mutex);
  }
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

}  // namespace

std::string defaultMutexDirectory() {
  struct stat info {};
  const char* base = (stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode)) ? "/dev/shm" : "/tmp";
  return std::string(base) + "/qel-mutex-" + std::to_string(geteuid());
}

OpenedMutex openOrCreateMutex(std::string_view name) {
  static const std::string directory = defaultMutexDirectory();
  return openOrCreateMutexIn(directory, name);
}

OpenedMutex openOrCreateMutexIn(const std::string& directory, std::string_view name) {
  if (name.size() > kMaxMutexNameBytes) {
    return {};
  }
  const std::string fileName = encodeName(name);
  const std::string key = directory + "/" + fileName;

  Registry& reg = registry();
  const std::lock_guard<std::mutex> guard(reg.mutex);
  if (const auto found = reg.entries.find(key); found != reg.entries.end()) {
    ++found->second->handles;
    return {found->second, true, {}};
  }

  const int directoryFd = openPrivateDirectory(directory);
  if (directoryFd < 0) {
    return {};
  }
  if (flockRetrying(directoryFd, LOCK_EX) != 0) {
    close(directoryFd);
    return {};
  }
  int fd = -1;
  bool existed = false;
  SharedBlock* block = attach(directoryFd, fileName, &fd, &existed);
  flock(directoryFd, LOCK_UN);
  if (block == nullptr) {
    close(directoryFd);
    return {};
  }

  auto* entry = new NamedMutexEntry;  // NOLINT(cppcoreguidelines-owning-memory): the handle
  entry->key = key;
  entry->fileName = fileName;
  entry->directoryFd = directoryFd;
  entry->fd = fd;
  entry->block = block;
  entry->handles = 1;
  reg.entries.emplace(key, entry);
  return {entry, existed, {}};
}

WaitResult waitForMutex(MutexHandle handle, uint32_t milliseconds) {
  if (handle == nullptr) {
    return WaitResult::kFailed;
  }
  pthread_mutex_t* mutex = &handle->block->mutex;
  const int rc = lockWithTimeout(mutex, milliseconds);
  if (rc == 0) [[likely]] {
    noteOwned(handle, false);
    return WaitResult::kSignalled;
  }
  if (rc == EOWNERDEAD) {
    // The owner died holding it. We own it now; mark it usable again before
    // anything else touches it (an unlock first would make it unrecoverable).
    if (pthread_mutex_consistent(mutex) != 0) {
      return WaitResult::kFailed;
    }
    noteOwned(handle, true);
    return WaitResult::kAbandoned;
  }
  if (rc == ETIMEDOUT || rc == EBUSY) {
    return WaitResult::kTimedOut;
  }
  return WaitResult::kFailed;
}

bool releaseMutex(MutexHandle handle) {
  if (handle == nullptr) {
    return false;
  }
  const uint64_t self = currentOwnerId();
  if (handle->owner.load(std::memory_order_relaxed) != self) {
    return false;
  }
  // Settle our bookkeeping while we still own the mutex; the next owner writes
  // it as soon as the unlock lets it in.
  const uint32_t depth = handle->depth.load(std::memory_order_relaxed) - 1;
  handle->depth.store(depth, std::memory_order_relaxed);
  if (depth == 0) {
    handle->owner.store(0, std::memory_order_relaxed);
  }
  if (pthread_mutex_unlock(&handle->block->mutex) != 0) {
    handle->depth.store(depth + 1, std::memory_order_relaxed);
    handle->owner.store(self, std::memory_order_relaxed);
    return false;
  }
  return true;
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

  flockRetrying(handle->directoryFd, LOCK_EX);
  if (flock(handle->fd, LOCK_EX | LOCK_NB) == 0) {
    unlinkat(handle->directoryFd, handle->fileName.c_str(), 0);
  }
  flock(handle->directoryFd, LOCK_UN);

  // A thread of ours that still owns the mutex has it on its robust list; the
  // kernel writes to it when that thread ends, so the memory must stay.
  if (handle->owner.load(std::memory_order_relaxed) == 0) {
    munmap(handle->block, kFileSize);
  }
  close(handle->fd);
  close(handle->directoryFd);
  delete handle;  // NOLINT(cppcoreguidelines-owning-memory)
  return true;
}

}  // namespace platform
