# Runs scripts/screenshots.sh into OUT and checks what it photographed. Positions are design
# units of the 640 x 496 editor, scaled to each picture; colours are the theme's.
#   -DSCRIPT=... -DAPP=<Standalone> -DOUT=<folder> -DCONVERT=<ImageMagick's convert>

file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${SCRIPT}" "${OUT}" "${APP}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "screenshots.sh failed (${result})")
endif()

set(failures "")

function(fail text)
  set(failures "${failures}\n  ${text}" PARENT_SCOPE)
endfunction()

# The RRGGBB colour at the physical pixel (X, Y) of a picture.
function(pixel_at name x y out)
  execute_process(COMMAND "${CONVERT}" "${OUT}/${name}.png" -format "%[hex:p{${x},${y}}]" info:
    OUTPUT_VARIABLE hex RESULT_VARIABLE result)
  string(SUBSTRING "${hex}" 0 6 hex)
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

# expect_colour(NAME SCALE X Y RRGGBB TOLERANCE WHAT): the pixel under design point (X, Y) is
# within TOLERANCE of the colour in each of red, green and blue.
function(expect_colour name scale x y expected tolerance what)
  math(EXPR px "${x} * ${scale} / 100")
  math(EXPR py "${y} * ${scale} / 100")
  pixel_at(${name} ${px} ${py} actual)
  set(ok TRUE)
  if(NOT actual MATCHES "^[0-9A-Fa-f]+$")
    set(ok FALSE)
  else()
    foreach(offset 0 2 4)
      string(SUBSTRING "${actual}" ${offset} 2 a)
      string(SUBSTRING "${expected}" ${offset} 2 e)
      math(EXPR difference "0x${a} - 0x${e}")
      if(difference GREATER tolerance OR difference LESS -${tolerance})
        set(ok FALSE)
      endif()
    endforeach()
  endif()
  if(NOT ok)
    fail("${name}: ${what} at (${px}, ${py}) is '${actual}', not ${expected}")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# Name, scale in per cent: the window sizes 640 x 496, 800 x 620 and 1280 x 992.
set(pictures
  editor-100 100
  editor-125 125
  editor-200 200
  editor-100-bypassed 100
  editor-125-presets 125
  editor-100-tooltip 100
  editor-200-tooltip 200
  editor-100-keys 100
  editor-200-keys 200)

set(header A0B8D9)
set(background 9AB4D6)
set(curvePanel C9D3E8)
set(knobBody 42424C)
set(surface F2F5FA)

while(pictures)
  list(POP_FRONT pictures name scale)
  if(NOT EXISTS "${OUT}/${name}.png")
    fail("${name}.png missing")
    continue()
  endif()

  execute_process(COMMAND "${CONVERT}" "${OUT}/${name}.png" -format "%w %h" info: OUTPUT_VARIABLE size)
  math(EXPR width "640 * ${scale} / 100")
  math(EXPR height "496 * ${scale} / 100")
  if(NOT size STREQUAL "${width} ${height}")
    fail("${name} is ${size}, not ${width} ${height}")
    continue()
  endif()

  # Cut exactly: the header and the bottom bar reach every corner; one pixel off in any direction
  # brings in the window's frame or the notice above the editor.
  math(EXPR right "${width} - 1")
  math(EXPR bottom "${height} - 1")
  foreach(corner "0 0" "${right} 0" "0 ${bottom}" "${right} ${bottom}")
    separate_arguments(corner)
    pixel_at(${name} ${corner} actual)
    if(NOT "${actual}" STREQUAL "${header}")
      string(REPLACE ";" ", " corner "${corner}")
      fail("${name}: corner (${corner}) is '${actual}', not the editor's ${header}")
    endif()
  endforeach()
endwhile()

# The editor itself, at every scale.
foreach(shot editor-100:100 editor-125:125 editor-200:200)
  string(REPLACE ":" ";" shot "${shot}")
  list(GET shot 0 name)
  list(GET shot 1 scale)
  expect_colour(${name} ${scale} 100 90 ${curvePanel} 2 "curve panel")
  expect_colour(${name} ${scale} 610 400 ${background} 2 "window background")
  expect_colour(${name} ${scale} 320 360 ${knobBody} 8 "mid knob body")
endforeach()

# Bypassed: the content lies under the scrim, the window background at alpha 140.
expect_colour(editor-100-bypassed 100 100 90 AFC1DE 3 "curve panel under the scrim")
expect_colour(editor-100-bypassed 100 320 360 717F97 8 "mid knob body under the scrim")

# The preset pop-over over the curve panel: its list well and its name field.
expect_colour(editor-125-presets 125 180 250 A9BFDD 2 "preset list")
expect_colour(editor-125-presets 125 230 305 ${surface} 2 "preset name field")

# The mid frequency knob's tooltip, below its body, where the bare background shows otherwise.
expect_colour(editor-100-tooltip 100 340 445 ${surface} 2 "tooltip")
expect_colour(editor-200-tooltip 200 340 445 ${surface} 2 "tooltip")
expect_colour(editor-100 100 340 445 ${background} 2 "background under the tooltip's place")

# The keyboard focus ring, 4 units outside the focused knob: the mid frequency knob after Tab from
# the clicked mid knob; the mid knob after three Tabs from nowhere.
set(accent 9333B8)
expect_colour(editor-100-keys 100 375 366 ${accent} 12 "focus ring left of the mid frequency knob")
expect_colour(editor-100-keys 100 269 366 ${background} 2 "no ring left of the mid knob")
expect_colour(editor-200-keys 200 269 366 ${accent} 12 "focus ring left of the mid knob")

if(failures)
  message(FATAL_ERROR "Screenshots in ${OUT} are wrong:${failures}")
endif()
message(STATUS "Screenshots in ${OUT} checked")
