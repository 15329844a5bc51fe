// The page of phus-sim --html: its HTML frame, style and script, from
// sim/page/, compiled into the program so that it writes pages on its own.
#pragma once

namespace sim {

extern const char* const kPageHtml;
extern const char* const kPageCss;
extern const char* const kPageJs;

}  // namespace sim
