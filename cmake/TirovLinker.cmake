# The linker. Every test program holds most of the plug-in, and a sanitizer build links some sixty
# of them: lld links each in about half the time of the default linker (scripts/install-deps.sh
# installs it). Where the compiler cannot use it, the default linker links.
option(TIROV_LLD "Link with lld where the compiler can use it" ON)
if(TIROV_LLD)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld TIROV_LLD_WORKS)
    if(TIROV_LLD_WORKS)
        add_link_options(-fuse-ld=lld)
    else()
        message(STATUS "lld is not usable here: the default linker links")
    endif()
endif()
