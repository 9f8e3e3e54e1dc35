# Unity builds: each library and test program of more than one C++ source is compiled as one
# source that includes them all, so the headers they share (Boost, GoogleTest, the framework's
# own) are compiled once for the target instead of once per source. Sources whose file-local
# names clash with another source of their target are compiled on their own (the list below).
option(TIROV_UNITY_BUILD "Compile each target's C++ sources as one" ON)

# Sources that define a file-local name another source of their target defines too, and the
# sanitizers' defaults, which each program that links the host's library compiles in: a library's
# one object would hold a second copy of them.
set(TIROV_UNITY_SEPARATE
    core/encoding/mp3_encoding.cpp
    core/encoding/opus_encoding.cpp
    core/encoding/spx_encoding.cpp
    core/encoding/wav_dvi_adpcm_encoding.cpp
    core/studio/studio.cpp
    framework/PluginCore/Mac/PluginWindowMac.cpp
    host/asan_default_options.cpp
    host/tsan_default_options.cpp
    host/value_bridge.cpp
    tests/framework/ScriptingCore/method_wrappers_test.cpp
    tests/webkit/adapter/plugin_table.cpp)

# tirov_unity_build(<dir>): every target under <dir> with two or more C++ sources.
function(tirov_unity_build dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        set(cxx 0)
        foreach(s IN LISTS sources)
            if(s MATCHES "\\.cpp$")
                math(EXPR cxx "${cxx} + 1")
            endif()
        endforeach()
        if(cxx GREATER 1)
            set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
            # Set for every target: a source a library passes on to its users (an INTERFACE
            # source) is in none of their SOURCES.
            foreach(path IN LISTS TIROV_UNITY_SEPARATE)
                set_source_files_properties(${PROJECT_SOURCE_DIR}/${path} TARGET_DIRECTORY ${target}
                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endforeach()
            # GCC warns of a class that derives from a type in an anonymous namespace when the two
            # come from different files: a test fixture in its source included here is no fault.
            target_compile_options(${target} PRIVATE
                $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        tirov_unity_build(${sub})
    endforeach()
endfunction()
