// The files of a house of one's own, used so that no one else can change
// them between a check and a use: a directory held open from the moment it
// is checked, every name in it used through its descriptor; a student's file
// read only when it is a small regular file; the compiler in a process group
// of its own that ends with phus-sim. Part of the host seam (sim/host/Host.h):
// what to build, cache and keep is phus-sim's (sim/app/OwnHouse.cc). On a
// host that builds no houses these are never called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/host/Host.h"

namespace sim {

struct DirectoryEntry {
  std::string name;
  bool directory = false;
  uint64_t bytes = 0;
  int64_t modifiedSeconds = 0;  // since the epoch
};

// A directory held by its descriptor. Names given to its calls are of its
// own entries (no slash), never followed through a symbolic link.
// Not thread-safe to move; its calls may be made from several threads.
class HeldDirectory {
 public:
  HeldDirectory() = default;
  ~HeldDirectory();
  HeldDirectory(HeldDirectory&& other) noexcept;
  HeldDirectory& operator=(HeldDirectory&& other) noexcept;
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;

  explicit operator bool() const { return fd_ >= 0; }
  // The path it was opened by, for messages only.
  const std::string& path() const { return path_; }
  // A path by which another process (the compiler) reaches this very
  // directory, whatever becomes of path() meanwhile.
  std::string pathForOthers() const;

  // A fresh directory `prefix` + this process's id + "-" + six random
  // letters, mode 0700; nullopt with `*failure` when the system refuses.
  std::optional<HeldDirectory> makeFresh(const std::string& prefix, std::string* failure) const;
  // The entry `name` made a directory of this user's alone, if missing, and
  // held; nullopt with `*failure` when it is not one of this user's that
  // others may not write to.
  std::optional<HeldDirectory> ownDirectory(const std::string& name, std::string* failure) const;
  // A new file `name` (there must be none) with `bytes`, mode 0600.
  bool writeNew(const std::string& name, const std::string& bytes, std::string* failure) const;
  // Whether `name` is a regular file of this user's that others may not
  // write to.
  bool isOwnFile(const std::string& name) const;
  // Moves `from` here to `to` in `target` (replacing a file there).
  bool rename(const std::string& from, const HeldDirectory& target, const std::string& to,
              std::string* failure) const;
  // Removes `name` and, when it is a directory, everything in it.
  void remove(const std::string& name) const;
  // Marks `name` as used now (its modification time).
  void touch(const std::string& name) const;
  std::vector<DirectoryEntry> entries() const;
  // Opens `name`, one of this user's own files (isOwnFile()), for running
  // it: a descriptor the caller owns (closes on exec), or -1 with
  // `*failure`. For the host's own calls (the box).
  int openOwnExecutable(const std::string& name, std::string* failure) const;
  // Hands the command line `argv` over to the executable `name`, one of
  // this user's own files, run from its descriptor: this process becomes it.
  // Returns only when that fails, after a line on standard error.
  void handOver(const std::string& name, char** argv) const;

 private:
  HeldDirectory(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  friend std::optional<HeldDirectory> privateCacheDirectory(std::string* failure);
  int fd_ = -1;
  std::string path_;
};

// This user's cache root ($XDG_CACHE_HOME, else $HOME/.cache), made if
// missing, opened and checked: refused, with the reason in `*failure`, when
// another user (but the system's own, root) owns it, or others may write to
// it and it has no sticky bit; then its phus/ as ownDirectory() holds it.
std::optional<HeldDirectory> privateCacheDirectory(std::string* failure);

// How reading a student's file went.
enum class HouseFileRead {
  kRead,
  kRefused,     // not a regular file, or larger than asked: `*failure` says so of the file
  kUnreadable,  // the system would not let it be read: `*failure` is its reason
};

// Reads `path` whole when it is a regular file of at most `most` bytes. It is
// opened without blocking, so that a FIFO or a device is refused rather than
// waited on or read without end.
HouseFileRead readHouseFile(const std::string& path, size_t most, std::string* text,
                            std::string* failure);

// Runs `argv` (its first word looked up on PATH, never through a shell) in a
// process group of its own, with its standard output and standard error
// into `messagesFile` (empty: on phus-sim's standard error), and waits for
// it. The whole group is killed when phus-sim ends, however it ends, and when
// the command ends (what it left running goes with it). Not started:
// `*failure` says why.
ProcessEnd runCommandGroup(const std::vector<std::string>& argv, const std::string& messagesFile,
                           std::string* failure);

// Whether a process with this id exists (another's included).
bool processExists(int64_t pid);

// This process's id.
int64_t ownProcessId();

}  // namespace sim
