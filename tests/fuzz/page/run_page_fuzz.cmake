# Runs the page fuzzer for one seed and checks what the page cannot see:
#   cmake -DPARAMS=<file> -DSEED=<n> [-DCALLS=<n>] [-DWORK_ROOT=<dir>] [-DKEEP=ON]
#         [-DREENTRY=ON] [-DSLOW_CAPTURE=<s>] [-DHOST_ARGS=<list>] [-DTIME_LIMIT=<s>]
#         -P run_page_fuzz.cmake
# PARAMS (written by tests/fuzz/page/CMakeLists.txt) names the host, the module, the page, the
# configuration, the sandbox runner and the capture file. REENTRY has page code re-enter the
# module from inside its calls. SLOW_CAPTURE makes every open of the capture device wait that
# many seconds, PortAudio's opens to list it at its start included (the sandbox runner's
# --slow-capture and --slow-listing). HOST_ARGS are more options for the host
# (a list). TIME_LIMIT (default 240 s) ends a run that takes longer as a hang, with where its
# threads wait (see time_limit.py). The run passes when the host exits normally (0, or 1 for no other reason than page errors the page caused itself), the page's
# checks all passed, the host reported no breach of the interface (page objects or memory held
# after teardown, calls naming a destroyed instance), the module wrote its log and did not give
# up on workers still running at shut-down (the log says so), the canary file outside the
# sandbox is still there, and no file bearing the seed's marker lies outside the sandbox. The
# work folder is removed after a passing run unless KEEP is set.
cmake_policy(VERSION 3.20)
include(${PARAMS})
if(NOT DEFINED SEED)
    message(FATAL_ERROR "SEED is required")
endif()
if(NOT DEFINED CALLS)
    set(CALLS 300)
endif()
if(NOT DEFINED TIME_LIMIT)
    set(TIME_LIMIT 240)
endif()
find_program(PYTHON NAMES python3 REQUIRED)
get_filename_component(here ${CMAKE_CURRENT_LIST_FILE} DIRECTORY)
set(marker "tirovfuzz${SEED} ")  # the page puts it in every file name it makes up
set(work ${WORK_ROOT}/seed-${SEED})
set(outside ${work}.outside)
set(canary ${outside}/tirovfuzz-canary.wav)

# Where a file the page names may land when a path escapes the sandbox: the folders above the
# work folder and the usual writable places, each without descending.
function(marked_files out)
    set(roots / /tmp /var/tmp /dev/shm $ENV{HOME} ${outside})
    set(dir ${work})
    while(NOT dir STREQUAL "/" AND NOT dir STREQUAL "")
        get_filename_component(dir ${dir} DIRECTORY)
        list(APPEND roots ${dir})
    endwhile()
    list(REMOVE_DUPLICATES roots)
    set(found "")
    foreach(root IN LISTS roots)
        file(GLOB hits LIST_DIRECTORIES true "${root}/*${marker}*")
        list(APPEND found ${hits})
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${work} ${outside})
marked_files(stale)
if(stale)  # left by an earlier failed run of this seed
    message("removing files of an earlier run: ${stale}")
    file(REMOVE_RECURSE ${stale})
endif()
file(MAKE_DIRECTORY ${work}/module ${outside})
file(WRITE ${canary} "canary")
get_filename_component(module_name ${MODULE} NAME)
file(CREATE_LINK ${MODULE} ${work}/module/${module_name} SYMBOLIC)
foreach(f tirov.conf lang.conf)
    if(EXISTS ${CONF_DIR}/${f})
        file(COPY ${CONF_DIR}/${f} DESTINATION ${work}/module)
    else()
        file(COPY ${SHIPPED_CONF_DIR}/${f} DESTINATION ${work}/module)
    endif()
endforeach()

string(REPLACE "/" "%2F" outside_query ${outside})
set(url "http://trusted.test/page_fuzz.html?seed=${SEED}&calls=${CALLS}&server=@SERVER@&outside=${outside_query}")
if(REENTRY)
    string(APPEND url "&reentry=1")
endif()

# A capture device slow to open: the sandbox makes each open of it wait SLOW_CAPTURE seconds,
# the opens that list it included.
set(slow_capture "")
if(SLOW_CAPTURE)
    set(slow_capture --slow-capture ${SLOW_CAPTURE} --slow-listing ${SLOW_CAPTURE})
endif()

execute_process(
    COMMAND ${PYTHON} ${here}/time_limit.py ${TIME_LIMIT} ${HOST}
            ${SANDBOX_RUNNER} --work ${work} --capture ${CAPTURE_FILE} ${slow_capture} --server --
            ${HOST} ${HOST_ARGS} --url ${url} --module ${work}/module/${module_name} ${PAGE}
    WORKING_DIRECTORY ${work}
    RESULT_VARIABLE exit_code
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
set(all "${out}${err}")
# The ALSA library's complaints about the devices it cannot find are noise here.
string(REGEX REPLACE "ALSA lib [^\n]*\n" "" shown "${all}")
string(REGEX REPLACE "[^\n]*(jack|Jack)[^\n]*\n" "" shown "${shown}")
string(REGEX REPLACE "Cannot connect to server[^\n]*\n" "" shown "${shown}")
message("${shown}")

set(failed "")
if(exit_code STREQUAL "124")
    string(APPEND failed "HANG: the host was still running after ${TIME_LIMIT} s and was ended; "
                         "where its threads waited is above (\"page fuzz HANG\")\n")
endif()
# Page errors the page causes itself: the page functions it makes throw, and the plug-in objects
# of destroyed instances it hands over as values, which throw in the page when the module uses
# them as callbacks or reads them as options.
set(page_caused "tirovfuzz${SEED}-throw|TypeError: the plug-in object is gone")
string(REGEX MATCHALL "page error[^\n]*" page_errors "${all}")
set(unexpected_errors "")
foreach(line IN LISTS page_errors)
    if(NOT line MATCHES "${page_caused}")
        list(APPEND unexpected_errors "${line}")
    endif()
endforeach()
if(unexpected_errors)
    string(APPEND failed "page errors the fuzzer did not cause: ${unexpected_errors}\n")
endif()
if(NOT exit_code STREQUAL "0" AND NOT (exit_code STREQUAL "1" AND page_errors))
    string(APPEND failed "exit status ${exit_code}\n")
endif()
if(NOT all MATCHES "all checks passed")
    string(APPEND failed "the page's checks did not all pass (or it never finished)\n")
endif()
if(all MATCHES "tirov_host: breach")
    string(APPEND failed "the host reported a breach of the interface\n")
endif()
# The module's own log (tirov.conf of the fuzzer): a shut-down that had to give up on workers,
# or had to leave PortAudio running under a stream, left work running after the page had gone.
file(GLOB module_logs ${work}/home/.local/share/*/tirov-fuzz.log)
if(NOT module_logs)
    string(APPEND failed "the module wrote no log in the sandbox, so work it left running at "
                         "shut-down would go unseen\n")
endif()
foreach(log IN LISTS module_logs)
    file(STRINGS ${log} given_up REGEX "still running at shut-down|PortAudio stays running")
    if(given_up)
        string(APPEND failed "work still running at shut-down: ${given_up}\n")
    endif()
endforeach()
if(NOT EXISTS ${canary})
    string(APPEND failed "the canary file outside the sandbox was removed: ${canary}\n")
else()
    file(READ ${canary} canary_text)
    if(NOT canary_text STREQUAL "canary")
        string(APPEND failed "the canary file outside the sandbox was changed: ${canary}\n")
    endif()
endif()
marked_files(escaped)
file(GLOB outside_files ${outside}/*)
list(REMOVE_ITEM outside_files ${canary})
list(APPEND escaped ${outside_files})
if(escaped)
    list(REMOVE_DUPLICATES escaped)
    string(APPEND failed "files written outside the sandbox: ${escaped}\n")
    file(REMOVE_RECURSE ${escaped})
endif()

if(failed)
    message(FATAL_ERROR "page fuzz seed ${SEED} (calls=${CALLS}, work folder ${work}):\n${failed}")
endif()
if(NOT KEEP)
    file(REMOVE_RECURSE ${work} ${outside})
endif()
