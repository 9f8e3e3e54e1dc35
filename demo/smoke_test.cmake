# Runs the demo on the bundled speech sample into a fresh output folder: it must exit with 0
# and leave the six encodings there, none of them empty.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${DEMO} --sample --out ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "tirov_demo exited with ${status}")
endif()
foreach(f recording.raw recording.wav recording-adpcm.wav recording.spx recording.opus
          recording.mp3)
    if(NOT EXISTS ${OUT}/${f})
        message(FATAL_ERROR "tirov_demo left no ${f} in ${OUT}")
    endif()
    file(SIZE ${OUT}/${f} size)
    if(size EQUAL 0)
        message(FATAL_ERROR "tirov_demo left an empty ${f} in ${OUT}")
    endif()
endforeach()
