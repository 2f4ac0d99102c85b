# File dialog tests: the dialog programs (stand-in scripts) and the portal (a stand-in portal on a private
# dbus-daemon, Debian package dbus-daemon).
find_package(PkgConfig REQUIRED)
pkg_check_modules(FERROX_TEST_DBUS REQUIRED IMPORTED_TARGET dbus-1)
add_executable(file_dialog_tests test_file_dialog.cpp test_file_portal.cpp)
target_link_libraries(file_dialog_tests PRIVATE ferrox_platform PkgConfig::FERROX_TEST_DBUS Threads::Threads
                                                GTest::gtest_main)
gtest_discover_tests(file_dialog_tests)
