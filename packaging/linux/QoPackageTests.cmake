# The Linux release files as a user gets them. One test makes them (the fixture), the others read
# them, and load the bundles extracted from the package with dpkg-deb -x into the build's scratch
# folder: nothing is installed into the machine's own folders.
set(package_dir "${PROJECT_BINARY_DIR}/test-artefacts/packages")
set(extracted "${package_dir}/extracted")

add_test(NAME qoeq-package-make
  COMMAND bash -c "rm -rf \"$1\" && \"$2\" \"$3\" \"$1\" && dpkg-deb -x \"$1\"/qoeq_*_amd64.deb \"$1/extracted\""
    make-packages "${package_dir}" "${CMAKE_CURRENT_SOURCE_DIR}/linux/make-packages.sh" "${PROJECT_BINARY_DIR}")
set_tests_properties(qoeq-package-make PROPERTIES FIXTURES_SETUP qoeq-package TIMEOUT 600)

# File list, control fields, dependencies, the desktop entry, lintian, the archive.
find_program(QO_LINTIAN lintian REQUIRED)
find_program(QO_DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
add_test(NAME qoeq-package-contents
  COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/linux/check-package.sh" "${package_dir}" "${PROJECT_VERSION}"
    "$<GENEX_EVAL:$<TARGET_PROPERTY:QoEQ_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>" "$<TARGET_FILE_DIR:QoEQ_LV2>")
set_tests_properties(qoeq-package-contents PROPERTIES FIXTURES_REQUIRED qoeq-package TIMEOUT 900)

# The host tests on the bundles and the render tool from the package.
set(from_package
  "QOEQ_VST3_BUNDLE=${extracted}/usr/lib/vst3/QoEQ.vst3"
  "QOEQ_LV2_BUNDLE=${extracted}/usr/lib/lv2/QoEQ.lv2"
  "QOEQ_RENDER_TOOL=${extracted}/usr/bin/qoeq-render")
foreach(format Vst3 Lv2)
  string(TOLOWER ${format} name)
  add_test(NAME qoeq-package-host-${name}
    COMMAND qoeq-host-tests --gtest_filter=Formats/HostedPlugin.*/${format})
  set_tests_properties(qoeq-package-host-${name} PROPERTIES
    FIXTURES_REQUIRED qoeq-package
    ENVIRONMENT "${from_package}"
    FAIL_REGULAR_EXPRESSION "Running 0 tests")
endforeach()

# The extracted LV2 bundle in jalv: it opens, scales and takes typed values as qoeq-jalv-editor
# checks the built one; the table of key sequences tests the editor, not the package, and runs there.
add_test(NAME qoeq-package-jalv
  COMMAND "${PROJECT_SOURCE_DIR}/tests/host/jalv-editor.sh" "${extracted}/usr/lib/lv2/QoEQ.lv2" "${QOEQ_LV2_URI}"
    "${package_dir}/jalv")
set_tests_properties(qoeq-package-jalv PROPERTIES FIXTURES_REQUIRED qoeq-package TIMEOUT 600
  ENVIRONMENT QO_JALV_SEQUENCES=none)
