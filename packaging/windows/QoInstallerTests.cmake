# The installer under Wine, with an older version of it to upgrade from: the same bundle under a
# lower version, its module marked so the test can tell which one is installed.
if(PROJECT_VERSION_PATCH GREATER 0)
  math(EXPR older "${PROJECT_VERSION_PATCH} - 1")
  set(QOEQ_OLDER_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${older}")
elseif(PROJECT_VERSION_MINOR GREATER 0)
  math(EXPR older "${PROJECT_VERSION_MINOR} - 1")
  set(QOEQ_OLDER_VERSION "${PROJECT_VERSION_MAJOR}.${older}.0")
else()
  math(EXPR older "${PROJECT_VERSION_MAJOR} - 1")
  set(QOEQ_OLDER_VERSION "${older}.9.0")
endif()
set(older_msi "${CMAKE_CURRENT_BINARY_DIR}/test-older/QoEQ-${QOEQ_OLDER_VERSION}-windows-x64.msi")
add_custom_command(OUTPUT "${older_msi}"
  COMMAND ${CMAKE_COMMAND} -DWIXL=${QO_WIXL} -DBUNDLE=${vst3_bundle} -DVERSION=${QOEQ_OLDER_VERSION}
    -DICON=${icon} -DWEBSITE=${QOEQ_WEBSITE} -DOUTPUT=${older_msi} -DOLDER_BUILD_MARK=qoeq-older-build
    -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/MakeInstaller.cmake
  DEPENDS QoEQ_VST3 "$<TARGET_FILE:QoEQ_VST3>" "${icon}" ${CMAKE_CURRENT_SOURCE_DIR}/windows/MakeInstaller.cmake
  COMMENT "Making an older version's installer for the upgrade test"
  VERBATIM)
add_custom_target(qoeq-msi-older ALL DEPENDS "${older_msi}")

find_program(QO_XVFB_RUN xvfb-run REQUIRED)
add_test(NAME qoeq-windows-installer
  COMMAND ${QO_XVFB_RUN} -a -s "-screen 0 1600x1200x24 -nolisten tcp"
    ${CMAKE_CURRENT_SOURCE_DIR}/windows/test-installer.sh ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh
    ${CMAKE_BINARY_DIR}/wineprefix-installer "${QOEQ_MSI}" "${older_msi}" ${QOEQ_OLDER_VERSION}
    ${PROJECT_VERSION} "${vst3_bundle}" $<TARGET_FILE:qoeq-host-tests>)
set_tests_properties(qoeq-windows-installer PROPERTIES RESOURCE_LOCK xvfb-run TIMEOUT 900)
