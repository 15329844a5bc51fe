# Writes OUTPUT, a C++ source that holds the page's files as string literals:
#   cmake -DOUTPUT=... -DHTML=... -DCSS=... -DJS="a.js;b.js;..." -P embed.cmake
# The script's parts, in the order given, are joined into one closure: each
# part sees what the parts before it declare, and nothing is left in the
# page's global scope but what a part puts on `window` itself.
set(delimiter "phus_page")

set(script "(function () {\n\"use strict\";\n\n")
foreach(part IN LISTS JS)
  file(READ "${part}" content)
  string(APPEND script "${content}\n")
endforeach()
string(APPEND script "})();\n")

set(text "// Generated from sim/page/ by embed.cmake; do not edit.\n#include \"sim/run/PageSources.h\"\n\nnamespace sim {\n")
foreach(name IN ITEMS kPageHtml kPageCss kPageJs)
  if(name STREQUAL "kPageHtml")
    file(READ "${HTML}" content)
  elseif(name STREQUAL "kPageCss")
    file(READ "${CSS}" content)
  else()
    set(content "${script}")
  endif()
  string(FIND "${content}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "the page's ${name} holds the literal's delimiter")
  endif()
  string(APPEND text "const char* const ${name} = R\"${delimiter}(${content})${delimiter}\";\n")
endforeach()
string(APPEND text "}  // namespace sim\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
