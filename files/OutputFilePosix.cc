// Output files on POSIX systems (see OutputFile.h). The name is looked at
// with lstat() first, which decides between a new file beside it and a write
// in place; a name that changes after the look cannot do harm: the new file
// is made with O_EXCL | O_NOFOLLOW, so nothing planted is ever opened, and a
// write in place opens without O_CREAT and checks what it opened.
#include "files/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/internal/FdStreamBuf.h"

namespace files {

struct OutputFile::Impl {
  internal::FdStreamBuf<::write> buffer;
  std::ostream out{&buffer};
  int fd = -1;
  std::string target;     // what is written: the name, or where its link leads
  std::string temporary;  // the new file beside it; "" when written in place
};

namespace {

std::string reasonOf(int error) { return std::generic_category().message(error); }

std::atomic<unsigned> temporaryCount{0};

// A new file beside `target`, under a name that this process has not used and
// that nothing else holds; -1 with errno set when it cannot be made.
int makeTemporary(const std::string& target, std::string* made) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *made = target + "." + std::to_string(getpid()) + "-" +
            std::to_string(temporaryCount.fetch_add(1)) + ".partial";
    const int fd = open(made->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  return -1;
}

}  // namespace

OutputFile::OutputFile(std::string name) : name_(std::move(name)) {}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open() {
  auto fail = [this](const std::string& reason) {
    failure_ = "cannot write " + name_ + ": " + reason;
    impl_.reset();
    return false;
  };
  impl_ = std::make_unique<Impl>();
  impl_->target = name_;
  struct stat info {};
  bool exists = lstat(name_.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) {
    return fail(reasonOf(errno));
  }
  if (exists && S_ISLNK(info.st_mode)) {
    if (info.st_uid != geteuid() && info.st_uid != 0) {
      return fail("a symbolic link of another user (" + std::to_string(info.st_uid) +
                  "), which is not followed");
    }
    char resolved[PATH_MAX];
    if (realpath(name_.c_str(), resolved) == nullptr) {
      return fail("a symbolic link that leads nowhere (" + reasonOf(errno) + ")");
    }
    impl_->target = resolved;
    exists = lstat(resolved, &info) == 0;
    if (!exists) {
      return fail(reasonOf(errno));
    }
  }
  if (exists && S_ISDIR(info.st_mode)) {
    return fail(reasonOf(EISDIR));
  }
  if (exists && !S_ISREG(info.st_mode)) {
    // A device, a FIFO, a terminal: what it is stays; only what is written
    // goes to it.
    const int fd = ::open(impl_->target.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      return fail(reasonOf(errno));
    }
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || S_ISREG(opened.st_mode)) {
      close(fd);
      return fail("it changed while it was opened");
    }
    impl_->fd = fd;
  } else {
    impl_->fd = makeTemporary(impl_->target, &impl_->temporary);
    if (impl_->fd < 0) {
      return fail(reasonOf(errno));
    }
  }
  impl_->buffer.attach(impl_->fd);
  return true;
}

std::ostream& OutputFile::stream() { return impl_->out; }

bool OutputFile::commit() {
  if (!impl_) {
    return false;
  }
  impl_->out.flush();
  int error = impl_->buffer.drain() ? 0 : impl_->buffer.error();
  if (error == 0 && impl_->out.bad()) {
    error = EIO;
  }
  const int fd = impl_->fd;
  impl_->fd = -1;
  if (close(fd) != 0 && error == 0) {
    error = errno;
  }
  if (error == 0 && !impl_->temporary.empty() &&
      rename(impl_->temporary.c_str(), impl_->target.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    failure_ = "cannot write " + name_ + ": " + reasonOf(error);
    discard();
    return false;
  }
  impl_.reset();
  return true;
}

void OutputFile::discard() {
  if (!impl_) {
    return;
  }
  if (impl_->fd >= 0) {
    close(impl_->fd);
  }
  if (!impl_->temporary.empty()) {
    unlink(impl_->temporary.c_str());
  }
  impl_.reset();
}

void ignoreFileSizeSignal() { (void)signal(SIGXFSZ, SIG_IGN); }

}  // namespace files
