// Output files on Windows (see OutputFile.h). A name that holds a device (NUL,
// CON) or a pipe is written in place; a link or junction is refused, since
// Windows resolves it only as a whole; anything else is written to a new file
// beside it (_O_CREAT | _O_EXCL) and moved over the name when whole.
#include "files/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include "files/internal/FdStreamBuf.h"

namespace files {
namespace {

// The count passed to _write is an unsigned int and its result an int, so a call is capped at 1
// GiB (1 << 30), which fits both. A short write is no error: FdStreamBuf::sync() calls again for
// the rest.
long long writeFd(int fd, const char* data, size_t bytes) {
  constexpr size_t kMostAtOnce = 1U << 30U;
  return _write(fd, data, static_cast<unsigned>(bytes < kMostAtOnce ? bytes : kMostAtOnce));
}

// Converts in two calls, one for the size and one to fill. The length is passed explicitly, so no
// terminator is counted, and a length of zero is an error to MultiByteToWideChar, hence the early
// return.
std::wstring wideOf(const std::string& utf8) {
  if (utf8.empty()) {
    return {};
  }
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string reasonOf(int error) { return std::generic_category().message(error); }
// GetLastError() codes are numbered apart from errno, so they need the system category for their
// text.
std::string systemReasonOf(DWORD error) {
  return std::system_category().message(static_cast<int>(error));
}

std::atomic<unsigned> temporaryCount{0};

}  // namespace

// `buffer` stands before `out`, which points to it, and so outlives it. An `fd` of -1 tells
// discard() that there is nothing to close.
struct OutputFile::Impl {
  internal::FdStreamBuf<writeFd> buffer;
  std::ostream out{&buffer};
  int fd = -1;
  std::wstring target;
  std::wstring temporary;  // empty when written in place
};

OutputFile::OutputFile(std::string name) : name_(std::move(name)) {}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open() {
  // Drops the state without closing or deleting anything, so it fits only while no descriptor is
  // stored in `impl_`. Afterwards commit() returns false and discard() does nothing.
  auto fail = [this](const std::string& reason) {
    failure_ = "cannot write " + name_ + ": " + reason;
    impl_.reset();
    return false;
  };
  impl_ = std::make_unique<Impl>();
  impl_->target = wideOf(name_);
  const DWORD attributes = GetFileAttributesW(impl_->target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return fail("a symbolic link or junction, which is not followed");
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return fail(reasonOf(EISDIR));
    }
  }
  // OPEN_EXISTING neither creates nor truncates, so this look leaves a regular file as it was.
  const HANDLE existing =
      CreateFileW(impl_->target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing != INVALID_HANDLE_VALUE && GetFileType(existing) != FILE_TYPE_DISK) {
    // On success the descriptor owns the handle and _close() ends both; only on failure is the
    // handle still ours to close.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(existing), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
      CloseHandle(existing);
      return fail(reasonOf(errno));
    }
    impl_->fd = fd;
  } else {
    if (existing != INVALID_HANDLE_VALUE) {
      CloseHandle(existing);
    }
    // A taken name leaves `fd` at -1 and the next count is tried: for log.txt in process 42,
    // log.txt.42-0.partial, then log.txt.42-1.partial.
    for (int attempt = 0; attempt < 100 && impl_->fd < 0; ++attempt) {
      impl_->temporary = impl_->target + L"." + std::to_wstring(_getpid()) + L"-" +
                         std::to_wstring(temporaryCount.fetch_add(1)) + L".partial";
      const errno_t rc =
          _wsopen_s(&impl_->fd, impl_->temporary.c_str(),
                    _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE);
      if (rc != 0 && rc != EEXIST) {
        impl_->temporary.clear();
        return fail(reasonOf(rc));
      }
    }
    if (impl_->fd < 0) {
      impl_->temporary.clear();
      return fail(reasonOf(EEXIST));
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
  std::string reason;
  if (!impl_->buffer.drain()) {
    reason = reasonOf(impl_->buffer.error());
  } else if (impl_->out.bad()) {
    reason = reasonOf(EIO);
  }
  const int fd = impl_->fd;
  // Cleared before _close(), so that discard() on a later failure cannot close the same number
  // twice.
  impl_->fd = -1;
  if (_close(fd) != 0 && reason.empty()) {
    reason = reasonOf(errno);
  }
  // The move comes after the close, because Windows does not rename a file still open without
  // delete sharing.
  if (reason.empty() && !impl_->temporary.empty() &&
      !MoveFileExW(impl_->temporary.c_str(), impl_->target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    reason = systemReasonOf(GetLastError());
  }
  if (!reason.empty()) {
    failure_ = "cannot write " + name_ + ": " + reason;
    discard();
    return false;
  }
  // With the state gone, the destructor's discard() leaves the finished file alone.
  impl_.reset();
  return true;
}

void OutputFile::discard() {
  if (!impl_) {
    return;
  }
  if (impl_->fd >= 0) {
    _close(impl_->fd);
  }
  if (!impl_->temporary.empty()) {
    DeleteFileW(impl_->temporary.c_str());
  }
  impl_.reset();
}

void ignoreFileSizeSignal() {}

}  // namespace files
