# Release packages: a zip for Windows (from the mingw build) and a tar.gz for
# Linux, each one folder holding the programs (the analyser, the tone
# generator and the meter), PolarFooter and the notes. The
# package presets set CMAKE_INSTALL_BINDIR to ".", which puts the programs and
# the footer at the top of that folder: unpacked, it runs where it lies.

if(CMAKE_INSTALL_BINDIR STREQUAL ".")
    set(vorelspin_notes_destination ".")
else()
    include(GNUInstallDirs)
    set(vorelspin_notes_destination ${CMAKE_INSTALL_DOCDIR})
endif()

set(vorelspin_notes ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/HOW-TO-USE.txt)
if(WIN32)
    # Windows copies get CR LF line ends, so every text editor shows the lines.
    set(vorelspin_notes_windows)
    foreach(note IN LISTS vorelspin_notes)
        get_filename_component(note_name ${note} NAME)
        set(note_copy ${CMAKE_BINARY_DIR}/package-notes/${note_name})
        file(READ ${note} note_text)
        string(REPLACE "\r\n" "\n" note_text "${note_text}")
        string(REPLACE "\n" "\r\n" note_text "${note_text}")
        file(WRITE ${note_copy} "${note_text}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${note})
        list(APPEND vorelspin_notes_windows ${note_copy})
    endforeach()
    set(vorelspin_notes ${vorelspin_notes_windows})
endif()
install(FILES ${vorelspin_notes} DESTINATION ${vorelspin_notes_destination})

if(WIN32)
    set(vorelspin_platform windows)
    set(CPACK_GENERATOR ZIP)
else()
    set(vorelspin_platform linux)
    set(CPACK_GENERATOR TGZ)
endif()
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" vorelspin_processor)
if(vorelspin_processor STREQUAL "amd64")
    set(vorelspin_processor x86_64)
endif()

set(CPACK_PACKAGE_NAME vorelspin)
set(CPACK_PACKAGE_VENDOR "Vorelspin")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Wow and flutter analysis and measurement of test-tone recordings")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "vorelspin-${PROJECT_VERSION}-${vorelspin_platform}-${vorelspin_processor}")
# The single folder a user unpacks: named like the archive.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
