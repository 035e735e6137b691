# Install rules and the packages that `package` (CPack) writes: a zip and a
# Windows Installer package for Windows; a tarball, a .deb and an .rpm for
# Linux, each named for its machine. Configure prints which it writes.
#
# Each is named by the build's version and packaging revision and its
# machine, as platforms.txt names it (setup-test-1.1.0-1-win32.zip,
# setup-test-1.1.0-1-Linux-x86_64.tar.gz; cmake/release-version.cmake).
#
# Takes: the setup-test target; publisher_contact (publisher.txt);
# posix_pause_tools (cmake/posix-pause.cmake), on Linux. Gives
# cmake/linux-packages.cmake description and GZIP, cmake/sbom.cmake
# doc_destination, the tests manual_page (the generated page, which the
# lint test checks) and CPACK_SETUP_TEST_UPGRADE_CODE (the MSI's, which the
# installer test checks).
include(GNUInstallDirs)
include(cmake/platforms.cmake)
include(cmake/release-version.cmake)
# scripts/release.sh -t names the commit that a trial is of, and hands
# every target the names that it worked out once, for all of them.
set(SETUP_TEST_TRIAL "" CACHE STRING
  "The commit that this build is a trial of, which its versions and names carry; empty for a release")
set(SETUP_TEST_RELEASE_NAMES "" CACHE FILEPATH
  "The names of this build, as scripts/release.sh worked them out (cmake/release-version.cmake); empty: worked out here")
if(SETUP_TEST_RELEASE_NAMES)
  release_names_read(release ${SETUP_TEST_RELEASE_NAMES})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SETUP_TEST_RELEASE_NAMES})
else()
  release_version(release ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_VERSION} "${SETUP_TEST_TRIAL}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
# Windows Installer's version is numbers only; the .deb's and the .rpm's
# are set in cmake/linux-packages.cmake.
set(CPACK_PACKAGE_VERSION ${release_base})
# The names of the build's machine (platforms.txt): target_FOUND is FALSE
# on a machine that no release targets, whose packages take uname's names.
platform_row(target processor ${CMAKE_SYSTEM_PROCESSOR})
if(target_FOUND AND NOT target_system STREQUAL CMAKE_SYSTEM_NAME)
  set(target_FOUND FALSE)
endif()
set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
if(target_FOUND)
  set(CPACK_SYSTEM_NAME ${target_archive})
endif()
# The publisher, by the name of its contact (the MSI's Manufacturer).
string(REGEX REPLACE " *<[^>]*>$" "" CPACK_PACKAGE_VENDOR "${publisher_contact}")
# Who answers for the packages (Debian's Maintainer, RPM's Packager, the
# changelogs' signature): the publisher's contact; packagers set their own.
# Empty in the cache until a packager sets it, so that a build folder
# follows publisher.txt when it changes.
set(SETUP_TEST_PACKAGER "" CACHE STRING
  "Name and address that the .deb and .rpm packages name as their maintainer; empty for publisher.txt's contact")
set(packager "${SETUP_TEST_PACKAGER}")
if(packager STREQUAL "")
  set(packager "${publisher_contact}")
endif()
set(CPACK_PACKAGE_CONTACT ${packager})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(description "${setup_test_description}")  # description.txt

set(skipped)  # packages that this machine can't write, and why
if(WIN32)
  set(doc_destination .)
  set(CPACK_GENERATOR ZIP)
  # `package` also writes a Windows Installer package of the zip's files
  # (cmake/windows-installer.cmake). The upgrade code stays the same for
  # good: it is how Windows knows a newer version replaces an older one.
  # Upper case, as Windows Installer's GUID columns want every GUID.
  set(CPACK_SETUP_TEST_WXS ${PROJECT_SOURCE_DIR}/packaging/setup-test.wxs)
  set(CPACK_SETUP_TEST_UPGRADE_CODE 8F7D2C1E-3B4A-4E59-9C61-5A2D7E0B4F13)
  # The packaging revision, which the installer's version carries too,
  # and a trial's mark, which its product code is made of.
  set(CPACK_SETUP_TEST_REVISION ${release_revision})
  set(CPACK_SETUP_TEST_TRIAL "${release_trial}")
  # The least version that a later release can be: the MSI replaces every
  # version below it.
  set(CPACK_SETUP_TEST_NEXT_VERSION ${release_next})
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SETUP_TEST_MSI_ARCH x64)
    set(CPACK_SETUP_TEST_MSI_TEMPLATE "x64;1033")
  else()
    set(CPACK_SETUP_TEST_MSI_ARCH x86)
    set(CPACK_SETUP_TEST_MSI_TEMPLATE "Intel;1033")
  endif()
else()
  set(doc_destination ${CMAKE_INSTALL_DOCDIR})
  # The manual page, made from doc/setup-test.1.in with this version, dated
  # SOURCE_DATE_EPOCH's day when configure sees it, else this version's day
  # in CHANGELOG.md: the same source gives the same page.
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    string(TIMESTAMP manual_date "%Y-%m-%d" UTC)
  else()
    include(cmake/changelog-model.cmake)
    changelog_read(manual ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_VERSION})
    if(NOT manual_date)
      message(FATAL_ERROR "CHANGELOG.md has no section '## [${PROJECT_VERSION}] - <date>' "
        "for the version in project(): add one.")
    endif()
  endif()
  # NAME's summary, in lower case as a manual page's is.
  string(SUBSTRING "${PROJECT_DESCRIPTION}" 0 1 first)
  string(SUBSTRING "${PROJECT_DESCRIPTION}" 1 -1 rest)
  string(TOLOWER "${first}" first)
  set(manual_summary "${first}${rest}")
  # The footer's version: a trial's whole mark would run into the date on
  # an 80-column terminal, so a trial says only that it is one (its SBOM
  # names the commit).
  set(manual_version "${release_package}")
  if(release_trial)
    set(manual_version "${release_base} trial")
  endif()
  set(manual_page ${PROJECT_BINARY_DIR}/doc/setup-test.1)
  configure_file(doc/setup-test.1.in ${manual_page} @ONLY)
  # Compressed as distributions install it, where gzip is.
  find_program(GZIP gzip)
  set(installed_page ${manual_page})
  if(GZIP)
    set(installed_page ${manual_page}.gz)
    add_custom_command(OUTPUT ${installed_page}
      COMMAND ${GZIP} -9 --no-name --force --keep ${manual_page}
      DEPENDS ${manual_page} COMMENT "Compressing the manual page" VERBATIM)
    add_custom_target(manual-page ALL DEPENDS ${installed_page})
  endif()
  install(FILES ${installed_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # The tarball and the .deb are written again with gzip
  # (cmake/normalize-archives.cmake); the .rpm needs rpmbuild.
  if(NOT GZIP)
    set(CPACK_GENERATOR)
    set(skipped "the tarball, the .deb and the .rpm: no gzip")
  elseif(NOT CMAKE_SYSTEM_NAME STREQUAL Linux)
    set(CPACK_GENERATOR TGZ)
    set(skipped "the .deb and the .rpm: Linux only")
  else()
    set(CPACK_GENERATOR TGZ)
    include(cmake/linux-packages.cmake)  # .deb, and .rpm where rpmbuild is
  endif()
endif()

install(TARGETS setup-test)
# The README that the packages install speaks to whoever installed them,
# and the licence. Windows's own tools know a text file by its extension,
# and Notepad before Windows 10 shows a file of LF line ends as one line:
# there the licence is LICENSE.txt, and both end their lines in CR LF (the
# notices too: cmake/sbom.cmake). Written at build time by
# cmake/installed-text.cmake.
set(licence_name LICENSE)
set(crlf OFF)
if(WIN32)
  set(licence_name LICENSE.txt)
  set(crlf ON)
endif()
set(installed_documents ${PROJECT_BINARY_DIR}/doc/README.md ${PROJECT_BINARY_DIR}/doc/${licence_name})
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/README.md
  COMMAND ${CMAKE_COMMAND} -D INPUT=${PROJECT_SOURCE_DIR}/README.md
    -D OUTPUT=${PROJECT_BINARY_DIR}/doc/README.md -D FOR_USERS=ON -D CRLF=${crlf}
    -P ${PROJECT_SOURCE_DIR}/cmake/installed-text.cmake
  DEPENDS README.md cmake/installed-text.cmake VERBATIM)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/${licence_name}
  COMMAND ${CMAKE_COMMAND} -D INPUT=${PROJECT_SOURCE_DIR}/LICENSE
    -D OUTPUT=${PROJECT_BINARY_DIR}/doc/${licence_name} -D CRLF=${crlf}
    -P ${PROJECT_SOURCE_DIR}/cmake/installed-text.cmake
  DEPENDS LICENSE cmake/installed-text.cmake VERBATIM)
add_custom_target(installed-documents ALL DEPENDS ${installed_documents})
install(FILES ${installed_documents} DESTINATION ${doc_destination})
include(cmake/sbom.cmake)                # what the executable holds, beside them

# A .sha256 beside each package. File times in the archives follow
# SOURCE_DATE_EPOCH when set; folders get the same mode whatever the umask,
# and the archives are written again in a fixed order, owned by root.
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/normalize-archives.cmake
  ${PROJECT_SOURCE_DIR}/cmake/windows-installer.cmake)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
string(REPLACE ";" ", " writes "${CPACK_GENERATOR}")
if(CPACK_SETUP_TEST_WXS)
  string(APPEND writes ", MSI")  # made from the zip's files, after CPack
endif()
if(NOT writes)
  set(writes none)
endif()
if(skipped)
  set(skipped " (not ${skipped})")
endif()
message(STATUS "setup-test packages: ${writes}${skipped}")
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${release_name}-${CPACK_SYSTEM_NAME})

# What the build hands a release (scripts/release.sh), written by the
# target release-files after `package`: release-files/files.list, a line
# each, fields separated by tabs: the homepage; then each file by its kind
# (zip, msi, tarball, deb, rpm, arch, sbom), its path in the build folder and the
# fields that the release's list holds for that kind
# (scripts/release-list.sh): a .deb's Debian architecture and its
# program's container platform (platforms.txt's debian and oci) and the
# tools that its pause runs, a field each (cmake/pause-tools.cmake), the
# SBOM's Debian sources (cmake/release-files.cmake). Configure knows all
# but the SBOM.
set(names "homepage\t${PROJECT_HOMEPAGE_URL}\n")
foreach(generator IN LISTS CPACK_GENERATOR)
  if(generator STREQUAL "TGZ")
    string(APPEND names "tarball\tpackages/${CPACK_PACKAGE_FILE_NAME}.tar.gz\n")
  elseif(generator STREQUAL "ZIP")
    string(APPEND names "zip\tpackages/${CPACK_PACKAGE_FILE_NAME}.zip\n")
  elseif(generator STREQUAL "DEB")
    list(TRANSFORM posix_pause_tools PREPEND "\ttool=" OUTPUT_VARIABLE tools)
    list(JOIN tools "" tools)
    string(APPEND names "deb\tpackages/${CPACK_DEBIAN_FILE_NAME}"
      "\tarchitecture=${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}\tplatform=${target_oci}${tools}\n")
  elseif(generator STREQUAL "RPM")
    string(APPEND names "rpm\tpackages/${CPACK_RPM_FILE_NAME}\n")
  elseif(generator STREQUAL "External")  # its module's own line
    string(APPEND names "${package_entries}")
  endif()
endforeach()
if(CPACK_SETUP_TEST_WXS)
  string(APPEND names "msi\tpackages/${CPACK_PACKAGE_FILE_NAME}.msi\n")
endif()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/release-files/packages.list CONTENT "${names}")
if(sbom_dir)
  add_custom_target(release-files
    COMMAND ${CMAKE_COMMAND} -D "OUTPUT=${PROJECT_BINARY_DIR}/release-files"
      -D "SBOM_DIR=${sbom_dir}" -D "SBOM_NAME=${CPACK_PACKAGE_FILE_NAME}.cdx.json"
      -P ${PROJECT_SOURCE_DIR}/cmake/release-files.cmake
    COMMENT "Writing what the release takes of this build" VERBATIM)
  add_dependencies(release-files sbom)
  # The SBOM that the packages' metadata is read off
  # (cmake/bundled-libraries.cmake).
  set(CPACK_SETUP_TEST_SBOM ${sbom_file})
endif()
if(CPACK_GENERATOR)
  include(CPack)
endif()
