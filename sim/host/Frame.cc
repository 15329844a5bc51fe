// The host's frames, written once for every host (see Frame.h).
#include "sim/host/Frame.h"

#include <cstring>

#include "sim/host/Host.h"

namespace sim {

std::string framed(std::string_view message) {
  const uint64_t size = message.size();
  std::string frame(sizeof size, '\0');
  std::memcpy(frame.data(), &size, sizeof size);
  frame.append(message);
  return frame;
}

bool writeFrame(int fd, std::string_view message) {
  return message.size() <= kMaxFrameBytes && writeAll(fd, framed(message));
}

FrameRead readFrame(int fd, std::string* message) {
  uint64_t size = 0;
  auto* sizeBytes = reinterpret_cast<char*>(&size);
  // The first byte apart, so that an input that ends between frames is told
  // from one that ends inside a length.
  if (!readExactly(fd, sizeBytes, 1)) {
    return FrameRead::kEnd;
  }
  if (!readExactly(fd, sizeBytes + 1, sizeof size - 1)) {
    return FrameRead::kCut;
  }
  if (size > kMaxFrameBytes) {
    return FrameRead::kTooLarge;
  }
  message->resize(static_cast<size_t>(size));
  return readExactly(fd, message->data(), message->size()) ? FrameRead::kFrame : FrameRead::kCut;
}

bool FrameDecoder::add(std::string_view bytes) {
  if (!tooLarge_) {
    // What next() took goes now, once, rather than at each frame.
    pending_.erase(0, taken_);
    taken_ = 0;
    pending_.append(bytes);
    checkLength();
  }
  return !tooLarge_;
}

void FrameDecoder::checkLength() {
  uint64_t size = 0;
  if (pending_.size() - taken_ >= sizeof size) {
    std::memcpy(&size, pending_.data() + taken_, sizeof size);
    tooLarge_ = size > kMaxFrameBytes;
  }
}

bool FrameDecoder::next(std::string* message) {
  uint64_t size = 0;
  if (tooLarge_ || pending_.size() - taken_ < sizeof size) {
    return false;
  }
  std::memcpy(&size, pending_.data() + taken_, sizeof size);
  if (pending_.size() - taken_ - sizeof size < size) {
    return false;
  }
  message->assign(pending_, taken_ + sizeof size, static_cast<size_t>(size));
  taken_ += sizeof size + static_cast<size_t>(size);
  checkLength();
  return true;
}

}  // namespace sim
