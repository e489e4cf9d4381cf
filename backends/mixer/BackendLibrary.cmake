# Makes a back-end library NAME.so in the application folder from SOURCES. Only
# "GetInterface" (ZIZ_BACKEND_EXPORT) and "GetInterfaceKind" (ZIZ_BACKEND_KIND) are exported; the
# code linked in stays private to it.
function(ziz_backend name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME ${name}
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${name} PRIVATE "ZIZ_BACKEND_EXPORT=extern \"C\" __attribute__((visibility(\"default\")))")
  target_link_libraries(${name} PRIVATE backend_api ${ARG_DEPS})
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
endfunction()
