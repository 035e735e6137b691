# os_release(<prefix>): the operating system that this machine runs, as
# /etc/os-release says, read through CMake's own reader of that file
# (cmake_host_system_information): the project's one reader of it. Sets
#   <prefix>_id           its ID (debian)
#   <prefix>_version_id   its VERSION_ID (12)
#   <prefix>_pretty_name  its PRETTY_NAME (Debian GNU/Linux 12 (bookworm))
#   <prefix>_distro       "<id>-<version_id>" (debian-12), as the PURLs'
#                         distro qualifier names a release
# each empty where the file doesn't say (<prefix>_distro where it lacks
# either part).
#
# As a script, cmake -P os-release.cmake prints each and its value,
# separated by a tab, a line each (id, version_id, pretty_name, distro):
# what scripts/release.sh reads.
include_guard(GLOBAL)
function(os_release prefix)
  foreach(field IN ITEMS ID VERSION_ID PRETTY_NAME)
    cmake_host_system_information(RESULT value QUERY DISTRIB_${field})
    string(TOLOWER ${field} name)
    set(${name} "${value}")
    set(${prefix}_${name} "${value}" PARENT_SCOPE)
  endforeach()
  set(distro)
  if(NOT id STREQUAL "" AND NOT version_id STREQUAL "")
    set(distro "${id}-${version_id}")
  endif()
  set(${prefix}_distro "${distro}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  os_release(os)
  set(output)
  foreach(name IN ITEMS id version_id pretty_name distro)
    string(APPEND output "${name}\t${os_${name}}\n")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${output}")
endif()
