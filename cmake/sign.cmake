# Signs a PE or MSI file with osslsigncode (Authenticode, SHA-256), the
# signing time taken from SOURCE_DATE_EPOCH when it is set, so that the same
# input gives the same signature. The signed copy goes to SIGNED; on any
# failure FILE is removed as well, so that no unsigned file stays where a
# signed one is expected.
#   cmake -D FILE=... [-D SIGNED=...] -D CERT=... -D KEY=... -D OSSLSIGNCODE=...
#         -P sign.cmake              (SIGNED defaults to FILE: signed in place)
cmake_minimum_required(VERSION 3.25)
if(NOT SIGNED)
  set(SIGNED ${FILE})
endif()
set(time)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(time -time $ENV{SOURCE_DATE_EPOCH})
endif()
# osslsigncode's messages name files, never their contents.
execute_process(COMMAND ${OSSLSIGNCODE} sign -certs ${CERT} -key ${KEY} -h sha256 ${time}
    -in ${FILE} -out ${SIGNED}.signing
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  file(REMOVE ${FILE} ${SIGNED} ${SIGNED}.signing)
  string(STRIP "${output}" output)
  message(FATAL_ERROR "signing ${FILE} failed (does the key match the certificate?):\n${output}")
endif()
file(RENAME ${SIGNED}.signing ${SIGNED})
if(NOT SIGNED STREQUAL FILE)
  file(REMOVE ${FILE})
endif()
