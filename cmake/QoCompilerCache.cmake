# ccache, when present. JUCE stamps __DATE__/__TIME__ into juce_core, so without
# time_macros sloppiness every build would miss on it.
find_program(QO_CCACHE ccache)
if(QO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(QO_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=time_macros ${QO_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${QO_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QO_LAUNCHER})
endif()
