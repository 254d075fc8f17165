# Adds what JUCE's LV2 generator cannot say to the manifest it has just written: the plug-in's
# class (hosts sort and label plug-ins by it) and that it is a project, which JUCE's doap:maintainer
# and doap:release presume. Runs after JUCE's manifest helper, on every build of the LV2 target.
# Usage: cmake -DMANIFEST=<QoEQ.lv2/manifest.ttl> -DURI=<plug-in URI> -DCLASS=<lv2core class> -P QoLv2Class.cmake
cmake_minimum_required(VERSION 3.22)

foreach(var MANIFEST URI CLASS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(READ "${MANIFEST}" manifest)
set(marker "# Added after JUCE's generator")
# The helper rewrites the manifest on every link, but a build may run this step alone.
string(FIND "${manifest}" "${marker}" found)
if(found EQUAL -1)
  file(APPEND "${MANIFEST}" "\n${marker}\n<${URI}>\n\ta lv2:${CLASS} , <http://usefulinc.com/ns/doap#Project> .\n")
endif()
