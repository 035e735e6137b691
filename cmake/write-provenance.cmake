# Writes a release folder's provenance: an in-toto Statement (v1) whose
# subjects are every file that the release's list (LIST, as
# scripts/release-list.sh writes it) holds so far, its subfolders' too
# (dists/, repodata/), with their SHA-256, and whose predicate, SLSA provenance v1,
# says what made them: the commit, the version, SOURCE_DATE_EPOCH, each
# Debian package installed (as the build record lists them) and each that
# the release took from the archive besides, with the SHA-256 of its .deb
# where the archive's index gives one, and the builder, with the build
# record itself, and its SHA-256, as what the build made besides its
# subjects (a byproduct). Nothing of the machine goes in, nor the
# folder's path: the same files and commit give the same bytes.
#   cmake -D DIST=<release folder> -D LIST=<the release's list>
#         -D OUTPUT=setup-test-<name>.provenance.json
#         -D BUILD_RECORD=setup-test-<name>.build-record -D COMMIT=<git commit>
#         -D VERSION=<version> -D BUILDER=<builder id URI> -D HOMEPAGE=<URL>
#         -D REPOSITORY=<the source's git URL> -D PACKAGES=<file>
#         -P write-provenance.cmake
# PACKAGES: the Debian packages that made the release, "kind name
# architecture version sha256 vendor" a line (scripts/release.sh's
# write_packages), each a dependency, with its digest and vendor where an
# index of the archive gave them.
# OUTPUT and BUILD_RECORD are in DIST: relative to it, or absolute.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/json-text.cmake)  # quote(), purl_encoded()

foreach(variable IN ITEMS DIST LIST OUTPUT BUILD_RECORD COMMIT VERSION BUILDER HOMEPAGE
    REPOSITORY PACKAGES)
  if("${${variable}}" STREQUAL "")
    message(FATAL_ERROR "write-provenance.cmake needs -D ${variable}=...")
  endif()
endforeach()
# How scripts/release.sh builds a release, as the provenance's buildType
# names it; and the source, as its resolved dependency (SPDX's and SLSA's
# form of a git URL).
set(build_type "${HOMEPAGE}/release/v1")
set(source_uri "git+${REPOSITORY}")
get_filename_component(DIST "${DIST}" ABSOLUTE)
string(TOLOWER "${COMMIT}" commit)
string(LENGTH "${commit}" length)
if(NOT length EQUAL 40 OR NOT commit MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "COMMIT '${COMMIT}' is not a git commit: 40 hex digits")
endif()

# A file of the folder as its name there.
function(inside_dist variable path)
  get_filename_component(absolute "${path}" ABSOLUTE BASE_DIR "${DIST}")
  file(RELATIVE_PATH name "${DIST}" "${absolute}")
  if(name MATCHES "^[.][.]/|^[.][.]$|^$")
    message(FATAL_ERROR "${path} is not a file in ${DIST}")
  endif()
  set(${variable} "${name}" PARENT_SCOPE)
endfunction()
inside_dist(output "${OUTPUT}")
inside_dist(build_record "${BUILD_RECORD}")



# The subjects, one line each, by name in byte order, with the sums that
# the list holds. Arrays are built as text: string(JSON SET) would parse
# the whole array again at each append.
function(subjects_of variable)
  file(STRINGS "${LIST}" lines ENCODING UTF-8)
  set(names)
  foreach(line IN LISTS lines)
    string(REPLACE "\t" ";" fields "${line}")
    list(GET fields 2 name)
    list(GET fields 3 hash)
    list(APPEND names "${name}")
    set("hash_${name}" "${hash}")
  endforeach()
  list(SORT names COMPARE STRING)
  set(subjects)
  foreach(name IN LISTS names)
    set(hash "${hash_${name}}")
    quote(name "${name}")
    string(APPEND subjects ",\n    {\"name\": ${name}, \"digest\": {\"sha256\": \"${hash}\"}}")
  endforeach()
  string(REGEX REPLACE "^,\n" "" subjects "${subjects}")
  set(${variable} "${subjects}" PARENT_SCOPE)
endfunction()

# The packages (PACKAGES, "kind name architecture version sha256 vendor" a
# line, "-" for the digest and vendor of a version that no index of the
# archive lists) as resolved dependencies: pkg:deb/<vendor>/... with its
# digest where known, pkg:generic/... where its origin is unknown.
function(packages_of variable)
  file(STRINGS "${PACKAGES}" lines ENCODING UTF-8)
  set(packages)
  foreach(line IN LISTS lines)
    string(REPLACE "\t" ";" fields "${line}")
    list(POP_FRONT fields kind name arch version hash vendor)
    purl_encoded(purl_name "${name}")
    purl_encoded(purl_version "${version}")
    if(vendor STREQUAL "-")
      quote(purl "pkg:generic/${purl_name}@${purl_version}?arch=${arch}")
    else()
      quote(purl "pkg:deb/${vendor}/${purl_name}@${purl_version}?arch=${arch}")
    endif()
    quote(name "${name}:${arch}")
    quote(version "${version}")
    set(digest)
    if(NOT hash STREQUAL "-")
      set(digest ", \"digest\": {\"sha256\": \"${hash}\"}")
    endif()
    string(APPEND packages ",\n        {\"uri\": ${purl}, \"name\": ${name}${digest}, \"annotations\": {\"version\": ${version}}}")
  endforeach()
  if("${packages}" STREQUAL "")
    message(FATAL_ERROR "${PACKAGES} lists no package")
  endif()
  set(${variable} "${packages}" PARENT_SCOPE)
endfunction()

# The steps. No startedOn nor finishedOn: SOURCE_DATE_EPOCH is the commit's
# time, not the build's, and the build's would make two releases differ.
subjects_of(subjects)
packages_of(packages)
file(SHA256 "${DIST}/${build_record}" record_hash)
quote(record_name "${build_record}")
quote(version "${VERSION}")
quote(builder "${BUILDER}")
set(source "{\"uri\": \"${source_uri}\", \"digest\": {\"gitCommit\": \"${commit}\"}}")
set(internal "{}")
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  quote(epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(internal "{\"sourceDateEpoch\": ${epoch}}")
endif()
set(statement "{
  \"_type\": \"https://in-toto.io/Statement/v1\",
  \"subject\": [
${subjects}
  ],
  \"predicateType\": \"https://slsa.dev/provenance/v1\",
  \"predicate\": {
    \"buildDefinition\": {
      \"buildType\": \"${build_type}\",
      \"externalParameters\": {\"source\": ${source}, \"version\": ${version}},
      \"internalParameters\": ${internal},
      \"resolvedDependencies\": [
        ${source}${packages}
      ]
    },
    \"runDetails\": {
      \"builder\": {\"id\": ${builder}},
      \"metadata\": {\"invocationId\": \"${commit}\"},
      \"byproducts\": [
        {\"name\": ${record_name}, \"digest\": {\"sha256\": \"${record_hash}\"}}
      ]
    }
  }
}
")
# What was built as text must read as JSON.
string(JSON type ERROR_VARIABLE error TYPE "${statement}")
if(error)
  message(FATAL_ERROR "The provenance would not be JSON: ${error}")
endif()
file(WRITE "${DIST}/${output}" "${statement}")
