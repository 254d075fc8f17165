# Checks the built LV2 bundle's data: it declares the plug-in an equaliser, and sord_validate finds
# nothing wrong with it against the LV2 schemas but what JUCE's generator writes (README, "Hosts").
# Usage: cmake -DSORD_VALIDATE=<sord_validate> -DSORDI=<sordi> -DLV2_BUNDLE=<QoEQ.lv2 folder>
#              -DSCHEMA_DIR=<folder of the LV2 schema bundles> -DURI=<plug-in URI> -P CheckLv2Bundle.cmake
cmake_minimum_required(VERSION 3.22)

foreach(var SORD_VALIDATE SORDI LV2_BUNDLE SCHEMA_DIR URI)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

set(failures "")

# The class, as any RDF reader sees it.
execute_process(COMMAND "${SORDI}" "${LV2_BUNDLE}/manifest.ttl" OUTPUT_VARIABLE triples RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  list(APPEND failures "sordi could not read manifest.ttl (${result})")
endif()
string(FIND "${triples}"
  "<${URI}> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://lv2plug.in/ns/lv2core#EQPlugin> ."
  found)
if(found EQUAL -1)
  list(APPEND failures "no lv2:EQPlugin class for ${URI} in manifest.ttl")
endif()

# The LV2 vocabularies the bundle uses, and the schemas (RDF, OWL, DOAP, FOAF) they are written in.
set(vocabularies atom buf-size core data-access dynmanifest event instance-access log midi morph options
  parameters patch port-groups port-props presets resize-port schemas state time ui units uri-map
  urid worker)
set(inputs "")
foreach(vocabulary IN LISTS vocabularies)
  file(GLOB files "${SCHEMA_DIR}/${vocabulary}.lv2/*.ttl")
  if(NOT files)
    message(FATAL_ERROR "no ${vocabulary}.lv2 in ${SCHEMA_DIR}: install lv2-dev (scripts/install-deps.sh)")
  endif()
  list(APPEND inputs ${files})
endforeach()
file(GLOB bundle_files "${LV2_BUNDLE}/*.ttl")
list(APPEND inputs ${bundle_files})

execute_process(COMMAND "${SORD_VALIDATE}" -l ${inputs} OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(report "${out}${err}")
if(NOT report MATCHES "Found [0-9]+ errors? among [0-9]+ files")
  message(FATAL_ERROR "sord_validate did not finish:\n${report}")
endif()

# What JUCE's LV2 generator writes and no option changes; everything else is ours to fix.
set(juce_writes
  # ui:noUserResize is a feature, listed as extension data
  "Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData> .*extensions/ui#noUserResize$"
  # opts:interface is extension data, listed as an optional feature
  "Object not in range <http://lv2plug.in/ns/lv2core#Feature> .*ext/options#interface$"
  # port properties (toggled, enumeration) on the bypass lv2:Parameter, which is no port
  "Subject not in domain <http://lv2plug.in/ns/lv2core#Port> .*lv2core#portProperty "
  # the factory program's state key in the preset, declared nowhere
  "Use of undefined property .*:Program "
  "Property <[^>]*:Program> has no label ")

# One line per error: -l still breaks some after the restriction.
string(REGEX REPLACE "\n[ \t]+" " " report "${report}")
string(REPLACE "\t" " " report "${report}")
string(REPLACE ";" "," report "${report}")
string(REPLACE "\n" ";" lines "${report}")
set(tolerated 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^error: ")
    continue()
  endif()
  set(known FALSE)
  foreach(pattern IN LISTS juce_writes)
    if(line MATCHES "${pattern}")
      set(known TRUE)
    endif()
  endforeach()
  if(known)
    math(EXPR tolerated "${tolerated} + 1")
  else()
    list(APPEND failures "${line}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "LV2 bundle:\n  ${text}")
endif()

message(STATUS "LV2 bundle: an equaliser; ${tolerated} findings of sord_validate, all from JUCE's generator")
