find_package(GTest REQUIRED)
include(GoogleTest)
# Test programs are not position-independent (tirov_add_test): CMake links them with -no-pie.
include(CheckPIESupported)
check_pie_supported()

# tirov_add_test(<name> SOURCES <files...> LIBS <targets...> [CONF_DIR <dir>])
#
# One GoogleTest executable, registered with CTest test by test. The settings store reads
# tirov.conf and lang.conf beside the module that holds it; in a test that module is the test
# executable, so each test that needs settings gets a folder of its own holding its
# configuration (CONF_DIR, relative to the calling CMakeLists.txt; by default the shipped
# configuration in plugin/conf; a CONF_DIR without lang.conf takes the shipped one).
function(tirov_add_test name)
    cmake_parse_arguments(T "" "CONF_DIR" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} tirov_test_support GTest::gtest_main GTest::gmock)
    # Not position-independent: a program that holds most of the plug-in carries the sanitizers'
    # data of every check, which takes some two million relocations at each start of a
    # position-independent one, and each of its test cases is a process of its own.
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    set(out ${CMAKE_BINARY_DIR}/tests/bin/${name})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${out})
    if(T_CONF_DIR)
        get_filename_component(conf ${T_CONF_DIR} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    else()
        set(conf ${PROJECT_SOURCE_DIR}/plugin/conf)
    endif()
    foreach(f tirov.conf lang.conf)
        if(EXISTS ${conf}/${f})
            configure_file(${conf}/${f} ${out}/${f} COPYONLY)
        else()  # a test folder without its own message texts uses the shipped ones
            configure_file(${PROJECT_SOURCE_DIR}/plugin/conf/${f} ${out}/${f} COPYONLY)
        endif()
    endforeach()
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${out}
        PROPERTIES ENVIRONMENT "TIROV_SOURCE_DIR=${PROJECT_SOURCE_DIR};TIROV_BINARY_DIR=${CMAKE_BINARY_DIR}"
        DISCOVERY_TIMEOUT 60)
endfunction()

# Wall-clock bounds say something about the code only where it runs at its own speed: not in a
# ThreadSanitizer build, which makes every memory access several times slower. There no test
# checks them (tests/support/timing.h says the same to the unit tests); pages learn it from
# "@TIMING_BOUNDS@" (below), a test's own CMake from this variable.
if(TIROV_SANITIZE_THREAD)
    set(TIROV_TIMING_BOUNDS_HOLD 0)
else()
    set(TIROV_TIMING_BOUNDS_HOLD 1)
endif()

# tirov_add_page_test(<name> PAGE <html> MODULE <target or path> [ARGS <host options...>]
#                     [EXPECT_EXIT <code>] [EXPECT <regex>...] [REJECT <regex>...]
#                     [CONF_DIR <dir>] [TIMEOUT <seconds>] [SANDBOX] [SERVER]
#                     [NO_EXIT_ON_PAGE_ERROR] [STUCK_CAPTURE] [SLOW_CAPTURE <seconds>]
#                     [SLOW_LISTING <seconds>] [STUCK_PLAYBACK] [FAILING_CAPTURE <frames>]
#                     [FAILING_CAPTURE_START] [SLOW_CAPTURE_START <seconds>] [HOST <command...>])
#
# One HTML page run by tirov_host with a plug-in module, as a CTest test. The page ends itself
# with window.close(code); the test passes when the host exits with EXPECT_EXIT (default 0),
# its output (standard output and error together) matches every EXPECT and no REJECT. The host
# runs with --exit-on-page-error (NO_EXIT_ON_PAGE_ERROR: a page that throws on purpose goes on)
# and a --time-limit that leaves a quarter of TIMEOUT (default 60 s), at least 5 s, for its
# start and shutdown, so a page that never closes ends with the host's message, exit status 4
# and its shutdown checks before CTest would kill it; a --time-limit in ARGS comes later and
# wins. Paths are relative to the calling
# CMakeLists.txt. With CONF_DIR the module is copied into a folder of the test's own with that
# folder's tirov.conf and lang.conf (the shipped lang.conf when the folder has none), since the
# module reads its settings beside itself.
#
# SANDBOX runs the host as a module's page test (tests/support/page_sandbox.cpp): the module is
# linked into the test's folder beside its configuration (CONF_DIR's, else the shipped one),
# HOME and the XDG folders lie in that folder, the ALSA test devices capture the speech fixture
# and the proxy variables are cleared. SERVER (with SANDBOX) also starts the tests' HTTP server
# on 127.0.0.1: "@SERVER@" in ARGS becomes its "127.0.0.1:<port>" (pass it to the page in
# --url), and the requests it received are printed as "server: <method> <path> status <n>
# parts <names>" after the run. "@TIMING_BOUNDS@" in ARGS becomes TIROV_TIMING_BOUNDS_HOLD (pass
# it to the page in --url as "timing_bounds=@TIMING_BOUNDS@" for check.js's checkWithin); the
# test then also makes sure that the page left its bounds unchecked exactly where they do not
# hold. STUCK_CAPTURE (with SANDBOX): the capture device reads a pipe that never delivers, so a
# recording's audio thread blocks inside ALSA and PortAudio cannot stop its stream.
# SLOW_CAPTURE (with SANDBOX): each open of the capture device after PortAudio has listed the
# devices takes that many seconds, then the device captures the speech fixture. SLOW_LISTING
# (with SANDBOX): each of PortAudio's opens of the capture device to list it takes that many
# seconds. STUCK_PLAYBACK (with SANDBOX): the playback device writes into a pipe that nobody
# reads, so a playback's audio thread blocks inside ALSA once the pipe is full. FAILING_CAPTURE
# (with SANDBOX): the capture device fails after that many frames of each stream, as a
# microphone that is pulled out. FAILING_CAPTURE_START (with SANDBOX): the capture device's start
# fails. SLOW_CAPTURE_START (with SANDBOX): the capture device's start takes that many seconds.
# HOST: another browser that takes the host's command line (tests/webkit/webkit_runner.py), in
# place of tirov_host.
function(tirov_add_page_test name)
    cmake_parse_arguments(P
        "SANDBOX;SERVER;NO_EXIT_ON_PAGE_ERROR;STUCK_CAPTURE;STUCK_PLAYBACK;FAILING_CAPTURE_START"
        "PAGE;MODULE;EXPECT_EXIT;CONF_DIR;TIMEOUT;SLOW_CAPTURE;SLOW_LISTING;FAILING_CAPTURE;SLOW_CAPTURE_START"
                          "ARGS;EXPECT;REJECT;HOST" ${ARGN})
    get_filename_component(page ${P_PAGE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(TARGET ${P_MODULE})
        set(module "$<TARGET_FILE:${P_MODULE}>")
    else()
        get_filename_component(module ${P_MODULE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    if(NOT P_HOST)
        set(P_HOST "$<TARGET_FILE:tirov_host>")
    endif()
    if(NOT DEFINED P_EXPECT_EXIT)
        set(P_EXPECT_EXIT 0)
    endif()
    if(NOT P_TIMEOUT)
        set(P_TIMEOUT 60)
    endif()
    # The host ends first: a quarter of TIMEOUT, at least 5 s, is left for its start and its
    # shutdown checks.
    math(EXPR margin "${P_TIMEOUT} / 4")
    if(margin LESS 5)
        set(margin 5)
    endif()
    math(EXPR limit "${P_TIMEOUT} - ${margin}")
    if(limit LESS 1)
        set(limit 1)
    endif()
    set(host_args --time-limit ${limit})
    if(NOT P_NO_EXIT_ON_PAGE_ERROR)
        list(APPEND host_args --exit-on-page-error)
    endif()
    list(APPEND host_args ${P_ARGS})
    if(host_args MATCHES "@TIMING_BOUNDS@")
        string(REPLACE "@TIMING_BOUNDS@" "${TIROV_TIMING_BOUNDS_HOLD}" host_args "${host_args}")
        if(TIROV_TIMING_BOUNDS_HOLD)
            list(APPEND P_REJECT "time bound not checked")
        else()
            list(APPEND P_EXPECT "time bound not checked")
        endif()
    endif()
    set(conf "")
    if(P_CONF_DIR)
        get_filename_component(conf ${P_CONF_DIR} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    set(runner "")
    if(P_SANDBOX)
        set(runner "$<TARGET_FILE:tirov_page_sandbox>")
    endif()
    # The parameters go through a generated file, where the targets' paths are known.
    set(params ${CMAKE_CURRENT_BINARY_DIR}/page_tests/${name}.cmake)
    file(GENERATE OUTPUT ${params} CONTENT
"set(HOST [==[${P_HOST}]==])
set(MODULE [==[${module}]==])
set(PAGE [==[${page}]==])
set(ARGS [==[${host_args}]==])
set(EXPECT_EXIT [==[${P_EXPECT_EXIT}]==])
set(EXPECT [==[${P_EXPECT}]==])
set(REJECT [==[${P_REJECT}]==])
set(CONF_DIR [==[${conf}]==])
set(SANDBOX [==[${P_SANDBOX}]==])
set(SERVER [==[${P_SERVER}]==])
set(STUCK_CAPTURE [==[${P_STUCK_CAPTURE}]==])
set(SLOW_CAPTURE [==[${P_SLOW_CAPTURE}]==])
set(SLOW_LISTING [==[${P_SLOW_LISTING}]==])
set(STUCK_PLAYBACK [==[${P_STUCK_PLAYBACK}]==])
set(FAILING_CAPTURE [==[${P_FAILING_CAPTURE}]==])
set(FAILING_CAPTURE_START [==[${P_FAILING_CAPTURE_START}]==])
set(SLOW_CAPTURE_START [==[${P_SLOW_CAPTURE_START}]==])
set(SANDBOX_RUNNER [==[${runner}]==])
set(CAPTURE_FILE [==[${PROJECT_SOURCE_DIR}/tests/fixtures/speech16.raw]==])
set(SHIPPED_CONF_DIR [==[${PROJECT_SOURCE_DIR}/plugin/conf]==])
set(WORK_DIR [==[${CMAKE_CURRENT_BINARY_DIR}/page_tests/${name}]==])
")
    add_test(NAME ${name}
        COMMAND ${CMAKE_COMMAND} -DPARAMS=${params} -P ${PROJECT_SOURCE_DIR}/cmake/run_page_test.cmake)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${P_TIMEOUT} LABELS page)
endfunction()

# tirov_remove_core_after(<page test>)
#
# A page test that crashes its browser on purpose leaves a core of tens of megabytes in its run's
# folder each time it passes: a cleanup step removes it then (a failed run's folder is kept, with
# its core, under another name).
function(tirov_remove_core_after name)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/page_tests/${name})
    add_test(NAME ${name}_core_removed
        COMMAND sh -c "rm -f \"$1\"/core \"$1\"/core.*" sh ${dir})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${name}_core)
    set_tests_properties(${name}_core_removed PROPERTIES FIXTURES_CLEANUP ${name}_core)
endfunction()
