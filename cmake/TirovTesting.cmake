find_package(GTest REQUIRED)
include(GoogleTest)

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
