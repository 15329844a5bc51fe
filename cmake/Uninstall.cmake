# Removes what the last `cmake --install` of a build installed, as its
# install_manifest.txt lists it, and then the directories of phus's own that
# that leaves empty. Files that are gone already are skipped.
#
#   cmake -DMANIFEST=build/release/install_manifest.txt -P cmake/Uninstall.cmake
if(NOT DEFINED MANIFEST OR NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: ${MANIFEST} does not exist "
    "(it is written by make install)")
endif()
file(STRINGS "${MANIFEST}" files)
set(roots "")
foreach(file IN LISTS files)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
  get_filename_component(directory "${file}" DIRECTORY)
  get_filename_component(name "${directory}" NAME)
  if(name STREQUAL "phus")
    list(APPEND roots "${directory}")
  endif()
endforeach()
list(REMOVE_DUPLICATES roots)
# phus's own directories: each one named phus that holds an installed file
# (libexec/phus, share/doc/phus), and those inside it that hold one
# (share/doc/phus/docs), with the ones between.
set(directories ${roots})
foreach(file IN LISTS files)
  get_filename_component(directory "${file}" DIRECTORY)
  foreach(root IN LISTS roots)
    string(FIND "${directory}" "${root}/" at)
    if(at EQUAL 0)
      while(NOT directory STREQUAL root)
        list(APPEND directories "${directory}")
        get_filename_component(directory "${directory}" DIRECTORY)
      endwhile()
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES directories)
# The deepest first, so that a directory is empty once those inside it are gone.
list(SORT directories)
list(REVERSE directories)
foreach(directory IN LISTS directories)
  file(GLOB left "${directory}/*")
  if(left STREQUAL "" AND IS_DIRECTORY "${directory}")
    message(STATUS "Removing ${directory}/")
    file(REMOVE_RECURSE "${directory}")
  endif()
endforeach()
