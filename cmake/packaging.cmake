# Packages: a .tar.gz and a .deb on Linux, a .zip of the .exe files, the README and the
# licence on Windows. Packages are written to BUILD/packages.
set(CPACK_PACKAGE_NAME tilvex)
set(CPACK_PACKAGE_VENDOR "the tilvex authors")
set(CPACK_PACKAGE_CONTACT "tilvex developers <maintainers@tilvex.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tile graphics converter and viewer, and console colour echo")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR "TGZ;DEB")
  # The .deb installs under /usr; the .tar.gz holds bin/ and share/ at its top.
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_per_generator.cmake)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The synopsis is the summary above; this is the extended description.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tilvex converts 8x8 tile graphics, as retro consoles store them, between
2, 3, 4 and 8 bits per pixel, planar or linear, and can add a colour offset
to every pixel. It takes its settings from the command line or from a
dialogue of prompts, and never leaves an existing file damaged by a run that
failed.
.
tilvex-image shows tile files in the terminal and turns them into indexed
PNG pictures and back, on the same formats.
.
HUESAY shows or sets the colour attribute of the console (on a terminal, as
ANSI colours), or writes a message in a colour and puts the previous colour
back.")
endif()
include(CPack)
