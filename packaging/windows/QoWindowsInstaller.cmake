# The Windows installer for the VST3, an MSI made with wixl (Debian's msitools) in the cross build:
# Windows Installer gives the silent install and uninstall (msiexec /qn), the entry under
# "Apps & features" and the upgrade over an older version without any code of ours.
find_program(QO_WIXL wixl REQUIRED)
find_program(QO_CONVERT NAMES convert PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

set(QOEQ_MSI "${PROJECT_BINARY_DIR}/packages/QoEQ-${PROJECT_VERSION}-windows-x64.msi")
set(mark "${PROJECT_BINARY_DIR}/resources/embedded/qo-moon-1024.png")
set(icon "${CMAKE_CURRENT_BINARY_DIR}/qoeq.ico")
get_target_property(vst3_bundle QoEQ_VST3 JUCE_PLUGIN_ARTEFACT_FILE)

add_custom_command(OUTPUT "${icon}"
  COMMAND ${QO_CONVERT} "${mark}" -define icon:auto-resize=256,48,32,16 "${icon}"
  DEPENDS "${mark}" qo-resources
  VERBATIM)

# The plug-in's module is the one input whose change the rule can see; the bundle's other files
# come with it from the same link.
add_custom_command(OUTPUT "${QOEQ_MSI}"
  COMMAND ${CMAKE_COMMAND} -DWIXL=${QO_WIXL} -DBUNDLE=${vst3_bundle} -DVERSION=${PROJECT_VERSION}
    -DICON=${icon} -DWEBSITE=${QOEQ_WEBSITE} -DOUTPUT=${QOEQ_MSI}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/MakeInstaller.cmake
  DEPENDS QoEQ_VST3 "$<TARGET_FILE:QoEQ_VST3>" "${icon}" ${CMAKE_CURRENT_SOURCE_DIR}/windows/MakeInstaller.cmake
  COMMENT "Making the Windows installer"
  VERBATIM)
add_custom_target(qoeq-msi ALL DEPENDS "${QOEQ_MSI}")

if(QO_BUILD_TESTS)
  include(windows/QoInstallerTests.cmake)
endif()
