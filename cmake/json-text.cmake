# JSON text and PURL parts, for the scripts that write SBOMs and provenance
# (cmake/write-sbom.cmake, cmake/write-provenance.cmake), and for the tests'
# settings file (tests/CMakeLists.txt).

# JSON: text as a quoted string. The control characters that a file name
# might hold are escaped as \u00XX; UTF-8 goes in as it is. Only text with
# a character outside printable ASCII is searched for them.
function(quote variable text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  if(text MATCHES "[^ -~]")
    foreach(code RANGE 1 31)
      string(ASCII ${code} control)
      string(HEX "${control}" hex)
      string(REPLACE "${control}" "\\u00${hex}" text "${text}")
    endforeach()
  endif()
  set(${variable} "\"${text}\"" PARENT_SCOPE)
endfunction()

# A PURL's part, percent-encoded as package-url's rules ask: all but
# letters, digits, '.', '-', '_', '~' and ':', which is never encoded.
# Debian's package names and versions hold no other characters than those
# and '+'; an upstream qualifier adds '@'.
function(purl_encoded variable text)
  string(REPLACE "%" "%25" text "${text}")
  string(REPLACE "+" "%2B" text "${text}")
  string(REPLACE "@" "%40" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()
