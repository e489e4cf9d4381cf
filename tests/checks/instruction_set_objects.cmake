# The objects of the files built for one instruction set (*Avx2.cpp, *Avx512.cpp) define no
# code that the linker could take for another file's: no weak or unique symbol, such as an
# inline function or a template of a shared header built there with that set's flags, which
# would then run in the portable code on processors without the set.
#
#   cmake -DNM=nm "-DOBJECTS=a.o|b.o|..." -P instruction_set_objects.cmake
string(REPLACE "|" ";" objects "${OBJECTS}")
set(found "")
set(checked 0)
foreach(object ${objects})
  if(NOT object MATCHES "(Avx2|Avx512)\\.cpp\\.o$")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND ${NM} --defined-only "${object}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${object}")
  endif()
  string(REGEX MATCHALL "[0-9a-f]* [WVu] [^\n]*" shared "${symbols}")
  foreach(line ${shared})
    # (The pointer to the exception personality routine is data, the same everywhere.)
    if(NOT line MATCHES " DW\\.ref\\.")
      list(APPEND found "${object}: ${line}")
    endif()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" text)
  message(FATAL_ERROR "code of an instruction set's file that other files could take:\n${text}")
endif()
message(STATUS "${checked} objects of instruction sets checked")
