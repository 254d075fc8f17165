# ccache, when present. JUCE stamps __DATE__/__TIME__ into juce_core, so without
# time_macros sloppiness every build would miss on it. Paths are hashed relative to the source
# tree, so a second checkout (a worktree, a CI clone) reuses the same cache entries.
find_program(QO_CCACHE ccache)
if(QO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(QO_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=time_macros
                  CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=true ${QO_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${QO_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QO_LAUNCHER})
endif()
