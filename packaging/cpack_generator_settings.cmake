# Read by cpack for each package it writes (CPACK_PROJECT_CONFIG_FILE): the
# .deb installs under /usr; the .tar.gz holds the tree itself below its top
# folder (bin/, include/, lib/, share/), to unpack anywhere.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/")
endif()
