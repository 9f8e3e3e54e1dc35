# Installs the build into a staging folder (DESTDIR) and checks that the plug-in folder holds the
# module with its two configuration files. cmake -DBUILD_DIR=... -DPLUGIN_DIR=... -DPREFIX=...
# -DSTAGE=... -P module_install.cmake
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE} ${CMAKE_COMMAND} --install ${BUILD_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${result}):\n${out}${err}")
endif()
if(IS_ABSOLUTE ${PLUGIN_DIR})
    set(folder ${STAGE}${PLUGIN_DIR})
else()
    set(folder ${STAGE}${PREFIX}/${PLUGIN_DIR})
endif()
foreach(f libtirov.so tirov.conf lang.conf)
    if(NOT EXISTS ${folder}/${f})
        message(FATAL_ERROR "${folder}/${f} was not installed:\n${out}")
    endif()
endforeach()
message("installed into ${folder}")
