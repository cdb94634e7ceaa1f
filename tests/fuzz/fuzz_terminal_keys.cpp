// The terminal's key reader on any bytes. Properties: the same keys come out however the bytes are
// split between reads; a reply of the terminal (an X10 mouse report, an OSC, DCS or APC string)
// before them changes none of them. The first four bytes seed the split and the reply; the rest
// is what the terminal sent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/terminal/terminal_keys.h"
#include "tests/fuzz/check.h"

namespace {

using vpc::term::KeyParser;
using vpc::term::TerminalInput;

std::string describe(const std::vector<TerminalInput>& inputs) {
  std::string text;
  for (const TerminalInput& input : inputs) {
    text += static_cast<char>(input.kind);
    text += static_cast<char>(input.key.ascii);
    text += static_cast<char>(input.key.scan);
  }
  return text;
}

// The keys of all the bytes, read in pieces of the given sizes (cycled), then the pause.
std::string keys_in_pieces(const uint8_t* data, size_t size, const std::vector<size_t>& pieces) {
  KeyParser parser;
  std::vector<TerminalInput> out;
  size_t at = 0;
  for (size_t k = 0; at < size; ++k) {
    const size_t piece = std::min(pieces[k % pieces.size()], size - at);
    parser.feed(reinterpret_cast<const char*>(data + at), piece, out);
    at += piece;
  }
  parser.timeout(out);
  fuzz::check(!parser.pending(), "bytes held after the pause");
  return describe(out);
}

// A reply as terminals send them, its contents taken from the seed: an X10 mouse report (three
// bytes of 32 to 255), or a control string of bytes that cannot end it, ended by BEL or ST.
std::string reply_from(uint32_t seed, const uint8_t* data, size_t size) {
  std::string reply;
  const uint32_t kind = seed % 4;
  if (kind == 0) {
    reply = "\x1b[M";
    for (int i = 0; i < 3; ++i) {
      seed = seed * 1664525u + 1013904223u;
      reply += static_cast<char>(32 + (seed >> 24) % 224);
    }
    return reply;
  }
  reply = kind == 1 ? "\x1b]" : kind == 2 ? "\x1bP" : "\x1b_";
  for (size_t i = 0; i < size && i < 64; ++i) {
    const uint8_t b = data[i];
    if (b != 0x07 && b != 0x18 && b != 0x1A && b != 0x1B) {
      reply += static_cast<char>(b);
    }
  }
  if (reply.size() == 2) {
    reply += '0';  // alone, ESC ] is Alt+]
  }
  reply += (seed >> 8) % 2 == 0 ? "\x07" : "\x1b\\";
  return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) {
    return 0;
  }
  uint32_t seed = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                  static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
  data += 4;
  size -= 4;
  // Piece sizes from 1 to 40 bytes, so that splits fall inside every kind of sequence.
  std::vector<size_t> pieces;
  for (int i = 0; i < 16; ++i) {
    seed = seed * 1664525u + 1013904223u;
    pieces.push_back(1 + (seed >> 24) % 40);
  }
  const std::string whole = keys_in_pieces(data, size, {size == 0 ? 1 : size});
  fuzz::check(keys_in_pieces(data, size, {1}) == whole, "one byte at a time gives other keys");
  fuzz::check(keys_in_pieces(data, size, pieces) == whole, "a split read gives other keys");
  std::string replied = reply_from(seed, data, size);
  replied.append(reinterpret_cast<const char*>(data), size);
  const auto* with_reply = reinterpret_cast<const uint8_t*>(replied.data());
  fuzz::check(keys_in_pieces(with_reply, replied.size(), pieces) == whole,
              "a reply of the terminal was typed as keys");
  return 0;
}
