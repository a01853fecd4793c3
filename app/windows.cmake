# The window on real Win32 controls, its resources and its executables:
# qxpatch on the PC's own devices (every Windows build; the i686 one is the
# release), and on x86_64 qxpatch-sim on the simulated PC.

enable_language(RC)

qx_sources(win32_widget_sources app/widgets/win32)
add_library(qxwidgets_win32 STATIC ${win32_widget_sources})
target_link_libraries(qxwidgets_win32 PUBLIC qxwidgets user32 gdi32)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QX_MANIFEST_ARCHITECTURE amd64)
else()
  set(QX_MANIFEST_ARCHITECTURE x86)
endif()
set(QX_RESOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/resources)

# The resource script of executable `name`, whose manifest asks for
# `level`: qxpatch sends commands to the PC's storage devices, which takes an
# administrator; qxpatch-sim touches no device and runs with the caller's
# rights.
function(qx_window_resources name level out)
  set(QX_EXECUTION_LEVEL ${level})
  set(QX_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/${name}.manifest)
  configure_file(resources/manifest.xml.in ${QX_MANIFEST_FILE} @ONLY)
  configure_file(resources/qxpatch.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc @ONLY)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}.rc PROPERTIES
    OBJECT_DEPENDS "${QX_MANIFEST_FILE};${QX_RESOURCE_DIR}/qxpatch.ico;${QX_RESOURCE_DIR}/resource_ids.h;${QX_GENERATED_INCLUDE}/version_info.h")
  set(${out} ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc PARENT_SCOPE)
endfunction()
qx_window_resources(qxpatch requireAdministrator QX_RESOURCES)

add_executable(qxpatch WIN32 entry/qxpatch_main.cpp ${QX_RESOURCES})
target_link_libraries(qxpatch PRIVATE qxapp qxwidgets_win32 qxwin32)
target_include_directories(qxpatch PRIVATE ${QX_GENERATED_INCLUDE})

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  qx_window_resources(qxpatch-sim asInvoker QX_SIM_RESOURCES)
  add_executable(qxpatch-sim WIN32 entry/qxpatch_sim_main.cpp ${QX_SIM_RESOURCES})
  target_link_libraries(qxpatch-sim PRIVATE qxapp qxapp_simulated qxwidgets_win32 qxwin32)
  target_include_directories(qxpatch-sim PRIVATE ${QX_GENERATED_INCLUDE})
endif()
