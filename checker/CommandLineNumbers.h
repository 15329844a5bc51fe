// The numbers of a command line, read strictly: phus-logcheck and phus-sim
// take every number through here, so that both refuse the same malformed
// text. strtoul() and strtod() would take a leading space or sign (" -1" as
// 2^64-1), hexadecimal ("0x10") and exponents, and wrap or saturate out of
// range; a command line that means something else than it says is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace logcheck {

// A whole number written as decimal digits alone ("0", "42", "007"); nullopt
// for anything else (empty, a sign, a space, a point, hex) and for a value
// beyond UINT64_MAX. The caller checks its own range.
std::optional<uint64_t> readWholeNumber(std::string_view text);

// A decimal number: digits, optionally a point and more digits ("2", "0.25");
// nullopt for anything else (no exponent, sign, space, "inf" or "nan", no
// point without digits on both sides). The caller checks its own range.
std::optional<double> readDecimal(std::string_view text);

}  // namespace logcheck
