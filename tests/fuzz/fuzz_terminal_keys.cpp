// The terminal's key reader on any bytes. Property: the same keys come out however the bytes are
// split between reads. The first four bytes seed the split; the rest is what the terminal sent.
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
  return 0;
}
