# Run by CPack once it has written the Windows zip (CPACK_POST_BUILD_SCRIPTS,
# after normalize-archives.cmake): builds the Windows Installer package from
# the files it staged for the zip with wixl (msitools), signs it when the
# build signs, and writes it beside the zip with its .sha256.
#
# wixl writes a random package code and the current time into the package's
# summary; so that the same source and SOURCE_DATE_EPOCH give the same bytes,
# the package code is derived from the contents and the version (msibuild
# sets it), and the clock is stopped at SOURCE_DATE_EPOCH: by libfaketime,
# preloaded as faketime's wrapper would, but without the wrapper, whose
# semaphore in /dev/shm is named by its PID: one that a killed wrapper
# left fails the next wrapper given that PID.
cmake_minimum_required(VERSION 3.25)
if(NOT CPACK_SETUP_TEST_WXS)
  return()
endif()
find_program(WIXL wixl)
find_program(MSIBUILD msibuild)
if(NOT WIXL OR NOT MSIBUILD)
  message(FATAL_ERROR "the Windows Installer package needs wixl and msibuild "
    "(Debian: wixl msitools)")
endif()

set(clock)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  # Where faketime's wrapper finds it: ld.so reads $LIB as this machine's
  # library folder (lib/x86_64-linux-gnu on Debian, lib64 on Fedora).
  set(libfaketime "/usr/\$LIB/faketime/libfaketime.so.1")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "LD_PRELOAD=${libfaketime}"
      "FAKETIME=2000-01-01 00:00:00" date -u +%Y
    OUTPUT_VARIABLE year OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT year STREQUAL 2000)
    message(FATAL_ERROR "a reproducible Windows Installer package needs libfaketime "
      "(Debian: libfaketime)")
  endif()
  # A date without "@" stops the clock there.
  string(TIMESTAMP source_date "%Y-%m-%d %H:%M:%S" UTC)  # from SOURCE_DATE_EPOCH
  set(clock "LD_PRELOAD=${libfaketime}" "FAKETIME=${source_date}")
endif()

# The files CPack staged for the zip: CPACK_TEMPORARY_DIRECTORY, a folder of
# CPACK_TOPLEVEL_DIRECTORY. wixl finds sources by relative names only, from
# its working folder.
get_filename_component(staged ${CPACK_TEMPORARY_DIRECTORY} NAME)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  # The cabinet inside keeps the files' times.
  file(GLOB_RECURSE files ${CPACK_TEMPORARY_DIRECTORY}/*)
  execute_process(COMMAND touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} ${files}
    COMMAND_ERROR_IS_FATAL ANY)
endif()

# Windows Installer compares the first three parts of a version: the
# packaging revision is the fourth, and a package of the same three parts
# (the other revision, the other architecture, a trial) replaces the
# installed one (packaging/setup-test.wxs). A trial has the version of the
# release that it comes before, which so replaces it. The product code is
# one per version, revision, architecture and trial, as Microsoft asks of
# the 32-bit and 64-bit packages of one product; the components' codes are
# one per architecture, and stay the same from one version to the next.
set(product_version ${CPACK_PACKAGE_VERSION}.${CPACK_SETUP_TEST_REVISION})
set(product "${product_version} ${CPACK_SETUP_TEST_MSI_ARCH}")
# Add/Remove Programs shows the name and that version, numbers only: a
# trial's name carries its mark, so that it never shows as the release.
set(product_name setup-test)
if(CPACK_SETUP_TEST_TRIAL)
  string(APPEND product " ${CPACK_SETUP_TEST_TRIAL}")
  set(product_name "setup-test (${CPACK_SETUP_TEST_TRIAL})")
endif()
string(UUID product_code NAMESPACE ${CPACK_SETUP_TEST_UPGRADE_CODE}
  NAME "product ${product}" TYPE SHA1 UPPER)
# Every file that the package installs, by its name and its digest, and
# the .wxs, and the product: two packages that differ in any of them get
# other package codes.
set(contents "${product}")
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${CPACK_TEMPORARY_DIRECTORY}
  ${CPACK_TEMPORARY_DIRECTORY}/*)
list(SORT files)
foreach(file IN LISTS files)
  file(SHA256 ${CPACK_TEMPORARY_DIRECTORY}/${file} digest)
  string(APPEND contents ";${file}:${digest}")
endforeach()
file(SHA256 ${CPACK_SETUP_TEST_WXS} digest)
string(APPEND contents ";${digest}")
string(UUID package_code NAMESPACE ${CPACK_SETUP_TEST_UPGRADE_CODE}
  NAME "package ${contents}" TYPE SHA1 UPPER)
set(components)
foreach(component Program UserPrograms StartMenuShortcut)
  string(UUID guid NAMESPACE ${CPACK_SETUP_TEST_UPGRADE_CODE}
    NAME "component ${component} ${CPACK_SETUP_TEST_MSI_ARCH}" TYPE SHA1 UPPER)
  list(APPEND components -D ${component}Guid=${guid})
endforeach()

set(msi ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi)
file(REMOVE ${msi} ${msi}.sha256)
# UTC: the cabinet inside stores file times as local times.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 ${clock} ${WIXL}
    --arch ${CPACK_SETUP_TEST_MSI_ARCH} -D Version=${product_version}
    -D UpgradeCode=${CPACK_SETUP_TEST_UPGRADE_CODE} -D ProductCode=${product_code}
    -D NextVersion=${CPACK_SETUP_TEST_NEXT_VERSION} ${components} -D "Manufacturer=${CPACK_PACKAGE_VENDOR}"
    -D "Summary=${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" -D "ProductName=${product_name}"
    -D Staged=${staged} -o ${msi}.unsigned ${CPACK_SETUP_TEST_WXS}
  WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY} COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 ${clock} ${MSIBUILD} ${msi}.unsigned
    -s "setup-test ${product_version}" "${CPACK_PACKAGE_VENDOR}"
    "${CPACK_SETUP_TEST_MSI_TEMPLATE}" "{${package_code}}"
  COMMAND_ERROR_IS_FATAL ANY)
if(CPACK_SETUP_TEST_SIGN_CERT)
  execute_process(COMMAND ${CMAKE_COMMAND} -D FILE=${msi}.unsigned -D SIGNED=${msi}
    -D CERT=${CPACK_SETUP_TEST_SIGN_CERT} -D KEY=${CPACK_SETUP_TEST_SIGN_KEY}
    -D OSSLSIGNCODE=${CPACK_SETUP_TEST_OSSLSIGNCODE} -P ${CMAKE_CURRENT_LIST_DIR}/sign.cmake
    COMMAND_ERROR_IS_FATAL ANY)
else()
  file(RENAME ${msi}.unsigned ${msi})
endif()
file(SHA256 ${msi} digest)
get_filename_component(name ${msi} NAME)
file(WRITE ${msi}.sha256 "${digest}  ${name}\n")
message(STATUS "- Windows Installer package: ${msi} generated.")
