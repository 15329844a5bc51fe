// Text set into the SVG picture and the HTML page: the few characters that
// markup gives a meaning, written as entities.
#pragma once

#include <string>
#include <string_view>

namespace sim {

// `text` with & < > " as entities, for an element's text or a quoted
// attribute of SVG or HTML. Other bytes (UTF-8 included) pass as they are.
inline std::string escapeMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace sim
