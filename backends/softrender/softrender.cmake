include_guard(GLOBAL)
# The software renderer shared by the three renderer libraries.
file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
# The kernel sets of an instruction set live in files of their own (*Avx2.cpp, *Avx512.cpp and
# KernelsX86.cpp for x86-64), each built with its set's flags and only for processors of that
# kind; elsewhere KernelsPortable.cpp leaves the portable rows alone.
set(softrender_avx2 ${srcs})
list(FILTER softrender_avx2 INCLUDE REGEX "Avx2\\.cpp$")
set(softrender_avx512 ${srcs})
list(FILTER softrender_avx512 INCLUDE REGEX "Avx512\\.cpp$")
list(FILTER srcs EXCLUDE REGEX "(Avx2|Avx512|KernelsX86|KernelsPortable)\\.cpp$")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(ZIZ_X86_64 ON)
  list(APPEND srcs ${softrender_avx2} ${softrender_avx512} ${CMAKE_CURRENT_LIST_DIR}/KernelsX86.cpp)
  set_source_files_properties(${softrender_avx2} PROPERTIES COMPILE_OPTIONS "-mavx2")
  set_source_files_properties(${softrender_avx512} PROPERTIES COMPILE_OPTIONS "-march=x86-64-v4")
else()
  set(ZIZ_X86_64 OFF)
  list(APPEND srcs ${CMAKE_CURRENT_LIST_DIR}/KernelsPortable.cpp)
endif()
add_library(softrender STATIC ${srcs})
target_link_libraries(softrender PUBLIC backend_api zizmath grafik foundation winapi PkgConfig::SDL2)
target_compile_options(softrender PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O3>)
# The raster's kernels are built for several instruction sets; a product fused with a sum
# would round differently on some of them, so pixels would depend on the machine.
target_compile_options(softrender PRIVATE -ffp-contract=off)

# Makes a renderer library NAME.so in the application folder from SOURCE.
function(ziz_renderer_library name source)
  add_library(${name} SHARED ${source})
  target_link_libraries(${name} PRIVATE softrender)
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so" CXX_VISIBILITY_PRESET hidden
                        VISIBILITY_INLINES_HIDDEN ON)
  # Only GetInterface and GetInterfaceKind leave the library; the engine code inside stays private
  # to it.
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,-Bsymbolic)
endfunction()
