// Names and printing for the cases of parameterised tests. A case is named after a field of its
// own, so that ctest shows readable names that stay the same from one run to the next.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace testing_support {

// A case's name as GoogleTest accepts it: letters and digits kept, every run of other characters
// one '_', none at either end.
inline std::string test_name(std::string_view name) {
  std::string out;
  bool gap = false;
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      if (gap && !out.empty()) {
        out += '_';
      }
      out += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return out;
}

// Text in double quotes with its control characters spelled out, for a case that prints itself.
inline std::string quoted(std::string_view text) {
  static const char HEX[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (code < 0x20 || code >= 0x7f) {
      out += "\\x";
      out += HEX[code >> 4];
      out += HEX[code & 0x0f];
    } else {
      out += c;
    }
  }
  return out + '"';
}

// The name generator for INSTANTIATE_TEST_SUITE_P: the case's `name` field.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return test_name(info.param.name);
  }
};

}  // namespace testing_support
