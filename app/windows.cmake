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
set(QX_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/qxpatch.manifest)
configure_file(resources/manifest.xml.in ${QX_MANIFEST_FILE} @ONLY)
configure_file(resources/qxpatch.rc.in ${CMAKE_CURRENT_BINARY_DIR}/qxpatch.rc @ONLY)
set(QX_RESOURCES ${CMAKE_CURRENT_BINARY_DIR}/qxpatch.rc)
set_source_files_properties(${QX_RESOURCES} PROPERTIES
  OBJECT_DEPENDS "${QX_MANIFEST_FILE};${QX_RESOURCE_DIR}/qxpatch.ico;${QX_RESOURCE_DIR}/resource_ids.h;${QX_GENERATED_INCLUDE}/version_info.h")

add_executable(qxpatch WIN32 entry/qxpatch_main.cpp ${QX_RESOURCES})
target_link_libraries(qxpatch PRIVATE qxapp qxwidgets_win32 qxwin32)
target_include_directories(qxpatch PRIVATE ${QX_GENERATED_INCLUDE})

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  add_executable(qxpatch-sim WIN32 entry/qxpatch_sim_main.cpp ${QX_RESOURCES})
  target_link_libraries(qxpatch-sim PRIVATE qxapp qxapp_simulated qxwidgets_win32 qxwin32)
  target_include_directories(qxpatch-sim PRIVATE ${QX_GENERATED_INCLUDE})
endif()
