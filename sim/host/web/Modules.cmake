# phus-sim in the browser (CMAKE_SYSTEM_NAME Emscripten): each house's
# executable becomes a module (phus-sim.js and .wasm, phus-sim-broken-NAME.js
# and .wasm). The page that carries them all (sim/webapp/) runs each process
# in a Web Worker with the scripts named in phus_web_worker_scripts.
set(phus_web_dir ${CMAKE_CURRENT_SOURCE_DIR}/host/web)

# Only simMain() catches (a usage error, read at the start; a sweep worker
# reads its arguments there too); elsewhere a throw ends the instance, as an
# uncaught one ends a process. Catching everywhere would send every call that
# may unwind through the page's JavaScript, and slow each run several times.
set(phus_web_catching "-sEXCEPTION_CATCHING_ALLOWED=[_ZN3sim7simMainEiPPcPKc]")
target_compile_options(sim_app PRIVATE ${phus_web_catching})

set(phus_web_module_inputs ${phus_web_dir}/library.js ${phus_web_dir}/pre.js ${phus_web_dir}/post.js)

# `target`, the executable of `house`, as a module whose factory is
# phusModule_<house>.
function(phus_web_module target house)
  target_link_options(${target} PRIVATE
    -sMODULARIZE=1 -sEXPORT_NAME=phusModule_${house}
    # The simulated threads are emscripten's fibers, which need asyncify;
    # so do the waits for the page (a sweep's outcomes, a hand-over).
    -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536
    "-sASYNCIFY_IMPORTS=[phus_web_hand_over,phus_web_next_outcome]"
    -sINVOKE_RUN=0 -sEXIT_RUNTIME=1
    # The memory is given to each instance, so that the page can use a
    # finished instance's again (process.js); it starts small, and a run's
    # threads have stacks of their own.
    -sIMPORTED_MEMORY=1 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=4MB -sTOTAL_STACK=512KB
    -sENVIRONMENT=worker,node
    "-sEXPORTED_FUNCTIONS=[_main,_exit,_malloc,_free]"
    ${phus_web_catching}
    --js-library ${phus_web_dir}/library.js
    --pre-js ${phus_web_dir}/pre.js --post-js ${phus_web_dir}/post.js)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${phus_web_module_inputs})
endfunction()

set(phus_web_houses real)
set(phus_web_targets phus-sim)
phus_web_module(phus-sim real)
foreach(name IN LISTS PHUS_BROKEN_HOUSES)
  phus_web_module(phus-sim-broken-${name} ${name})
  list(APPEND phus_web_houses ${name})
  list(APPEND phus_web_targets phus-sim-broken-${name})
endforeach()

# What a Web Worker of the page runs around a module: the answers to
# HostCalls.h, and the worker's messages.
set(phus_web_worker_scripts ${phus_web_dir}/process.js ${phus_web_dir}/worker.js)
