# Writes the Windows installer's WiX source for the VST3 bundle as it was built, one component per
# file, and builds the MSI with wixl (msitools). Windows Installer registers the product for
# "Apps & features" and upgrades over any other version with the same upgrade code.
# Usage: cmake -DWIXL=<wixl> -DBUNDLE=<QoEQ.vst3 folder> -DVERSION=<x.y.z> -DICON=<.ico>
#              -DWEBSITE=<url> -DOUTPUT=<.msi> [-DOLDER_BUILD_MARK=<text>] -P MakeInstaller.cmake
# OLDER_BUILD_MARK is for the tests' older version: its text is appended to the plug-in module, so
# the test can tell whose module is installed (the bytes after a PE image are never loaded).
cmake_minimum_required(VERSION 3.22)

foreach(var WIXL BUNDLE VERSION ICON WEBSITE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

# Fixed for the product's life: Windows Installer finds the installed QoEQ of any version by it.
set(upgrade_code "6E1C2D0A-3B57-4D8E-9B7A-2F3C4D5E6F70")
# Component codes are derived from the file's place, so they stay the same across versions.
set(component_namespace "1F0B7C52-8A4E-4C1D-9E35-6B2A7D40C9E1")

get_filename_component(bundle_name "${BUNDLE}" NAME)
get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
set(work "${OUTPUT}.files")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
file(COPY "${BUNDLE}" DESTINATION "${work}")
# wixl takes sources relative to the folder it runs in.
configure_file("${ICON}" "${work}/qoeq.ico" COPYONLY)
if(DEFINED OLDER_BUILD_MARK)
  file(APPEND "${work}/${bundle_name}/Contents/x86_64-win/${bundle_name}" "${OLDER_BUILD_MARK}")
endif()

# The bundle's folders as nested Directory elements, each file a component in its folder.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${work}" "${work}/${bundle_name}/*")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "${BUNDLE} holds no files")
endif()

set(component_refs "")
function(emit_directory relative indent out_var)
  string(MAKE_C_IDENTIFIER "d_${relative}" dir_id)
  get_filename_component(name "${relative}" NAME)
  set(xml "${indent}<Directory Id=\"${dir_id}\" Name=\"${name}\">\n")
  # Windows Installer removes on uninstall only the folders a component names; the bundle's
  # folders hold no file of their own but for the innermost.
  string(MAKE_C_IDENTIFIER "k_${relative}" folder_component)
  string(UUID folder_guid NAMESPACE "${component_namespace}" NAME "folder:${relative}" TYPE SHA1 UPPER)
  string(APPEND xml
    "${indent}  <Component Id=\"${folder_component}\" Guid=\"${folder_guid}\" Win64=\"yes\">\n"
    "${indent}    <CreateFolder/>\n"
    "${indent}    <RemoveFolder Id=\"r_${dir_id}\" On=\"uninstall\"/>\n"
    "${indent}  </Component>\n")
  set_property(GLOBAL APPEND_STRING PROPERTY qo_component_refs "      <ComponentRef Id=\"${folder_component}\"/>\n")
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${work}/${relative}" "${work}/${relative}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${work}/${relative}/${child}")
      emit_directory("${relative}/${child}" "${indent}  " child_xml)
      string(APPEND xml "${child_xml}")
    else()
      string(MAKE_C_IDENTIFIER "f_${relative}/${child}" file_id)
      string(MAKE_C_IDENTIFIER "c_${relative}/${child}" component_id)
      string(UUID guid NAMESPACE "${component_namespace}" NAME "${relative}/${child}" TYPE SHA1 UPPER)
      string(APPEND xml
        "${indent}  <Component Id=\"${component_id}\" Guid=\"${guid}\" Win64=\"yes\">\n"
        "${indent}    <File Id=\"${file_id}\" Name=\"${child}\" Source=\"${relative}/${child}\" KeyPath=\"yes\"/>\n"
        "${indent}  </Component>\n")
      set_property(GLOBAL APPEND_STRING PROPERTY qo_component_refs "      <ComponentRef Id=\"${component_id}\"/>\n")
    endif()
  endforeach()
  string(APPEND xml "${indent}</Directory>\n")
  set(${out_var} "${xml}" PARENT_SCOPE)
endfunction()

emit_directory("${bundle_name}" "          " bundle_xml)
get_property(component_refs GLOBAL PROPERTY qo_component_refs)

file(WRITE "${work}/QoEQ.wxs" "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">
  <Product Id=\"*\" Name=\"QoEQ\" Language=\"1033\" Version=\"${VERSION}\" Manufacturer=\"Qo Audio\"
           UpgradeCode=\"${upgrade_code}\">
    <Package InstallerVersion=\"500\" Compressed=\"yes\" InstallScope=\"perMachine\"
             Description=\"QoEQ ${VERSION}, a four-band equaliser VST3 plug-in\" Manufacturer=\"Qo Audio\"/>
    <MajorUpgrade DowngradeErrorMessage=\"A newer version of QoEQ is already installed.\"/>
    <Media Id=\"1\" Cabinet=\"qoeq.cab\" EmbedCab=\"yes\"/>
    <Icon Id=\"qoeq.ico\" SourceFile=\"qoeq.ico\"/>
    <Property Id=\"ARPPRODUCTICON\" Value=\"qoeq.ico\"/>
    <Property Id=\"ARPURLINFOABOUT\" Value=\"${WEBSITE}\"/>
    <Property Id=\"ARPNOMODIFY\" Value=\"1\"/>
    <Directory Id=\"TARGETDIR\" Name=\"SourceDir\">
      <Directory Id=\"CommonFiles64Folder\">
        <Directory Id=\"VST3Folder\" Name=\"VST3\">
${bundle_xml}        </Directory>
      </Directory>
    </Directory>
    <Feature Id=\"VST3\" Title=\"QoEQ VST3 plug-in\" Level=\"1\">
${component_refs}    </Feature>
  </Product>
</Wix>
")

execute_process(COMMAND "${WIXL}" -a x64 -o "${OUTPUT}" QoEQ.wxs
  WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "wixl failed (${result}):\n${out}${err}")
endif()
file(REMOVE_RECURSE "${work}")
