// The host's frame codec on real pipes: frames whole and in pieces, a stream
// that ends inside a frame, and a length above the bound, which must be
// refused before anything of that size is allocated.
#include "sim/host/Frame.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sim/host/Host.h"

namespace sim {
namespace {

// A pipe whose ends close with the fixture; the write end can be closed
// early to end the stream.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
  void TearDown() override {
    closeWriteEnd();
    close(fds_[0]);
  }
  int readEnd() const { return fds_[0]; }
  int writeEnd() const { return fds_[1]; }
  void closeWriteEnd() {
    if (fds_[1] >= 0) {
      close(fds_[1]);
      fds_[1] = -1;
    }
  }
  void send(const std::string& bytes) { ASSERT_TRUE(writeAll(writeEnd(), bytes)); }

 private:
  int fds_[2] = {-1, -1};
};

std::string lengthOnly(uint64_t size) {
  std::string bytes(sizeof size, '\0');
  std::memcpy(bytes.data(), &size, sizeof size);
  return bytes;
}

TEST_F(FrameTest, FramesReadBackInOrderThenTheEnd) {
  const std::vector<std::string> messages = {"settings", "", std::string(3, '\0'),
                                             std::string(100000, 'x')};
  std::string stream;
  for (const std::string& message : messages) {
    stream += framed(message);
  }
  FrameDecoder decoder;
  ASSERT_TRUE(decoder.add(stream));
  for (const std::string& message : messages) {
    std::string got;
    ASSERT_TRUE(decoder.next(&got)) << message.size();
    EXPECT_EQ(got, message);
  }
  std::string none;
  EXPECT_FALSE(decoder.next(&none));
  EXPECT_FALSE(decoder.broken());

  send(framed("one"));
  send(framed(""));
  closeWriteEnd();
  std::string got;
  ASSERT_EQ(readFrame(readEnd(), &got), FrameRead::kFrame);
  EXPECT_EQ(got, "one");
  ASSERT_EQ(readFrame(readEnd(), &got), FrameRead::kFrame);
  EXPECT_EQ(got, "");
  EXPECT_EQ(readFrame(readEnd(), &got), FrameRead::kEnd);
}

TEST_F(FrameTest, DecoderTakesAStreamInPiecesOfAnySize) {
  const std::string stream = framed("first") + framed("") + framed("the third message");
  for (size_t piece = 1; piece <= stream.size(); ++piece) {
    FrameDecoder decoder;
    std::vector<std::string> got;
    for (size_t at = 0; at < stream.size(); at += piece) {
      ASSERT_TRUE(decoder.add(std::string_view(stream).substr(at, piece)));
      std::string message;
      while (decoder.next(&message)) {
        got.push_back(message);
      }
    }
    EXPECT_EQ(got, (std::vector<std::string>{"first", "", "the third message"}))
        << "pieces of " << piece;
    EXPECT_FALSE(decoder.broken()) << "pieces of " << piece;
  }
}

// Where a stream ends inside a frame: in its length, or in its bytes.
TEST_F(FrameTest, ACutFrameIsToldFromTheEnd) {
  const std::string whole = framed("settings of a run");
  for (const size_t kept : {size_t{3}, sizeof(uint64_t), whole.size() - 1}) {
    FrameDecoder decoder;
    ASSERT_TRUE(decoder.add(whole.substr(0, kept)));
    std::string message;
    EXPECT_FALSE(decoder.next(&message)) << kept;
    EXPECT_TRUE(decoder.broken()) << kept;
    EXPECT_FALSE(decoder.tooLarge()) << kept;
  }
  send(whole.substr(0, whole.size() - 1));
  closeWriteEnd();
  std::string message;
  EXPECT_EQ(readFrame(readEnd(), &message), FrameRead::kCut);
}

TEST_F(FrameTest, ACutLengthIsACutFrame) {
  send(lengthOnly(5).substr(0, 3));
  closeWriteEnd();
  std::string message;
  EXPECT_EQ(readFrame(readEnd(), &message), FrameRead::kCut);
}

// A length above the bound is refused as soon as it is read: nothing of that
// size is allocated (the message stays as it was) and nothing after it is
// read as a frame.
TEST_F(FrameTest, AnOversizedFrameIsRefusedAtItsLength) {
  for (const uint64_t size : {kMaxFrameBytes + 1, ~uint64_t{0}}) {
    FrameDecoder decoder;
    EXPECT_FALSE(decoder.add(lengthOnly(size) + "tail")) << size;
    std::string message;
    EXPECT_FALSE(decoder.next(&message)) << size;
    EXPECT_TRUE(decoder.tooLarge()) << size;
    EXPECT_TRUE(decoder.broken()) << size;
    EXPECT_FALSE(decoder.add(framed("later"))) << size;
    EXPECT_FALSE(decoder.next(&message)) << size;
  }
  // Behind a good frame, the bad length is found as the good one is taken.
  FrameDecoder decoder;
  EXPECT_TRUE(decoder.add(framed("good") + lengthOnly(kMaxFrameBytes + 1)));
  std::string message;
  ASSERT_TRUE(decoder.next(&message));
  EXPECT_EQ(message, "good");
  EXPECT_FALSE(decoder.next(&message));
  EXPECT_TRUE(decoder.tooLarge());

  // The largest length, and the stream's end after a few bytes: a reader
  // without the bound would try to allocate it (and throw), or wait.
  send(lengthOnly(~uint64_t{0}));
  send("some bytes");
  closeWriteEnd();
  std::string kept = "as it was";
  EXPECT_EQ(readFrame(readEnd(), &kept), FrameRead::kTooLarge);
  EXPECT_EQ(kept, "as it was");
}

// A length at the bound is believed: the decoder waits for its bytes.
TEST(FrameDecoderTest, ALengthAtTheBoundWaitsForItsBytes) {
  FrameDecoder decoder;
  EXPECT_TRUE(decoder.add(lengthOnly(kMaxFrameBytes) + "a start"));
  std::string message;
  EXPECT_FALSE(decoder.next(&message));
  EXPECT_FALSE(decoder.tooLarge());
  EXPECT_TRUE(decoder.broken());
}

}  // namespace
}  // namespace sim
