# Every outside library as an imported target, found once here.
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS thread filesystem system regex date_time chrono)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LOG4CPLUS REQUIRED IMPORTED_TARGET log4cplus)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
pkg_check_modules(PORTAUDIOCPP REQUIRED IMPORTED_TARGET portaudiocpp)
pkg_check_modules(SPEEX REQUIRED IMPORTED_TARGET speex)
pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)
pkg_check_modules(OPUSENC REQUIRED IMPORTED_TARGET libopusenc)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
# The project's browser: its script engine and HTML parser.
pkg_check_modules(DUKTAPE REQUIRED IMPORTED_TARGET duktape)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
# Drawing: the CoreGraphics stand-in, and the host's plug-in areas and screenshots.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)

find_path(LAME_INCLUDE_DIR lame/lame.h REQUIRED)
find_library(LAME_LIBRARY mp3lame REQUIRED)
add_library(tirov::lame UNKNOWN IMPORTED)
set_target_properties(tirov::lame PROPERTIES
    IMPORTED_LOCATION ${LAME_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${LAME_INCLUDE_DIR})

find_path(UTF8CPP_INCLUDE_DIR utf8.h PATH_SUFFIXES utf8cpp REQUIRED)
add_library(tirov::utf8cpp INTERFACE IMPORTED)
set_target_properties(tirov::utf8cpp PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${UTF8CPP_INCLUDE_DIR})
