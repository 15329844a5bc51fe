// Internal to checker/. A recognised line as the rules see it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "checker/LogChecker.h"
#include "checker/internal/Grammar.h"
#include "checker/internal/Position.h"

namespace logcheck {

// A recognised line, with where it begins and who wrote it.
struct Line {
  LineKind kind = LineKind::kTest;
  Position at;
  int writer = -1;  // -1: unknown
  size_t piece = grammar::kNpos;
  int64_t a = 0, b = 0;  // the line's numbers, in order
  std::string_view name;
  bool wrongOe = false;
};

}  // namespace logcheck
