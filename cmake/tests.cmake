# tavrisk_add_test(NAME name SOURCES ... LIBS ... [STARTS_PROGRAM] [SERVER] [BOTH_ENGINES])
# One Qt Test executable per unit, registered with CTest. Widgets run on the
# offscreen platform so that the suite needs no display. A test that starts
# the program (TAVRISK_BINARY) says so, and is built after it.
#
# The test command starts a throwaway PostgreSQL server (scripts/pgcluster,
# a Unix socket in its own folder, no TCP) before the tests that need it and
# stops it after them: SERVER tests use it themselves; BOTH_ENGINES tests run
# a second time as NAME_server with every database of theirs on it, and a
# third as NAME_district in a district's database under a kindergarten's role.
set(TAVRISK_TEST_SERVER_DIR "" CACHE STRING "Folder of the tests' PostgreSQL server (empty: one in /tmp named after the build folder)")
if(TAVRISK_TEST_SERVER_DIR STREQUAL "")
    string(MD5 _tavrisk_build_hash "${CMAKE_BINARY_DIR}")
    string(SUBSTRING "${_tavrisk_build_hash}" 0 10 _tavrisk_build_hash)
    set(_tavrisk_server_dir "/tmp/tavrisk-pg-${_tavrisk_build_hash}")
else()
    set(_tavrisk_server_dir "${TAVRISK_TEST_SERVER_DIR}")
endif()
add_test(NAME test_server_start COMMAND ${PROJECT_SOURCE_DIR}/scripts/pgcluster start ${_tavrisk_server_dir})
add_test(NAME test_server_stop COMMAND ${PROJECT_SOURCE_DIR}/scripts/pgcluster stop ${_tavrisk_server_dir})
set_tests_properties(test_server_start PROPERTIES FIXTURES_SETUP test_server TIMEOUT 120)
set_tests_properties(test_server_stop PROPERTIES FIXTURES_CLEANUP test_server)

function(tavrisk_add_test)
    cmake_parse_arguments(T "STARTS_PROGRAM;SERVER;BOTH_ENGINES" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Qt6::Test tavrisk_settings)
    if(T_STARTS_PROGRAM)
        target_compile_definitions(${T_NAME} PRIVATE TAVRISK_BINARY="$<TARGET_FILE:tavrisk>")
        add_dependencies(${T_NAME} tavrisk)
    endif()
    set(environment "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;TAVRISK_TEST_SERVER=${_tavrisk_server_dir}")
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 300)
    if(T_SERVER)
        set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED test_server)
    endif()
    if(T_BOTH_ENGINES)
        add_test(NAME ${T_NAME}_server COMMAND ${T_NAME})
        set_tests_properties(${T_NAME}_server PROPERTIES
            ENVIRONMENT "${environment};TAVRISK_TEST_ENGINE=postgresql"
            FIXTURES_REQUIRED test_server
            TIMEOUT 300)
        add_test(NAME ${T_NAME}_district COMMAND ${T_NAME})
        set_tests_properties(${T_NAME}_district PROPERTIES
            ENVIRONMENT "${environment};TAVRISK_TEST_ENGINE=district"
            FIXTURES_REQUIRED test_server
            TIMEOUT 300)
    endif()
endfunction()
