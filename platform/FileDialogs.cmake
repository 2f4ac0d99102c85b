# File dialogs: the process dialog (FileDialog.cpp) and the desktop portal's chooser, whose libdbus is opened
# at run time, so only its headers are needed here (Debian package libdbus-1-dev).
find_package(PkgConfig REQUIRED)
pkg_check_modules(FERROX_DBUS REQUIRED dbus-1)
target_sources(ferrox_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FilePortal.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/FilePortal.cpp PROPERTIES INCLUDE_DIRECTORIES
                                                                                "${FERROX_DBUS_INCLUDE_DIRS}")
target_link_libraries(ferrox_platform PRIVATE ${CMAKE_DL_LIBS})
