# The tests that print talk to a CUPS scheduler of their own
# (scripts/test-cups.sh), never to the machine's: ctest starts it before the
# first of them (fixture test_cups) and stops it, removing all its state,
# after the last. The state is in a folder of /tmp that its printer (run as
# lp) can reach; test-cups in the build folder is a link to it. A start whose
# printer cannot print fails with the reason, and the tests needing the
# fixture are then not run.

# Clients reach the socket through the link: its path must fit a socket
# address, so a deep build folder gets a link of its own in /tmp instead.
set(MAILSHEET_TEST_CUPS_DIR "${PROJECT_BINARY_DIR}/test-cups")
string(LENGTH "${MAILSHEET_TEST_CUPS_DIR}" _mailsheet_cups_dir_length)
if(_mailsheet_cups_dir_length GREATER 90)
  string(MD5 _mailsheet_build_hash "${PROJECT_BINARY_DIR}")
  string(SUBSTRING "${_mailsheet_build_hash}" 0 12 _mailsheet_build_hash)
  set(MAILSHEET_TEST_CUPS_DIR "/tmp/mailsheet-test-cups-${_mailsheet_build_hash}")
endif()

# The folder above is set for every folder including this file; the rest once.
include_guard(GLOBAL)

add_test(NAME test_cups_start COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-cups.sh start ${MAILSHEET_TEST_CUPS_DIR})
add_test(NAME test_cups_stop COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-cups.sh stop ${MAILSHEET_TEST_CUPS_DIR})
set_tests_properties(test_cups_start PROPERTIES FIXTURES_SETUP test_cups)
set_tests_properties(test_cups_stop PROPERTIES FIXTURES_CLEANUP test_cups)

# mailsheet_add_printing_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2): as
# mailsheet_add_test(... QT), for tests that need the scheduler. The test
# program finds it by MAILSHEET_TEST_CUPS_DIR (see support/TestCups.h).
# What the tests that print share: the scheduler's settings for them, its
# test printer's PDFs, test queues, servers that misbehave, a virtual desktop,
# running tools.
find_package(Cups REQUIRED)
set(support ${PROJECT_SOURCE_DIR}/tests/support)
add_library(mailsheet_test_printing STATIC
  ${support}/BrokenServer.cpp ${support}/CupsPdfPrinter.cpp ${support}/LoopbackListener.cpp ${support}/PrintChecks.cpp
  ${support}/TestCups.cpp ${support}/TestData.cpp ${support}/TestQueue.cpp ${support}/TinyPdf.cpp ${support}/Tool.cpp
  ${support}/XvfbServer.cpp)
target_include_directories(mailsheet_test_printing PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(mailsheet_test_printing PUBLIC mailsheet_print mailsheet_text Cups::Cups Qt6::Widgets GTest::gtest)
target_compile_definitions(mailsheet_test_printing PRIVATE
  MAILSHEET_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  MAILSHEET_TEST_CUPS_DIR="${MAILSHEET_TEST_CUPS_DIR}")

function(mailsheet_add_printing_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} mailsheet_test_printing mailsheet_qt_test_main)
  target_compile_definitions(${name} PRIVATE
    MAILSHEET_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MAILSHEET_BINARY_DIR="${PROJECT_BINARY_DIR}"
    MAILSHEET_TEST_CUPS_DIR="${MAILSHEET_TEST_CUPS_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" FIXTURES_REQUIRED test_cups)
endfunction()
