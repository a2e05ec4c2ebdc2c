# tavrisk_add_test(NAME name SOURCES ... LIBS ...)
# One Qt Test executable per unit, registered with CTest. Widgets run on the
# offscreen platform so that the suite needs no display.
function(tavrisk_add_test)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Qt6::Test tavrisk_settings)
    target_compile_definitions(${T_NAME} PRIVATE
        TAVRISK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
        TAVRISK_BINARY="$<TARGET_FILE:tavrisk>")
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8"
        TIMEOUT 300)
endfunction()
