// Strict reading of command-line numbers (see CommandLineNumbers.h).
#include "checker/CommandLineNumbers.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

namespace logcheck {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

}  // namespace

std::optional<uint64_t> readWholeNumber(std::string_view text) {
  if (!allDigits(text)) {
    return std::nullopt;
  }
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> readDecimal(std::string_view text) {
  const size_t point = text.find('.');
  if (!allDigits(text.substr(0, point)) ||
      (point != std::string_view::npos && !allDigits(text.substr(point + 1)))) {
    return std::nullopt;
  }
  double value = 0;
#if defined(__cpp_lib_to_chars)
  // from_chars, unlike strtod(), does not follow the C locale's decimal point.
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
#else
  // A standard library without from_chars for floating point (the browser
  // build's): strtod() gives the same correctly rounded value for these
  // digits, and that runtime has the C locale only, whose point is '.'.
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  value = std::strtod(copy.c_str(), &end);
  if (errno == ERANGE || end != copy.c_str() + copy.size()) {
    return std::nullopt;
  }
#endif
  return value;
}

}  // namespace logcheck
