# tavrisk_add_test(NAME name SOURCES ... LIBS ... [STARTS_PROGRAM])
# One Qt Test executable per unit, registered with CTest. Widgets run on the
# offscreen platform so that the suite needs no display. A test that starts
# the program (TAVRISK_BINARY) says so, and is built after it.
function(tavrisk_add_test)
    cmake_parse_arguments(T "STARTS_PROGRAM" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Qt6::Test tavrisk_settings)
    if(T_STARTS_PROGRAM)
        target_compile_definitions(${T_NAME} PRIVATE TAVRISK_BINARY="$<TARGET_FILE:tavrisk>")
        add_dependencies(${T_NAME} tavrisk)
    endif()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8"
        TIMEOUT 300)
endfunction()
