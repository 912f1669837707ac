# Where `cmake --install` puts things: the programs in bin/, the README in
# share/doc/quellar-tools/ (GNUInstallDirs). A Windows build installs flat instead, the
# way Windows programs are laid out, so the .zip unpacks to one folder holding the .exe
# files and the README; -DCMAKE_INSTALL_BINDIR=bin -DCMAKE_INSTALL_DOCDIR=... choose
# otherwise.
if(WIN32)
  set(CMAKE_INSTALL_BINDIR . CACHE PATH "Installed programs")
  set(CMAKE_INSTALL_DOCDIR . CACHE PATH "Installed documentation")
endif()
include(GNUInstallDirs)
