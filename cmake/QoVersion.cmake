# The product's version, from the VERSION file at the top of the tree: the one place a release
# bumps. Read before project(), which takes it; the plug-in declaration, the processor's identity,
# the render tool and the package names all follow from there. Sets QO_VERSION.
set(qo_version_file "${CMAKE_CURRENT_LIST_DIR}/../VERSION")
file(STRINGS "${qo_version_file}" QO_VERSION LIMIT_COUNT 1)
string(STRIP "${QO_VERSION}" QO_VERSION)
# Three numbers: VST3 shows the string, LV2 takes the last two as its minor and micro version, and
# Windows Installer compares the first three.
if(NOT QO_VERSION MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)$")
  message(FATAL_ERROR "VERSION must hold MAJOR.MINOR.PATCH, e.g. 1.0.0; it holds '${QO_VERSION}'")
endif()
if(CMAKE_MATCH_1 GREATER 255 OR CMAKE_MATCH_2 GREATER 255 OR CMAKE_MATCH_3 GREATER 65535)
  message(FATAL_ERROR "VERSION ${QO_VERSION}: Windows Installer allows at most 255.255.65535")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${qo_version_file}")
unset(qo_version_file)
