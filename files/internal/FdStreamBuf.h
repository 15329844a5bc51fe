// Internal to files/: a stream buffer over a file descriptor, which keeps the
// reason of the first failed write for the one place that reports it.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <streambuf>

namespace files::internal {

// `Write` is the system's write: (fd, data, bytes) -> bytes written or < 0
// with errno set.
template <auto Write>
class FdStreamBuf : public std::streambuf {
 public:
  FdStreamBuf() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
  FdStreamBuf(const FdStreamBuf&) = delete;
  FdStreamBuf& operator=(const FdStreamBuf&) = delete;

  void attach(int fd) { fd_ = fd; }
  // The errno of the first failed write, 0 while none failed.
  int error() const { return error_; }
  // Writes out what is buffered; false after a failed write.
  bool drain() { return sync() == 0; }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) {
      return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override {
    if (error_ != 0) {
      return -1;
    }
    const char* at = pbase();
    while (at < pptr()) {
      const auto n = Write(fd_, at, static_cast<size_t>(pptr() - at));
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        error_ = n < 0 ? errno : EIO;
        return -1;
      }
      at += n;
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return 0;
  }

 private:
  int fd_ = -1;
  int error_ = 0;
  std::array<char, 64 * 1024> buffer_{};
};

}  // namespace files::internal
