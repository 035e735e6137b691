# The .deb and the .rpm, beside the tarball. Both are meant to be clean
# under lintian and rpmlint (packaging/lintian-overrides and
# packaging/rpmlint.toml say what is left on purpose) and reproducible from
# SOURCE_DATE_EPOCH.
#
# Takes from cmake/packages.cmake: description, GZIP (found), CPACK_GENERATOR,
# the target_* names of the machine (platforms.txt);
# the release_* names of the build (cmake/release-version.cmake); from
# cmake/posix-link.cmake: link_static. Gives cmake/packages.cmake
# skipped: the package it can't write here, and why.
list(APPEND CPACK_GENERATOR DEB)
find_program(RPMBUILD rpmbuild)
if(RPMBUILD)
  list(APPEND CPACK_GENERATOR RPM)
else()
  set(skipped "the .rpm: no rpmbuild")
endif()
include(cmake/pacman-package.cmake)  # the Arch Linux package, where it has a name
set(CPACK_PACKAGE_DESCRIPTION "${description}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

# What the changelogs and the copyright file are made of.
set(changelog_script ${PROJECT_SOURCE_DIR}/cmake/changelog.cmake)
set(packaging_dir ${PROJECT_BINARY_DIR}/packaging)

# Debian's files, in a component of their own that only the .deb takes
# (cmake/cpack-per-generator.cmake): a machine-readable copyright file made
# from LICENSE (to which cmake/bundled-libraries.cmake adds the licences of
# what is linked into the program), the changelog made from CHANGELOG.md and compressed as
# policy asks (gzip -9n), named as a package with a Debian revision names
# it, and the lintian overrides.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
list(FILTER license_lines EXCLUDE REGEX "^MIT License$")
list(POP_FRONT license_lines)  # the blank line after the title
list(POP_FRONT license_lines copyright_line)
string(REGEX REPLACE "^Copyright \\(c\\) " "" copyright_holder "${copyright_line}")
set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${copyright_holder}
License: Expat

License: Expat\n")
foreach(line IN LISTS license_lines)
  if(line STREQUAL "")
    set(line ".")
  endif()
  string(APPEND copyright " ${line}\n")
endforeach()
string(REGEX REPLACE "\n \\.\n \\.\n" "\n .\n" copyright "${copyright}")
file(CONFIGURE OUTPUT ${packaging_dir}/copyright CONTENT "${copyright}" @ONLY)

# A trial's changelogs start with the trial, dated as it is.
set(trial_changelog)
if(release_trial)
  string(TIMESTAMP trial_date "%Y-%m-%d" UTC)  # SOURCE_DATE_EPOCH's
  set(trial_changelog -D TRIAL=${release_package}-${release_revision}
    -D COMMIT=${SETUP_TEST_TRIAL} -D DATE=${trial_date})
endif()
add_custom_command(OUTPUT ${packaging_dir}/changelog.Debian.gz ${packaging_dir}/rpm-changelog
  COMMAND ${CMAKE_COMMAND} ${trial_changelog} -D CHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
    -D FORMAT=debian -D OUTPUT=${packaging_dir}/changelog.Debian -D PACKAGE=${PROJECT_NAME}
    -D MAINTAINER=${CPACK_PACKAGE_CONTACT} -P ${changelog_script}
  COMMAND ${GZIP} -9 --no-name --force ${packaging_dir}/changelog.Debian
  COMMAND ${CMAKE_COMMAND} ${trial_changelog} -D CHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
    -D FORMAT=rpm -D OUTPUT=${packaging_dir}/rpm-changelog -D PACKAGE=${PROJECT_NAME}
    -D MAINTAINER=${CPACK_PACKAGE_CONTACT} -P ${changelog_script}
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${changelog_script}
    ${PROJECT_SOURCE_DIR}/cmake/changelog-model.cmake
  COMMENT "Writing the packages' changelogs" VERBATIM)
add_custom_target(changelogs ALL DEPENDS ${packaging_dir}/changelog.Debian.gz)
install(FILES ${packaging_dir}/copyright ${packaging_dir}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME ${PROJECT_NAME} COMPONENT deb EXCLUDE_FROM_ALL)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-per-generator.cmake)

# The version (a trial's sorts below the release it comes before) and the
# packaging revision, from CHANGELOG.md: a rebuild of this version raises
# it there, and configure reads it again (release_*: cmake/packages.cmake).
set(CPACK_DEBIAN_PACKAGE_VERSION ${release_package})
set(CPACK_RPM_PACKAGE_VERSION ${release_package})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${release_revision})
set(CPACK_RPM_PACKAGE_RELEASE ${release_revision})

# Debian: named as Debian names it (setup-test_<version>-<revision>_amd64.deb),
# for the build's machine whatever machine builds it.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
if(target_FOUND)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${target_debian})
endif()
set(CPACK_DEBIAN_FILE_NAME
  ${PROJECT_NAME}_${release_package}-${release_revision}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb)
set(CPACK_SETUP_TEST_AR ${CMAKE_AR})  # cmake/normalize-archives.cmake rewrites it
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# A dynamic program depends on the libraries it links, which dpkg-shlibdeps
# reads off it (a static one depends on nothing).
if(NOT link_static AND NOT CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# RPM: named as rpmbuild names it (setup-test-<version>-<revision>.x86_64.rpm),
# for the build's machine. Debian's rpm leaves out what Fedora's sets for
# reproducible packages (a fixed build host, build time and file times
# from SOURCE_DATE_EPOCH, no build-id links); a cross build's files are
# read with the cross toolchain's objdump, not the host's. Nothing is
# stripped again: the link stripped the program, and rpmbuild's strip of
# .comment would make the .rpm's executable differ from the other
# packages' and from the hash in its SBOM. The manual page is compressed
# already (and Debian's brp-compress needs bash).

set(CPACK_RPM_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
if(target_FOUND)
  set(CPACK_RPM_PACKAGE_ARCHITECTURE ${target_rpm})
endif()
set(CPACK_RPM_FILE_NAME
  ${PROJECT_NAME}-${release_package}-${release_revision}.${CPACK_RPM_PACKAGE_ARCHITECTURE}.rpm)
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${description}")
set(CPACK_RPM_CHANGELOG_FILE ${packaging_dir}/rpm-changelog)
# rpmbuild makes any ELF program with a GNU hash table require
# rtld(GNU_HASH), the loader's; a static program has no loader and needs
# nothing, so dnf would refuse it on a root that has no glibc for nothing.
# A dynamic one requires what rpmbuild reads off it.
if(link_static)
  set(CPACK_RPM_PACKAGE_AUTOREQ no)
endif()
# The packages install below /usr. The manual's folders belong to the
# system, not to this package.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
  /usr/${CMAKE_INSTALL_MANDIR} /usr/${CMAKE_INSTALL_MANDIR}/man1)
set(CPACK_RPM_USER_FILELIST
  "%doc /usr/${CMAKE_INSTALL_DOCDIR}/README.md"
  "%license /usr/${CMAKE_INSTALL_DOCDIR}/LICENSE"
  "%license /usr/${CMAKE_INSTALL_DOCDIR}/THIRD-PARTY-NOTICES")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/rpm-file-times.cmake
  ${PROJECT_SOURCE_DIR}/cmake/bundled-libraries.cmake)
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _build_id_links none
%define debug_package %{nil}
%define packager ${CPACK_PACKAGE_CONTACT}
%define __strip /bin/true
%define __objdump ${CMAKE_OBJDUMP}
%define __brp_compress %{nil}")
