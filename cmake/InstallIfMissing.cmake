# Puts SOURCE at DESTINATION with mode 0600, but only where DESTINATION does
# not exist yet: the file there is the operator's from then on (it holds the
# server password), and no later build overwrites it, whatever either holds.
#   cmake -DSOURCE=<file> -DDESTINATION=<file> -P InstallIfMissing.cmake
if(NOT SOURCE OR NOT DESTINATION)
    message(FATAL_ERROR "InstallIfMissing.cmake needs SOURCE and DESTINATION")
endif()
if(EXISTS "${DESTINATION}" OR IS_SYMLINK "${DESTINATION}")
    return()
endif()
# Made private beside the destination and renamed into place without
# replacing: a file the operator's program writes meanwhile wins.
set(temp "${DESTINATION}.install")
file(COPY_FILE "${SOURCE}" "${temp}")
file(CHMOD "${temp}" PERMISSIONS OWNER_READ OWNER_WRITE)
file(RENAME "${temp}" "${DESTINATION}" NO_REPLACE RESULT renamed)
file(REMOVE "${temp}")
if(renamed STREQUAL "0")
    message(STATUS "Installed ${DESTINATION} (mode 0600)")
endif()
