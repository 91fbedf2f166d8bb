# Runs the example host and checks that it did what it prints: with the bass
# at +6, the treble at -9 and the preamplifier at -3, the 62 Hz tone comes
# out louder, the 1 kHz tone a little softer (the preamplifier alone) and the
# 8 kHz tone much softer.
#
#   cmake -DEXAMPLE=path/to/vemo_example -P example_check.cmake
execute_process(COMMAND ${EXAMPLE} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vemo_example exited with ${rc}:\n${out}")
endif()

# Tone levels of one summary line, whole units.
function(tone_levels label out_var)
  set(n "([0-9]+)\\.[0-9]")
  set(tones "bass 62 Hz +${n} \\| mid 1 kHz +${n} \\| treble 8 kHz +${n}")
  string(REGEX MATCH "${label} +peak +[0-9]+ +rms +${n} +\\| ${tones}" line "${out}")
  if(NOT line)
    message(FATAL_ERROR "no '${label}' line in the example's output:\n${out}")
  endif()
  set(${out_var} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} PARENT_SCOPE)
endfunction()

tone_levels(before before)
tone_levels(after after)
set(names bass mid treble)
# Allowed ratio after/before, percent: bass up by at least 2 dB, mid within
# 0.5 dB of the preamplifier's -1.8 dB, treble down by at least 8 dB.
set(low 125 76 0)
set(high 1000 86 40)
foreach(i RANGE 2)
  list(GET before ${i} b)
  list(GET after ${i} a)
  list(GET names ${i} name)
  list(GET low ${i} lo)
  list(GET high ${i} hi)
  if(b EQUAL 0)
    message(FATAL_ERROR "the ${name} tone is missing from the input:\n${out}")
  endif()
  math(EXPR ratio "${a} * 100 / ${b}")
  if(ratio LESS lo OR ratio GREATER hi)
    message(FATAL_ERROR
            "${name}: ${b} before, ${a} after (${ratio}%), expected ${lo}..${hi}%:\n${out}")
  endif()
  message(STATUS "${name}: ${b} -> ${a} (${ratio}%)")
endforeach()
