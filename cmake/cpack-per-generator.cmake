# CPACK_PROJECT_CONFIG_FILE: read by CPack once per generator. Debian's own
# files (the copyright file, the changelog, the lintian overrides) are in the
# component "deb", which a plain install and the other packages leave out.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build_dir)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${build_dir} setup-test deb /)
endif()
