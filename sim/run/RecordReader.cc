// The record of a run, read as it arrives (see RecordReader.h).
#include "sim/run/RecordReader.h"

#include <cstring>

#include "sim/kernel/Wire.h"

namespace sim {

// Between calls `pending_` is empty or starts at the tag of an unfinished entry, so decoding can
// always resume at its front.
void RecordDecoder::feed(std::string_view bytes) {
  if (broken_) {
    return;
  }
  if (pending_.empty()) {
    // The usual case: whole entries straight from the chunk, and only the
    // unfinished last one copied.
    const size_t used = decode(bytes);
    if (!broken_) {
      pending_.assign(bytes.substr(used));
    }
    return;
  }
  pending_.append(bytes);
  const size_t used = decode(pending_);
  // Erased only after decode() has returned, since the texts it hands to the sink may be views
  // into this buffer.
  pending_.erase(0, used);
  if (broken_) {
    pending_.clear();
  }
}

// `used` moves on only past a whole entry. With entries of 20 and 30 bytes in a chunk of 45 it
// returns 20, and the other 25 bytes are read again from their tag.
size_t RecordDecoder::decode(std::string_view bytes) {
  WireReader in(bytes);
  size_t used = 0;
  while (!in.atEnd()) {
    char tag = 0;
    (void)in.take(&tag);
    if (tag == 'P') {
      int32_t writer = 0;
      uint64_t time = 0;
      uint32_t size = 0;
      std::string_view text;
      // The sink is called only once every field is there, so an entry split between chunks is
      // delivered once.
      if (!in.take(&writer) || !in.take(&time) || !in.take(&size) || !in.bytes(size, &text)) {
        break;  // unfinished: the rest comes with the next chunk
      }
      sink_.piece(writer, time, text);
    } else if (tag == 'T') {
      int32_t thread = 0;
      uint64_t time = 0;
      uint8_t kind = 0;
      uint32_t argument = 0;
      if (!in.take(&thread) || !in.take(&time) || !in.take(&kind) || !in.take(&argument)) {
        break;
      }
      sink_.phase(thread, time, static_cast<PhaseKind>(kind), argument);
    } else if (tag == 'E') {
      uint8_t reason = 0;
      int32_t code = 0;
      uint64_t time = 0;
      if (!in.take(&reason) || !in.take(&code) || !in.take(&time)) {
        break;
      }
      sink_.end(static_cast<EndReason>(reason), code, time);
    } else if (tag == 'C') {
      uint32_t count = 0;
      std::string_view bytes;
      if (!in.take(&count) || !in.bytes(size_t{count} * sizeof(Choice), &bytes)) {
        break;
      }
      // Copied out because the bytes may lie unaligned for a Choice; the vector is reused from
      // entry to entry.
      choiceScratch_.resize(count);
      if (count != 0) {
        std::memcpy(choiceScratch_.data(), bytes.data(), bytes.size());
      }
      sink_.choices(choiceScratch_.data(), count);
    } else if (tag == 'F') {
      std::string_view bytes;
      if (!in.bytes(sizeof(HouseFault), &bytes)) {
        break;
      }
      HouseFault fault;
      std::memcpy(&fault, bytes.data(), sizeof fault);
      sink_.fault(fault);
    } else if (tag == 'O') {
      OwnOutputNote note;
      uint32_t size = 0;
      std::string_view text;
      if (!in.take(&note) || !in.take(&size) || !in.bytes(size, &text)) {
        break;
      }
      sink_.ownOutput(note, text);
    } else {
      // An unknown tag tells no length, so the start of the next entry cannot be found.
      broken_ = true;
      break;
    }
    used = in.position();
  }
  return used;
}

}  // namespace sim
