// The bytes of the messages between the simulator's
// processes: values appended as they lie in memory (both ends are the same
// executable on the same machine), and a reader that checks every read
// against the end of the message instead of trusting a length it was sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace sim {

// Appends the bytes of `value` as they lie in memory (native byte order).
template <typename T>
void appendRaw(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

// A length, then the bytes.
inline void appendString(std::string& out, std::string_view text) {
  appendRaw<uint64_t>(out, text.size());
  out.append(text);
}

// Reads a message front to back. A read past its end fails, leaves the value
// as it was and makes ok() false for good, so that a caller may read a whole
// record and look once.
class WireReader {
 public:
  explicit WireReader(std::string_view bytes) : bytes_(bytes) {}

  template <typename T>
  bool take(T* value) {
    if (!ok_ || bytes_.size() - at_ < sizeof(T)) {
      ok_ = false;
      return false;
    }
    std::memcpy(value, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return true;
  }
  // `size` bytes as they are.
  bool bytes(size_t size, std::string_view* into) {
    if (!ok_ || bytes_.size() - at_ < size) {
      ok_ = false;
      return false;
    }
    *into = bytes_.substr(at_, size);
    at_ += size;
    return true;
  }
  // A string written by appendString().
  bool string(std::string* into) {
    uint64_t size = 0;
    std::string_view text;
    if (!take(&size) || size > bytes_.size() - at_ || !bytes(static_cast<size_t>(size), &text)) {
      ok_ = false;
      return false;
    }
    into->assign(text);
    return true;
  }

  bool ok() const { return ok_; }
  bool atEnd() const { return at_ == bytes_.size(); }
  size_t position() const { return at_; }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace sim
