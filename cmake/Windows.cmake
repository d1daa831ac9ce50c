# The real seam and Velmora.exe, plus the small Windows programs the
# end-to-end tests run under Wine.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.
  -ffunction-sections -fdata-sections)

add_library(velmora_win32 STATIC win32/real.cpp)
add_library(velmora_runtime OBJECT win32/runtime.cpp)
target_include_directories(velmora_win32 PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(velmora_win32 PUBLIC advapi32)
target_link_libraries(velmora_product PUBLIC velmora_win32)

set(VELMORA_LINK_OPTIONS -municode -static -s -Wl,--no-insert-timestamp -Wl,--gc-sections)

enable_language(RC)
add_executable(Velmora app/main.cpp resources/Velmora.rc $<TARGET_OBJECTS:velmora_runtime>)
set_source_files_properties(resources/Velmora.rc PROPERTIES OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/resources/Velmora.manifest)
target_link_libraries(Velmora PRIVATE velmora_product)
target_link_options(Velmora PRIVATE ${VELMORA_LINK_OPTIONS})

# Helpers for the end-to-end tests (test code; they may use the platform
# headers directly).
file(GLOB VELMORA_WINE_HELPERS CONFIGURE_DEPENDS tests/wine/*.cpp)
foreach(source ${VELMORA_WINE_HELPERS})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE velmora_product version)
  target_link_options(${name} PRIVATE ${VELMORA_LINK_OPTIONS})
endforeach()

# Baseline for the benchmark.
add_executable(bench_empty bench/empty.cpp)
target_link_options(bench_empty PRIVATE ${VELMORA_LINK_OPTIONS})

add_custom_command(TARGET Velmora POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:Velmora> -P ${CMAKE_SOURCE_DIR}/cmake/Sha256.cmake VERBATIM)
