# Windows builds: the manifest, the console entry and subsystem, the link
# and its hardening, and optional signing.
#
# Takes: the setup-test target. Gives CPack the signing settings
# (CPACK_SETUP_TEST_SIGN_*), which cmake/windows-installer.cmake reads to
# sign the installer.
target_sources(setup-test PRIVATE resources/setup-test.rc)
if(MSVC)
  # Visual Studio (Win32), not built here: our manifest is the only one,
  # console subsystem 6.00, the platform's dynamic runtime.
  target_compile_options(setup-test PRIVATE /W4)
  target_link_options(setup-test PRIVATE /MANIFEST:NO /SUBSYSTEM:CONSOLE,6.00)
  set_target_properties(setup-test PROPERTIES MSVC_RUNTIME_LIBRARY MultiThreadedDLL)
  return()
endif()

# mingw-w64: the manifest as the one resource; wide-character entry,
# console subsystem and OS version 6.0; libstdc++ and libgcc linked in,
# so only KERNEL32.dll and msvcrt.dll are imported; no link timestamp, so
# the same source gives the same bytes. ASLR with its relocations kept,
# DEP and, on x64, high-entropy ASLR are asked for by name, so that an
# older binutils with other defaults can't drop them.
enable_language(RC)
target_link_options(setup-test PRIVATE
  -municode -mconsole -static-libgcc -static-libstdc++
  LINKER:--major-subsystem-version,6,--minor-subsystem-version,0
  LINKER:--major-os-version,6,--minor-os-version,0
  LINKER:--no-insert-timestamp
  LINKER:--dynamicbase,--nxcompat
  $<$<EQUAL:${CMAKE_SIZEOF_VOID_P},8>:LINKER:--high-entropy-va>)

# Optional Authenticode signatures of the executable and, in
# cmake/windows-installer.cmake, the installer. Only the files' paths are
# kept; their contents are read by osslsigncode.
set(SETUP_TEST_SIGN_CERT "" CACHE FILEPATH "PEM certificate to sign with (optional)")
set(SETUP_TEST_SIGN_KEY "" CACHE FILEPATH "PEM private key of that certificate")
if(SETUP_TEST_SIGN_CERT OR SETUP_TEST_SIGN_KEY)
  foreach(file IN ITEMS "${SETUP_TEST_SIGN_CERT}" "${SETUP_TEST_SIGN_KEY}")
    execute_process(COMMAND test -f "${file}" -a -r "${file}" RESULT_VARIABLE unreadable)
    if(NOT file OR unreadable)
      message(FATAL_ERROR "Signing needs both SETUP_TEST_SIGN_CERT and SETUP_TEST_SIGN_KEY "
        "as readable PEM files; '${file}' is missing or can't be read.")
    endif()
  endforeach()
  find_program(OSSLSIGNCODE osslsigncode)
  if(NOT OSSLSIGNCODE)
    message(FATAL_ERROR "Signing needs osslsigncode (Debian package osslsigncode).")
  endif()
  add_custom_command(TARGET setup-test POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D FILE=$<TARGET_FILE:setup-test>
      -D CERT=${SETUP_TEST_SIGN_CERT} -D KEY=${SETUP_TEST_SIGN_KEY}
      -D OSSLSIGNCODE=${OSSLSIGNCODE} -P ${PROJECT_SOURCE_DIR}/cmake/sign.cmake
    COMMENT "Signing setup-test.exe" VERBATIM)
  set(CPACK_SETUP_TEST_SIGN_CERT ${SETUP_TEST_SIGN_CERT})
  set(CPACK_SETUP_TEST_SIGN_KEY ${SETUP_TEST_SIGN_KEY})
  set(CPACK_SETUP_TEST_OSSLSIGNCODE ${OSSLSIGNCODE})
endif()
