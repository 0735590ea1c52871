# add_vesk_test(<name> SOURCES <files...> LIBRARIES <targets...> [PULSEAUDIO] [EXPORTS] [PLAIN] [TIMEOUT <s>] [LABELS <l...>])
#
# Builds one Qt Test program and registers it with ctest. Every test runs through
# cmake/run-isolated.sh, which gives it a private HOME, XDG directories and runtime
# directory (and, with PULSEAUDIO, a private PulseAudio server), so no test touches the
# user's settings or files. A program that skips test functions (QSKIP) and fails none shows
# as skipped in ctest. EXPORTS exports the program's symbols, which a test needs
# when it embeds Python and imports the VeskApp extension module. PLAIN: a program of its own
# that is not a Qt Test program (it gets no Qt Test options).
function(add_vesk_test name)
    cmake_parse_arguments(T "PULSEAUDIO;EXPORTS;PLAIN" "TIMEOUT" "SOURCES;LIBRARIES;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBRARIES})
    target_compile_definitions(${name} PRIVATE
        VESK_APP_DIR="${VESK_APP_DIR}"
        VESK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VESK_TEST_BIN_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    if(T_EXPORTS)
        set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
    endif()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    # A program that skipped test functions shows as skipped in ctest, not as passed.
    set(wrapper_args)
    if(NOT T_PLAIN)
        list(APPEND wrapper_args --qtest)
    endif()
    if(T_PULSEAUDIO)
        list(APPEND wrapper_args --pulseaudio)
    endif()
    add_test(NAME ${name}
             COMMAND ${PROJECT_SOURCE_DIR}/cmake/run-isolated.sh ${wrapper_args} -- $<TARGET_FILE:${name}>)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} SKIP_RETURN_CODE 77)
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
    # Tests that embed Python need the application directory assembled.
    add_dependencies(${name} vesk_appdir)
endfunction()
