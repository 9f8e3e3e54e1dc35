# Runs the demo page with run_demo.sh on the bundled speech sample in a fresh folder and checks
# what it printed and saved (see CMakeLists.txt):
#   cmake -DRUN=run_demo.sh -DBUILD=<build> -DWORK=<folder> [-DHOST_ARGS=<list>]
#         [-DPNG=<file> -DLABEL_CHECK=<program>] -P smoke_test.cmake
# WORK in HOST_ARGS stands for the test's folder.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/home ${WORK}/home/Desktop ${WORK}/data ${WORK}/config ${WORK}/tmp)

# A user of its own, no proxy.
set(ENV{HOME} ${WORK}/home)
set(ENV{XDG_DATA_HOME} ${WORK}/data)
set(ENV{XDG_CONFIG_HOME} ${WORK}/config)
set(ENV{XDG_DESKTOP_DIR} ${WORK}/home/Desktop)
set(ENV{TMPDIR} ${WORK}/tmp)
foreach(var http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY)
    unset(ENV{${var}})
endforeach()

string(REPLACE "WORK" "${WORK}" host_args "${HOST_ARGS}")
set(extra "")
if(host_args)
    set(extra -- ${host_args})
endif()
execute_process(
    COMMAND ${RUN} ${BUILD} --sample --out ${WORK}/out ${extra}
    WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
message("${out}${err}")
set(all "${out}${err}")

set(failed "")
if(NOT status EQUAL 0)
    string(APPEND failed "run_demo.sh exited with ${status}\n")
endif()
# Each step's callback list, in the page's words.
foreach(regex
        "Zarq Voice Plugin 1\\.1\\.0\\.0 on file://"
        "input: the bundled speech sample"
        "status: recording \\[[#.]+\\] [0-9]+"
        "record -> \\[true,\"[^\"]+\"\\]"
        "detector statistics: \"[^\"]+\""
        "trimmed to the speech: [1-9][0-9]* samples"
        "status: playing \\["
        "playback -> \\[true\\]"
        "save -> \\[true,\\["
        "upload -> \\[true,\"[^\n]*/upload[^\n]*\",0,\"ulnow: "
        "recognition -> \\[true,\"[^\n]*/1/assess\\.wav[^\n]*sentence[^\n]*\",1,\"ulnow: "
        "\ndone\n")
    if(NOT all MATCHES "${regex}")
        string(APPEND failed "no output matches: ${regex}\n")
    endif()
endforeach()
foreach(regex "tirov_host: breach" "FAILED" "uncaught")
    if(all MATCHES "${regex}")
        string(APPEND failed "output matches what must not appear: ${regex}\n")
    endif()
endforeach()
# The six encodings and what was played back.
foreach(f recording.raw recording.wav recording-adpcm.wav recording.spx recording.opus
          recording.mp3 played.raw)
    if(NOT EXISTS ${WORK}/out/${f})
        string(APPEND failed "no ${f} in ${WORK}/out\n")
    else()
        file(SIZE ${WORK}/out/${f} size)
        if(size EQUAL 0)
            string(APPEND failed "${f} is empty\n")
        endif()
    endif()
endforeach()
if(PNG)
    execute_process(COMMAND ${LABEL_CHECK} ${PNG} RESULT_VARIABLE png_status
                    OUTPUT_VARIABLE png_out ERROR_VARIABLE png_out)
    if(NOT png_status EQUAL 0)
        string(APPEND failed "the screenshot: ${png_out}\n")
    endif()
endif()
if(failed)
    message(FATAL_ERROR "${failed}")
endif()
