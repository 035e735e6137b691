# package_revision(variable changelog version): the packaging revision of a
# version (Debian's revision, RPM's Release), whose one home is CHANGELOG.md:
# 1, or the highest N of a "### Revision N - <date>" heading in the
# version's section. Raising it alone packages the same source again (a
# rebuild with a newer glibc, say) under a version that apt and dnf take
# as an upgrade; the entries under the heading say why.
function(package_revision variable changelog version)
  string(REPLACE "." "[.]" version_pattern "${version}")
  file(STRINGS ${changelog} headings REGEX "^###? ")
  set(revision 1)
  set(in_version FALSE)
  foreach(heading IN LISTS headings)
    if(heading MATCHES "^## ")
      set(in_version FALSE)
      if(heading MATCHES "^## \\[${version_pattern}\\] ")
        set(in_version TRUE)
      endif()
    elseif(in_version AND heading MATCHES "^### Revision ([0-9]+) - "
           AND CMAKE_MATCH_1 GREATER revision)
      set(revision ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${variable} ${revision} PARENT_SCOPE)
endfunction()
