# Checks that what the built files declare is the VERSION file's version: the LV2 bundle's
# lv2:minorVersion and lv2:microVersion (and doap:revision where written), the VST3 bundle's
# moduleinfo.json where the JUCE version writes one, and the render tool's --version. The hosted
# VST3's version and the settings menu's are checked by the host tests and the unit tests.
# Usage: cmake -DVERSION_FILE=<VERSION> -DSORDI=<sordi> -DLV2_BUNDLE=<QoEQ.lv2> -DURI=<plug-in URI>
#              -DVST3_BUNDLE=<QoEQ.vst3> -DRENDER_TOOL=<qoeq-render> -DSCRATCH=<folder> -P CheckVersion.cmake
# SCRATCH is the render tool's HOME, so its diagnostics never write into the user's.
cmake_minimum_required(VERSION 3.22)

foreach(var VERSION_FILE SORDI LV2_BUNDLE URI VST3_BUNDLE RENDER_TOOL SCRATCH)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(STRINGS "${VERSION_FILE}" version LIMIT_COUNT 1)
string(STRIP "${version}" version)
string(REPLACE "." ";" parts "${version}")
list(GET parts 1 minor)
list(GET parts 2 micro)
set(failures "")
set(seen "")

# Notes a version a built file declares, and a failure where it is not the expected one.
macro(expect_version where actual expected)
  list(APPEND seen "${where} ${actual}")
  if(NOT "${actual}" STREQUAL "${expected}")
    list(APPEND failures "${where}: ${actual}, not ${expected}")
  endif()
endmacro()

# LV2: the plug-in's triples as an RDF reader sees them, from every file of the bundle.
file(GLOB ttl_files "${LV2_BUNDLE}/*.ttl")
set(triples "")
foreach(ttl IN LISTS ttl_files)
  execute_process(COMMAND "${SORDI}" "${ttl}" OUTPUT_VARIABLE out RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    list(APPEND failures "sordi could not read ${ttl}")
  endif()
  string(APPEND triples "${out}")
endforeach()
foreach(pair "minorVersion;${minor}" "microVersion;${micro}")
  list(GET pair 0 property)
  list(GET pair 1 expected)
  string(REGEX MATCHALL "<${URI}> <http://lv2plug.in/ns/lv2core#${property}> \"?[0-9]+" found "${triples}")
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    list(APPEND failures "LV2: ${count} lv2:${property} statements for ${URI}")
    continue()
  endif()
  string(REGEX MATCH "[0-9]+$" value "${found}")
  expect_version("LV2 lv2:${property}" "${value}" "${expected}")
endforeach()
string(REGEX MATCHALL "<http://usefulinc.com/ns/doap#revision> \"[^\"]*\"" revisions "${triples}")
foreach(revision IN LISTS revisions)
  string(REGEX MATCH "\"([^\"]*)\"$" quoted "${revision}")
  expect_version("LV2 doap:revision" "${CMAKE_MATCH_1}" "${version}")
endforeach()

# VST3: JUCE 8 writes the module's class list with its version; JUCE 7 writes none.
set(moduleinfo "${VST3_BUNDLE}/Contents/Resources/moduleinfo.json")
if(EXISTS "${moduleinfo}")
  file(READ "${moduleinfo}" json)
  # JSON5-ish: JUCE's file may have trailing commas, which string(JSON) refuses; read by pattern.
  string(REGEX MATCHALL "\"Version\": *\"[^\"]*\"" versions "${json}")
  if(NOT versions)
    list(APPEND failures "VST3: no Version in moduleinfo.json")
  endif()
  foreach(entry IN LISTS versions)
    string(REGEX MATCH "\"([^\"]*)\"$" quoted "${entry}")
    expect_version("VST3 moduleinfo.json Version" "${CMAKE_MATCH_1}" "${version}")
  endforeach()
endif()

# The render tool.
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(ENV{HOME} "${SCRATCH}")
execute_process(COMMAND "${RENDER_TOOL}" --version OUTPUT_VARIABLE out RESULT_VARIABLE result)
list(APPEND seen "qoeq-render --version: ${out}")
if(NOT result EQUAL 0 OR NOT out STREQUAL "qoeq-render ${version}\n")
  list(APPEND failures "qoeq-render --version said '${out}' (${result}), not 'qoeq-render ${version}'")
endif()

list(JOIN seen "\n  " seen_text)
message(STATUS "version ${version}; seen:\n  ${seen_text}")
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "versions:\n  ${text}")
endif()
