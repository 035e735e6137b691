# package_revision(variable changelog version): the packaging revision of a
# version (Debian's revision, RPM's Release), whose one home is CHANGELOG.md:
# 1, or the highest N of a "### Revision N - <date>" heading in the
# version's section (cmake/changelog-model.cmake). Raising it alone packages
# the same source again (a rebuild with a newer glibc, say) under a version
# that apt and dnf take as an upgrade; the entries under the heading say why.
include(${CMAKE_CURRENT_LIST_DIR}/changelog-model.cmake)
function(package_revision variable changelog version)
  changelog_read(changelog ${changelog} ${version})
  set(revisions ${changelog_revisions} 1)
  list(SORT revisions COMPARE NATURAL ORDER DESCENDING)
  list(GET revisions 0 revision)
  set(${variable} ${revision} PARENT_SCOPE)
endfunction()
