# The Arch Linux package, all its rules in this file: included by
# cmake/linux-packages.cmake, it adds CPack's External generator, which
# stages the files and runs this file again (CPACK_EXTERNAL_PACKAGE_SCRIPT)
# to write the package as makepkg would, named as makepkg names it,
# setup-test-<pkgver>-<pkgrel>-<arch>.pkg.tar.zst: a zstd-compressed tar
# of the files below /usr, after a .PKGINFO and a .MTREE. Written here with
# bsdtar rather than by makepkg, which wants a PKGBUILD, refuses root and
# records the machine in a .BUILDINFO: this is smaller, and the same files
# and SOURCE_DATE_EPOCH give the same bytes.
#
#   pkgver   the package version (cmake/release-version.cmake) without its
#            "~": pacman's vercmp takes "~" for a separator, which sorts a
#            trial above its release; letters right after the number sort
#            below it (1.1.1trial.<time>.g<commit> < 1.1.1)
#   pkgrel   the packaging revision
#   arch     platforms.txt's archlinux column; no package where it is "-"
#   license  the SPDX expression of what the executable holds, as the .rpm's
#            License (CPACK_SETUP_TEST_LICENSE, cmake/bundled-libraries.cmake)
#   depend   none for a static program; a dynamic one's C and C++ runtime
#
# Takes from cmake/linux-packages.cmake: the target_* and release_* names,
# link_static; CPack's summary, homepage and contact. Gives
# cmake/packages.cmake package_entries, the files.list line of the package
# (kind arch, with its architecture). scripts/release.sh signs the packages
# and the repository's database, which it writes with this file run as a
# script (below).
#
# The repository: as a script, this writes the database that pacman.conf's
# Server names, DATABASE (setup-test.db), into REPOSITORY, of PACKAGES
# there (file names, with each one's signature beside it, which goes into
# the database), working in WORK, which it empties first:
#   cmake -D REPOSITORY=<folder> -D DATABASE=setup-test.db -D WORK=<folder>
#         -D "PACKAGES=<name>;..." -P pacman-package.cmake
# repo-add writes the database's entries; they are written again sorted,
# owned by root and dated SOURCE_DATE_EPOCH, which repo-add leaves to the
# clock and the user, so the same packages give the same bytes.
if(DEFINED REPOSITORY)
  function(run)
    execute_process(${ARGN} RESULTS_VARIABLE statuses ERROR_VARIABLE error)
    list(FILTER statuses EXCLUDE REGEX "^0$")
    if(statuses)
      message(FATAL_ERROR "${DATABASE}: ${ARGN} failed (${statuses}): ${error}")
    endif()
  endfunction()
  get_filename_component(REPOSITORY ${REPOSITORY} ABSOLUTE)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK}/entries)
  set(written ${WORK}/${DATABASE}.tar.gz)
  run(COMMAND repo-add --quiet ${written} ${PACKAGES} WORKING_DIRECTORY ${REPOSITORY}
    OUTPUT_QUIET)
  run(COMMAND tar -xzf ${written} -C ${WORK}/entries)
  execute_process(COMMAND tar -tzf ${written} OUTPUT_VARIABLE entries COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "\n$" "" entries "${entries}")
  string(REPLACE "\n" ";" entries "${entries}")
  list(SORT entries)
  list(JOIN entries "\n" entries)
  file(WRITE ${WORK}/entries.list "${entries}\n")
  set(date)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(date --mtime=@$ENV{SOURCE_DATE_EPOCH})
  endif()
  run(COMMAND tar --create --format=gnu --no-recursion --owner=0 --group=0 --numeric-owner
      --mode=u=rwX,go=rX ${date} -C ${WORK}/entries --verbatim-files-from
      --files-from=${WORK}/entries.list
    COMMAND gzip -9 -n OUTPUT_FILE ${REPOSITORY}/${DATABASE})
  file(REMOVE_RECURSE ${WORK})
  return()
endif()

if(NOT DEFINED CPACK_TEMPORARY_DIRECTORY)
  if(NOT target_archlinux)
    return()
  endif()
  find_program(BSDTAR bsdtar)
  find_program(ZSTD zstd)
  if(NOT BSDTAR OR NOT ZSTD)
    if(skipped)
      string(APPEND skipped "; ")
    endif()
    string(APPEND skipped "the Arch Linux package: no bsdtar or zstd")
    return()
  endif()
  list(APPEND CPACK_GENERATOR External)
  set(CPACK_EXTERNAL_ENABLE_STAGING ON)
  set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
  string(REPLACE "~" "" pkgver ${release_package})
  set(CPACK_SETUP_TEST_ARCH_PKGVER ${pkgver}-${release_revision})
  set(CPACK_SETUP_TEST_ARCH ${target_archlinux})
  set(CPACK_SETUP_TEST_ARCH_FILE
    ${PROJECT_NAME}-${pkgver}-${release_revision}-${target_archlinux}.pkg.tar.zst)
  set(CPACK_SETUP_TEST_ARCH_DEPENDS)
  if(NOT link_static)
    set(CPACK_SETUP_TEST_ARCH_DEPENDS glibc gcc-libs)
  endif()
  set(CPACK_SETUP_TEST_BSDTAR ${BSDTAR})
  set(CPACK_SETUP_TEST_ZSTD ${ZSTD})
  set(package_entries
    "arch\tpackages/${CPACK_SETUP_TEST_ARCH_FILE}\tarchitecture=${target_archlinux}\n")
  return()
endif()

# Run by CPack: the staged files are a tree below the prefix for each
# component, which the package installs below /usr; Debian's own component
# is left out. Beside the package CPack writes a .json of what it staged,
# which no release takes (cmake/normalize-archives.cmake empties it).
# Every file and folder gets the same mode whatever the umask, and the
# same time, SOURCE_DATE_EPOCH; the metadata is made so too.
set(package ${CPACK_TEMPORARY_DIRECTORY}.package)
set(output ${CPACK_TEMPORARY_DIRECTORY}/${CPACK_SETUP_TEST_ARCH_FILE})
file(REMOVE_RECURSE ${package})
file(MAKE_DIRECTORY ${package}/usr)
file(COPY ${CPACK_TEMPORARY_DIRECTORY}/Unspecified/ DESTINATION ${package}/usr)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${package} ${package}/*)
set(size 0)
foreach(file IN LISTS files)
  file(SIZE ${package}/${file} bytes)
  math(EXPR size "${size} + ${bytes}")
endforeach()
string(TIMESTAMP builddate "%s" UTC)  # SOURCE_DATE_EPOCH's, where it is set
string(REPLACE "\n" " " summary "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}")
set(info "pkgname = ${CPACK_PACKAGE_NAME}
pkgbase = ${CPACK_PACKAGE_NAME}
pkgver = ${CPACK_SETUP_TEST_ARCH_PKGVER}
pkgdesc = ${summary}
url = ${CPACK_PACKAGE_HOMEPAGE_URL}
builddate = ${builddate}
packager = ${CPACK_PACKAGE_CONTACT}
size = ${size}
arch = ${CPACK_SETUP_TEST_ARCH}
license = ${CPACK_SETUP_TEST_LICENSE}
")
foreach(depend IN LISTS CPACK_SETUP_TEST_ARCH_DEPENDS)
  string(APPEND info "depend = ${depend}\n")
endforeach()
file(WRITE ${package}/.PKGINFO "${info}")

# Every entry, sorted, owned by root and dated SOURCE_DATE_EPOCH; the
# metadata first, as makepkg puts it.
macro(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${package} RESULTS_VARIABLE statuses)
  list(FILTER statuses EXCLUDE REGEX "^0$")
  if(statuses)
    message(FATAL_ERROR "${CPACK_SETUP_TEST_ARCH_FILE}: ${ARGV0} failed (${statuses})")
  endif()
endmacro()
macro(settle)
  run(chmod -R u=rwX,go=rX .)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    run(find . -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +)
  endif()
endmacro()
settle()
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${package} ${package}/*)
list(REMOVE_ITEM entries .PKGINFO)
list(SORT entries)
list(JOIN entries "\n" listed)
file(WRITE ${package}.list ".PKGINFO\n${listed}\n")
set(owner --uid 0 --gid 0 --uname root --gname root)
run(${CPACK_SETUP_TEST_BSDTAR} -cnf - --format=mtree ${owner}
    --options=!all,use-set,type,uid,gid,mode,time,size,md5,sha256,link -T ${package}.list
  COMMAND gzip -c -n
  OUTPUT_FILE ${package}/.MTREE)
settle()
file(WRITE ${package}.list ".MTREE\n.PKGINFO\n${listed}\n")
run(${CPACK_SETUP_TEST_BSDTAR} --no-fflags -cnf - ${owner} -T ${package}.list
  COMMAND ${CPACK_SETUP_TEST_ZSTD} -q -c -19 -T1
  OUTPUT_FILE ${output})
file(REMOVE_RECURSE ${package} ${package}.list)
set(CPACK_EXTERNAL_BUILT_PACKAGES ${output})
