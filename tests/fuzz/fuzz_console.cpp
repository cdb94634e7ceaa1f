// The console's "%i" and "%lf" conversions on lines typed with any keys (Backspace, Enter,
// extended keys, control and high bytes), as the parameter entry reads them.
// Properties: "%i" gives what the C library's strtoll gives for the same typed line, cut to 16
// bits; a number that "%lf" accepts prints back ("%.17g") to text that converts to the same
// double. The first byte chooses, bit by bit, which of the two reads each line.
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/machine.h"
#include "tests/fuzz/check.h"

namespace {

// Keys from the fuzzer's bytes: each byte a key press with that character code; a 0 takes the
// next byte as the scan code of a key without a character.
class BytesFrontend final : public vpc::Frontend {
 public:
  BytesFrontend(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  void wait_for_key() override {
    if (at_ >= size_) {
      throw vpc::ProcessExit{3};
    }
    const uint8_t ascii = data_[at_++];
    uint8_t scan = 0;
    if (ascii == 0 && at_ < size_) {
      scan = data_[at_++];
    }
    vpc::push_key(vpc::KeyPress{ascii, scan});
  }
  void poll_keys() override {}
  void write_stdout(const char* /*data*/, size_t /*size*/) override {}
  bool input_ended() override { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Types the line again, on a fresh console, and reads it with "%i".
bool scan_int_of(const std::string& line, int16_t* value) {
  vpc::reset_machine(vpc::AdapterKind::vga);
  std::string keys = line + '\r';
  BytesFrontend typed(reinterpret_cast<const uint8_t*>(keys.data()), keys.size());
  vpc::set_frontend(&typed);
  const bool got = console_scan_int(value);
  vpc::set_frontend(nullptr);
  return got;
}

// "%i" as the C library reads it: blanks skipped, then strtoll with the base from the prefix;
// out of range saturates. The low 16 bits are kept.
bool reference_scan_int(const std::string& line, int16_t* value) {
  const char* p = line.c_str();
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)) != 0) {
    ++p;
  }
  const char* digits = p + ((*p == '+' || *p == '-') ? 1 : 0);
  if (*digits < '0' || *digits > '9') {
    return false;
  }
  const long long number = std::strtoll(p, nullptr, 0);
  *value = static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long long>(number)));
  return true;
}

void check_double(const char* text) {
  bool converted = false;
  const double value = console_to_double(text, &converted);
  if (!converted) {
    fuzz::check(value == 0.0, "nothing converted yet not 0");
    return;
  }
  if (!std::isfinite(value)) {
    return;  // too large for a double: printed as "inf", which is no decimal number
  }
  char printed[64];
  std::snprintf(printed, sizeof printed, "%.17g", value);
  bool again = false;
  const double back = console_to_double(printed, &again);
  fuzz::check(again, "a printed number does not convert");
  fuzz::check(std::memcmp(&back, &value, sizeof value) == 0,
              "a printed number converts to another double");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const uint8_t choices = data[0];
  // Lines as the console's own reader edits them, long enough for any line it takes.
  vpc::reset_machine(vpc::AdapterKind::vga);
  BytesFrontend keys(data + 1, size - 1);
  vpc::set_frontend(&keys);
  std::string lines[64];
  size_t count = 0;
  try {
    char buffer[256];
    while (count < 64 && console_read_line(buffer, sizeof buffer)) {
      lines[count++] = buffer;
    }
  } catch (const vpc::ProcessExit&) {
  }
  vpc::set_frontend(nullptr);
  for (size_t i = 0; i < count; ++i) {
    const std::string& line = lines[i];
    fuzz::check(line.find('\n') == std::string::npos, "a line feed inside a read line");
    if ((choices >> (i % 8) & 1) != 0) {
      int16_t got = 0x1234;
      int16_t expected = 0x1234;
      bool read = false;
      try {
        read = scan_int_of(line, &got);
      } catch (const vpc::ProcessExit&) {
        read = false;
      }
      const bool reference = reference_scan_int(line, &expected);
      fuzz::check(read == reference, "%i takes a number where strtoll does not, or the reverse");
      fuzz::check(!read || got == expected, "%i gives another number than strtoll");
    } else {
      // As the parameter entry reads it: at most 15 characters.
      check_double(line.substr(0, 15).c_str());
      check_double(line.c_str());
    }
  }
  return 0;
}
