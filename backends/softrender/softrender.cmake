include_guard(GLOBAL)
# The software renderer shared by the three renderer libraries.
file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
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
