# Runs one page test (see tirov_add_page_test in TirovTesting.cmake): cmake -DPARAMS=<file> -P
include(${PARAMS})

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(module ${MODULE})
if(CONF_DIR)
    get_filename_component(module_name ${MODULE} NAME)
    file(COPY ${MODULE} DESTINATION ${WORK_DIR})
    foreach(f tirov.conf lang.conf)
        if(EXISTS ${CONF_DIR}/${f})
            file(COPY ${CONF_DIR}/${f} DESTINATION ${WORK_DIR})
        else()
            file(COPY ${SHIPPED_CONF_DIR}/${f} DESTINATION ${WORK_DIR})
        endif()
    endforeach()
    set(module ${WORK_DIR}/${module_name})
endif()

execute_process(
    COMMAND ${HOST} ${ARGS} --module ${module} ${PAGE}
    WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE exit_code
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
message("${out}${err}")
set(all "${out}${err}")

set(failed "")
if(NOT exit_code STREQUAL EXPECT_EXIT)
    string(APPEND failed "exit status ${exit_code}, expected ${EXPECT_EXIT}\n")
endif()
foreach(regex IN LISTS EXPECT)
    if(NOT all MATCHES "${regex}")
        string(APPEND failed "no output matches: ${regex}\n")
    endif()
endforeach()
foreach(regex IN LISTS REJECT)
    if(all MATCHES "${regex}")
        string(APPEND failed "output matches what must not appear: ${regex}\n")
    endif()
endforeach()
if(failed)
    message(FATAL_ERROR "${failed}")
endif()
