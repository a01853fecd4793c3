# Dependencies from Debian's packages. Header-only libraries are copied into an
# include directory of the build's own, so a cross build never searches the
# host's /usr/include.

set(QX_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
foreach(header_dir nlohmann CLI)
  if(NOT EXISTS /usr/include/${header_dir})
    message(FATAL_ERROR "/usr/include/${header_dir} is missing: install nlohmann-json3-dev and libcli11-dev")
  endif()
  file(COPY /usr/include/${header_dir} DESTINATION ${QX_THIRD_PARTY_INCLUDE})
endforeach()

add_library(qx_json INTERFACE)
target_include_directories(qx_json SYSTEM INTERFACE ${QX_THIRD_PARTY_INCLUDE})
add_library(qx_cli11 INTERFACE)
target_include_directories(qx_cli11 SYSTEM INTERFACE ${QX_THIRD_PARTY_INCLUDE})

# GoogleTest from its packaged sources, the same way for native and cross
# builds; only the tests need it, so a build of the tool alone does without.
if(QX_TESTS)
  set(QX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${QX_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(target gtest gtest_main)
    target_compile_options(${target} PRIVATE -w)
  endforeach()
endif()
