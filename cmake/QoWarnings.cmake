# Strict warnings for our own sources only: JUCE's module sources are compiled into the
# same targets and are not ours to fix.
set(QO_STRICT_WARNINGS -Wall -Wextra -Werror)

# Adds our own sources to a target and compiles them with the strict warnings.
function(qo_sources target)
  set(files)
  foreach(f IN LISTS ARGN)
    get_filename_component(abs "${f}" ABSOLUTE)
    list(APPEND files "${abs}")
  endforeach()
  target_sources(${target} PRIVATE ${files})
  set_source_files_properties(${files} TARGET_DIRECTORY ${target}
    PROPERTIES COMPILE_OPTIONS "${QO_STRICT_WARNINGS}")
endfunction()
