# The code's layers are static libraries. Each one sees, besides its own headers, only the headers
# of the layers it links: a layer's include folder in the build tree holds links to its own headers
# and nothing else, so an include of a layer it may not know is not found and fails the build.

# qo_add_layer(<target> HEADERS <path>... SOURCES <file>...)
# HEADERS are folders or single headers, relative to the project root and included by that path
# ("core/StateManager.h"). The layer compiles with hidden symbols and position-independent code, as
# JUCE's plug-in targets that link it do.
function(qo_add_layer target)
  cmake_parse_arguments(ARG "" "" "HEADERS;SOURCES" ${ARGN})
  add_library(${target} STATIC)
  qo_sources(${target} ${ARG_SOURCES})

  set(root "${CMAKE_BINARY_DIR}/layers/${target}")
  foreach(path IN LISTS ARG_HEADERS)
    get_filename_component(parent "${root}/${path}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    if(NOT EXISTS "${root}/${path}")
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${path}" "${root}/${path}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC "${root}")

  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()
