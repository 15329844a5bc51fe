// The frame of the host's pipes: a message's length as eight bytes in this
// machine's order, then its bytes. Every host sends a run's settings and a
// sweep worker's messages so, between processes of one executable on one
// machine; the order of the length's bytes is therefore never foreign. One
// bound on a frame's size for every host: a length above it is not believed
// (it is a broken or foreign stream), so that nothing allocates what a
// stray length asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

// The largest frame, in bytes, far above any settings or message of ours.
inline constexpr uint64_t kMaxFrameBytes = uint64_t{1} << 30U;

// The bytes of `message` as one frame. REQUIRES: message.size() <=
// kMaxFrameBytes.
std::string framed(std::string_view message);

// Sends `message` as one frame on `fd`; false when it is too large or the
// descriptor fails or closes first.
bool writeFrame(int fd, std::string_view message);

// How reading a frame ended.
enum class FrameRead {
  kFrame,     // a whole frame was read
  kEnd,       // the input ended before a frame began
  kCut,       // the input ended, or failed, inside a frame
  kTooLarge,  // its length is above kMaxFrameBytes; nothing of it was kept
};

// Reads one frame from `fd` into `*message`, blocking until it is whole.
FrameRead readFrame(int fd, std::string* message);

// The frames of a stream that arrives in pieces of any size (a pipe read
// whenever it has something). Not thread-safe.
class FrameDecoder {
 public:
  // Adds what arrived. Returns false once a frame's length is above
  // kMaxFrameBytes: the stream cannot be read further, and add() keeps
  // nothing more.
  bool add(std::string_view bytes);

  // The next whole frame into `*message`, removed from what is kept; false
  // when no whole frame is there.
  bool next(std::string* message);

  // Whether the bytes kept so far end inside a frame (at the stream's end: a
  // cut frame), or a length was above the bound.
  bool broken() const { return tooLarge_ || pending_.size() > taken_; }
  bool tooLarge() const { return tooLarge_; }

 private:
  // Sets tooLarge_ when the next frame's length is there and above the bound.
  void checkLength();

  std::string pending_;  // what arrived and was not yet dropped
  size_t taken_ = 0;     // how much of pending_ next() has taken
  bool tooLarge_ = false;
};

}  // namespace sim
