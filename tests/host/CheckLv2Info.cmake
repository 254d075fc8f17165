# Runs lilv's lv2info on the built LV2 bundle and checks what it reports.
# Usage: cmake -DLV2INFO=<lv2info> -DLV2_BUNDLE=<QoEQ.lv2 folder> -DURI=<plug-in URI> -P CheckLv2Info.cmake
cmake_minimum_required(VERSION 3.22)

foreach(var LV2INFO LV2_BUNDLE URI)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

# Only the folder holding our bundle, so an installed copy cannot answer instead.
get_filename_component(lv2_path "${LV2_BUNDLE}" DIRECTORY)
set(ENV{LV2_PATH} "${lv2_path}")

execute_process(COMMAND "${LV2INFO}" "${URI}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)

message("${output}${errors}")

if(NOT result EQUAL 0)
  message(FATAL_ERROR "lv2info exited with ${result}")
endif()

set(failures)

function(require regex what)
  if(NOT output MATCHES "${regex}")
    list(APPEND failures "${what}")
    set(failures "${failures}" PARENT_SCOPE)
  endif()
endfunction()

string(REGEX REPLACE "([][+.*?()^$])" "\\\\\\1" uri_regex "${URI}")
require("^${uri_regex}\n" "the plug-in URI")
require("\n[ \t]+Name:[ \t]+QoEQ\n" "the name QoEQ")
require("\n[ \t]+Author:[ \t]+Qo Audio\n" "the author Qo Audio")
require("\n[ \t]+Binary:[ \t]+file://[^\n]*/QoEQ\\.lv2/libQoEQ\\.so\n" "the binary inside the bundle")

# One list entry per port, so each port's type lines are checked within its own block.
string(REPLACE ";" "," blocks "${output}")
string(REGEX REPLACE "\n[ \t]*Port [0-9]+:" ";" blocks "${blocks}")

set(audio_ports 0)
foreach(block IN LISTS blocks)
  if(block MATCHES "#AudioPort\n")
    math(EXPR audio_ports "${audio_ports} + 1")
  endif()
endforeach()

if(NOT audio_ports EQUAL 4)
  list(APPEND failures "exactly four audio ports (found ${audio_ports})")
endif()

foreach(port audio_in_1:Input audio_in_2:Input audio_out_1:Output audio_out_2:Output)
  string(REPLACE ":" ";" fields "${port}")
  list(GET fields 0 symbol)
  list(GET fields 1 direction)

  set(found FALSE)
  foreach(block IN LISTS blocks)
    if(block MATCHES "Symbol:[ \t]+${symbol}\n"
       AND block MATCHES "#AudioPort\n"
       AND block MATCHES "#${direction}Port\n")
      set(found TRUE)
    endif()
  endforeach()

  if(NOT found)
    list(APPEND failures "audio ${direction} port ${symbol}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "lv2info output lacks:\n  ${text}")
endif()

message(STATUS "lv2info: ${URI} with 4 audio ports")
