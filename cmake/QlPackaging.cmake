# The documentation beside the programs, and the packages that CPack makes of what is
# installed (`cpack` in the build directory): a .deb and a .tar.gz on Linux, a .zip of
# the statically linked .exe files in a Windows build. Each is named with the project's
# version, e.g. quellar-tools_1.0_amd64.deb, quellar-tools-1.0-Linux-x86_64.tar.gz and,
# from the i686 cross build, quellar-tools-1.0-win32.zip.

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "QUELLAR tools developers")
set(CPACK_PACKAGE_CONTACT "QUELLAR tools developers <tools@quellar-tools.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  # Debian's own file name, quellar-tools_VERSION_ARCH.deb, and the shared libraries the
  # programs really link (libc, libstdc++) as its dependencies; working them out needs
  # dpkg-shlibdeps (Debian: dpkg-dev).
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
endif()

include(CPack)
