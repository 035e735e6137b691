# CPACK_PROJECT_CONFIG_FILE: read by CPack once per generator.
cmake_minimum_required(VERSION 3.25)

# Debian's own files (the copyright file, the changelog, the lintian
# overrides) are in the component "deb", which cmake --install and the
# other packages leave out.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build_dir)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${build_dir} setup-test deb /)
endif()

# rpmbuild can't work in a path with spaces. Then the .rpm is built through
# a link without any to the packages folder, made in a private temporary
# folder (mktemp -d: no other user can have put anything there). CPack reads
# the package through it after the last script it runs, so the link stays;
# the next .rpm removes those left that lead here or nowhere.
if(CPACK_GENERATOR STREQUAL "RPM" AND CPACK_PACKAGE_DIRECTORY MATCHES " ")
  file(GLOB left LIST_DIRECTORIES TRUE /tmp/setup-test-rpm.*)
  foreach(folder IN LISTS left)
    if(IS_SYMLINK ${folder}/packages)
      file(READ_SYMLINK ${folder}/packages target)
      if(target STREQUAL CPACK_PACKAGE_DIRECTORY OR NOT EXISTS ${target})
        file(REMOVE ${folder}/packages)
        file(REMOVE_RECURSE ${folder})  # empty now
      endif()
    endif()
  endforeach()
  execute_process(COMMAND mktemp -d /tmp/setup-test-rpm.XXXXXXXX
    OUTPUT_VARIABLE private OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  file(MAKE_DIRECTORY ${CPACK_PACKAGE_DIRECTORY})
  file(CREATE_LINK ${CPACK_PACKAGE_DIRECTORY} ${private}/packages SYMBOLIC)
  set(CPACK_OUTPUT_FILE_PREFIX ${CPACK_PACKAGE_DIRECTORY})
  set(CPACK_PACKAGE_DIRECTORY ${private}/packages)
endif()
