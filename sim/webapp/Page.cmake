# The page of phus-sim in the browser, build/<preset>/phus-sim.html: the form
# and the code that runs phus-sim for it, with every house's module (from
# host/web/Modules.cmake) and the scripts its workers run, in one file that
# works with no network.
set(phus_webapp_dir ${CMAKE_CURRENT_SOURCE_DIR}/webapp)

find_program(PHUS_NODE node REQUIRED)
set(phus_web_page ${CMAKE_BINARY_DIR}/phus-sim.html)
set(phus_web_page_sources ${phus_webapp_dir}/assemble.js ${phus_webapp_dir}/app.html
  ${phus_webapp_dir}/app.css ${phus_webapp_dir}/app.js ${phus_web_worker_scripts})
set(phus_web_module_args "")
foreach(script IN LISTS phus_web_worker_scripts)
  list(APPEND phus_web_module_args "--worker-script=${script}")
endforeach()
foreach(house target IN ZIP_LISTS phus_web_houses phus_web_targets)
  list(APPEND phus_web_module_args "${house}=$<TARGET_FILE:${target}>")
endforeach()
# What each broken house teaches, for the page's choice of house.
foreach(name IN LISTS PHUS_BROKEN_HOUSES)
  list(APPEND phus_web_module_args "--lesson=${name}=${PHUS_BROKEN_LESSON_${name}}")
endforeach()
add_custom_command(
  OUTPUT ${phus_web_page}
  COMMAND ${PHUS_NODE} ${phus_webapp_dir}/assemble.js ${phus_web_page} ${phus_web_module_args}
  DEPENDS ${phus_web_targets} ${phus_web_page_sources}
  COMMENT "The page of phus-sim in the browser: ${phus_web_page}"
  VERBATIM)
add_custom_target(phus-sim-page ALL DEPENDS ${phus_web_page})
