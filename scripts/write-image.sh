#!/usr/bin/env bash
# Writes the release's container image, in the current folder (dist): an
# OCI image layout, setup-test-<name>-oci/, and the same as one tar file,
# setup-test-<name>-oci.tar (skopeo's oci-archive:). Its index, tagged
# setup-test:<name> (podman load stores it as localhost/setup-test:...),
# holds one image per .deb that the release's list holds, for the platform
# that its entry names, each FROM scratch:
#   /usr/...          the .deb's files: the program, its licences, its SBOM
#   /bin/busybox      Debian's busybox-static of that architecture, with its
#   /usr/share/doc/busybox-static/  copyright; the pause's shell and tools
#   /bin/sh, ...       (the tools that the .deb's entry names) are links to
#                      it (in /usr/bin, and /bin a link to that, where
#                      Debian's /usr is merged): without a shell the program
#                      ends at once, as on a machine without one, and
#                      without a tool the pause does
#   /usr/share/setup-test/image.cdx.json  the image's SBOM (CycloneDX): the
#                      program's, with busybox and the glibc inside it
# and the program as its entry point, run as nobody; the index's
# annotations are each image's labels too. Every time and owner in it comes from
# SOURCE_DATE_EPOCH, so the same packages give the same digests. umoci
# builds each architecture's image; the index above them is written here,
# as umoci writes none that spans platforms. Prints what busybox-static's
# files add to each image, in bytes, unpacked.
# busybox's corresponding source (GPL-2.0) goes beside it: the Debian source
# packages of busybox and of the C library linked into it (Built-Using),
# which the image's entry in the list names, for release.sh to fetch with
# the others. Adds each file of the layout, as its index names them (the
# index and each architecture's manifest, which release.sh signs, by kinds
# of their own), and the tar, to the list (scripts/release-list.sh).
#
# Writes each busybox-static package that it takes from the archive, a
# line each, "name architecture version" separated by tabs, to INPUTS, for
# the provenance.
#
# Usage: scripts/write-image.sh NAME VERSION COMMIT SOURCE_URL LIST INPUTS DISTRO
#   (run by release.sh, which says what each is; DISTRO: this machine's
#   Debian release, as the program's SBOM names it in its PURLs' distro
#   qualifier, cmake/os-release.cmake; empty where os-release doesn't say)
set -euo pipefail
release_name=$1 version=$2 commit=$3 source_url=$4 list=$5 inputs=$6 distro=$7
dist=$PWD
# shellcheck source=scripts/release-list.sh
. "$(dirname "$0")/release-list.sh"
: "${SOURCE_DATE_EPOCH:?}"
created=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)
name=setup-test-$release_name-oci
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
layout=$work/layout

# What registries and scanners read, on the index and on each image, with
# the licences of what each image holds (its SBOM's).
annotations=(
  "org.opencontainers.image.title=setup-test"
  "org.opencontainers.image.version=$version"
  "org.opencontainers.image.revision=$commit"
  "org.opencontainers.image.source=$source_url"
  "org.opencontainers.image.created=$created"
)
# Who the program runs as: nobody, as Debian numbers it.
image_user=65534:65534
# As root, the files' owners are root's; otherwise umoci maps the caller
# to root.
rootless=()
[ "$(id -u)" = 0 ] || rootless=(--rootless)

# The image's SBOM, from the program's in the .deb: the image, holding the
# program (with the libraries inside it) and busybox (with the C library
# inside it), each library with the Debian source package it came from.
write_sbom() {
  jq --arg version "$version" --arg architecture "$architecture" --arg distro "$distro" \
    --arg busybox_version "$busybox_version" --arg busybox_source "$busybox_source" \
    --arg glibc_source "$glibc_source" --arg busybox_file "/$busybox" '
    def upstream: sub("^[0-9]+:"; "") | sub("-[^-]*$"; "");
    def purl_version: gsub("\\+"; "%2B");
    .metadata.component as $program |
    {type: "container", "bom-ref": "setup-test-image", name: "setup-test",
     version: $version,
     properties: [{name: "setup-test:architecture", value: $architecture}]} as $image |
    {type: "application", "bom-ref": "busybox", name: "busybox",
     version: ($busybox_version | upstream),
     purl: "pkg:deb/debian/busybox-static@\($busybox_version | purl_version)?arch=\($architecture)\(if $distro != "" then "&distro=\($distro)" else "" end)&upstream=busybox",
     licenses: [{license: {id: "GPL-2.0-only"}}],
     properties: [{name: "debian:package", value: "busybox-static:\($architecture) \($busybox_version)"},
                  {name: "debian:source", value: $busybox_source},
                  {name: "setup-test:file", value: $busybox_file}]} as $busybox |
    ($glibc_source | sub("^glibc "; "")) as $glibc_version |
    {type: "library", "bom-ref": "busybox-glibc", name: "glibc",
     version: ($glibc_version | upstream),
     purl: "pkg:deb/debian/glibc@\($glibc_version | purl_version)?arch=source\(if $distro != "" then "&distro=\($distro)" else "" end)",
     licenses: [{license: {id: "LGPL-2.1-or-later"}}],
     properties: [{name: "setup-test:linkage", value: "static: inside busybox"},
                  {name: "debian:source", value: $glibc_source}]} as $glibc |
    .metadata.component = $image |
    .components = [$program, .components[], $busybox, $glibc] |
    .dependencies = [{ref: "setup-test-image", dependsOn: [$program["bom-ref"], "busybox"]},
                     .dependencies[],
                     {ref: "busybox", dependsOn: ["busybox-glibc"]},
                     {ref: "busybox-glibc", dependsOn: []}] |
    del(.serialNumber)' "$rootfs/usr/share/setup-test/setup-test.cdx.json"
}

# The licences of the images whose SBOMs it is given, as an SPDX
# expression: each licence that they give their components once, the
# program's (the first component) first, then the others in byte order
# (the libraries' order in an SBOM differs between architectures).
image_licences() {
  jq -r -s 'def licences: .licenses[]? | .license.id // .expression;
    ([.[].components[0] | licences] | unique) as $program |
    $program + (([.[].components[1:][] | licences] | unique) - $program) |
    join(" AND ")' "$@"
}

blob() {  # file: moves it into the blobs, prints its digest and size
  local digest
  digest=$(sha256sum "$1" | cut -d' ' -f1)
  echo "sha256:$digest $(stat -c %s "$1")"
  mv "$1" "$layout/blobs/sha256/$digest"
}
# umoci writes no variant into an image's configuration, beside its
# architecture (OCI's image config): written here, for the platforms that
# have one, and the manifest and the layout's index made to name the new
# configuration (tag, variant).
set_variant() {
  # shellcheck disable=SC2016 # jq's $tag
  local select='.annotations["org.opencontainers.image.ref.name"] == $tag' manifest config
  local digest size
  manifest=$(jq -r --arg tag "$1" ".manifests[] | select($select) | .digest" "$layout/index.json")
  manifest=$layout/blobs/sha256/${manifest#sha256:}
  config=$(jq -r '.config.digest' "$manifest")
  jq -c --arg variant "$2" '.variant = $variant' "$layout/blobs/sha256/${config#sha256:}" \
    >"$work/config"
  read -r digest size <<<"$(blob "$work/config")"
  jq -c --arg digest "$digest" --argjson size "$size" \
    '.config.digest = $digest | .config.size = $size' "$manifest" >"$work/manifest"
  read -r digest size <<<"$(blob "$work/manifest")"
  jq -c --arg tag "$1" --arg digest "$digest" --argjson size "$size" \
    "(.manifests[] | select($select)) |= (.digest = \$digest | .size = \$size)" \
    "$layout/index.json" >"$work/index.json"
  mv "$work/index.json" "$layout/index.json"
}
umoci init --layout "$layout"
manifests=()
sboms=()  # each image's
sources=()  # "package version" of each source package inside
while IFS=$'\t' read -r deb architecture platform; do
  [ -n "$platform" ] || { echo "write-image: the list gives $deb no platform" >&2; exit 1; }
  mapfile -t pause_tools < <(list_of tool -- kind=deb "file=$deb")
  [ "${#pause_tools[@]}" -gt 0 ] || { echo "write-image: the list gives $deb no tool of the pause" >&2; exit 1; }
  read -r oci_architecture variant <<<"${platform/\// }"
  bundle=$work/$architecture
  umoci new --image "$layout:$architecture"
  umoci unpack "${rootless[@]}" --image "$layout:$architecture" "$bundle" >/dev/null
  rootfs=$bundle/rootfs
  dpkg-deb -x "$deb" "$rootfs"
  # The file that apt downloads it to: its line of --print-uris, a format
  # for scripts, is 'URI' FILENAME SIZE HASH.
  download=$(apt-get download --print-uris "busybox-static:$architecture")
  read -r _ busybox_file _ <<<"$download"
  (cd "$work" && apt-get download -q -o "APT::Sandbox::User=$(id -un)" \
    "busybox-static:$architecture" >/dev/null)
  busybox_deb=$work/$busybox_file
  [ -f "$busybox_deb" ] ||
    { echo "write-image: apt-get download wrote no $busybox_deb" >&2; exit 1; }
  program_bytes=$(du -s -b "$rootfs" | cut -f1)
  dpkg-deb -x "$busybox_deb" "$rootfs"
  busybox_bytes=$(( $(du -s -b "$rootfs" | cut -f1) - program_bytes ))
  # The pause's tools beside busybox: in /bin (Debian 12), or in /usr/bin
  # with /bin a link to it (Debian 13, whose /usr is merged).
  busybox=
  for path in bin/busybox usr/bin/busybox; do
    [ ! -e "$rootfs/$path" ] || busybox=$path
  done
  [ -n "$busybox" ] || { echo "write-image: $busybox_deb holds no busybox" >&2; exit 1; }
  [ -e "$rootfs/bin" ] || ln -s usr/bin "$rootfs/bin"
  for tool in sh "${pause_tools[@]}"; do
    ln -s busybox "$rootfs/$(dirname "$busybox")/$tool"
  done
  busybox_version=$(dpkg-deb --field "$busybox_deb" Version)
  printf '%s\t%s\t%s\n' busybox-static "$architecture" "$busybox_version" >>"$inputs"
  source=$(dpkg-deb --field "$busybox_deb" Source)  # "busybox (version)" after a binNMU
  busybox_source="busybox $(sed -n 's/.*(\(.*\))/\1/p' <<<"$source")"
  [ "$busybox_source" != "busybox " ] || busybox_source="busybox $busybox_version"
  glibc_source="glibc $(dpkg-deb --field "$busybox_deb" Built-Using |
    sed -n 's/.*glibc (= \([^)]*\)).*/\1/p')"
  [ "$glibc_source" != "glibc " ] ||
    { echo "write-image: $busybox_deb names no glibc in Built-Using" >&2; exit 1; }
  sources+=("$busybox_source" "$glibc_source")
  write_sbom >"$rootfs/usr/share/setup-test/image.cdx.json"
  chmod 0644 "$rootfs/usr/share/setup-test/image.cdx.json"  # whatever the umask
  licences=$(image_licences "$rootfs/usr/share/setup-test/image.cdx.json")
  find "$rootfs" -exec touch -h --date="@$SOURCE_DATE_EPOCH" {} +
  umoci repack --image "$layout:$architecture" --history.created "$created" \
    --history.created_by "setup-test $version and busybox-static $(dpkg-deb --field \
      "$busybox_deb" Version), from Debian's packages" "$bundle"
  config=(--image "$layout:$architecture" --no-history --created "$created"
    --os linux --architecture "$oci_architecture" --config.entrypoint /usr/bin/setup-test)
  # The annotations again as the config's labels, which the routes that
  # drop the manifest's annotations (docker-archive:, docker load) keep;
  # and a user other than root, which the program needs no more than
  # (Kubernetes' runAsNonRoot takes only a numeric one): nobody's.
  for annotation in "${annotations[@]}" "org.opencontainers.image.licenses=$licences"; do
    config+=(--manifest.annotation "$annotation" --config.label "$annotation")
  done
  config+=(--config.user "$image_user")
  umoci config "${config[@]}"
  [ -z "${variant:-}" ] || set_variant "$architecture" "$variant"
  manifests+=("$architecture $oci_architecture ${variant:-}")
  sboms+=("$rootfs/usr/share/setup-test/image.cdx.json")
  echo "write-image: $architecture: busybox-static adds $busybox_bytes bytes, unpacked"
done < <(list_of file architecture platform -- kind=deb)
umoci gc --layout "$layout"

# The index: each architecture's manifest, as index.json lists it under
# its tag, with its platform.
entries=()
for manifest in "${manifests[@]}"; do
  read -r architecture oci_architecture variant <<<"$manifest"
  entries+=("$(jq -c --arg tag "$architecture" --arg architecture "$oci_architecture" \
    --arg variant "$variant" '.manifests[] |
      select(.annotations["org.opencontainers.image.ref.name"] == $tag) |
      del(.annotations) |
      .platform = {architecture: $architecture, os: "linux"} |
      if $variant != "" then .platform.variant = $variant else . end' "$layout/index.json")")
done
printf '%s\n' "${annotations[@]}" \
  "org.opencontainers.image.licenses=$(image_licences "${sboms[@]}")" | jq -R -s -c --argjson manifests "$(printf '%s\n' "${entries[@]}" | jq -s -c .)" '
  {schemaVersion: 2, mediaType: "application/vnd.oci.image.index.v1+json",
   manifests: $manifests,
   annotations: (split("\n") | map(select(. != "") | capture("^(?<key>[^=]*)=(?<value>.*)$")) |
                 from_entries)}' >"$work/index"
index=$(blob "$work/index")
read -r digest size <<<"$index"
jq -n -c --arg digest "$digest" --argjson size "$size" --arg name "setup-test:$release_name" '
  {schemaVersion: 2,
   manifests: [{mediaType: "application/vnd.oci.image.index.v1+json", digest: $digest,
                size: $size, annotations: {"org.opencontainers.image.ref.name": $name}}]}' \
  >"$layout/index.json"


rm -rf "$name" "$name.tar"
cp -r "$layout" "$name"
chmod -R u=rwX,go=rX "$name"
find "$name" -exec touch -h --date="@$SOURCE_DATE_EPOCH" {} +
tar --create --file "$name.tar" --directory "$name" --sort=name --format=posix \
  --pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime \
  --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" .
# The layout's files, as its index names them: each architecture's image,
# and the blobs that its manifest names.
list_add image-file - "$name/oci-layout"
list_add image-file - "$name/index.json"
list_add image-index - "$name/blobs/sha256/${digest#sha256:}"
for entry in "${entries[@]}"; do
  manifest=$name/blobs/sha256/$(jq -r '.digest | ltrimstr("sha256:")' <<<"$entry")
  list_add image-manifest - "$manifest"
  while read -r blob; do
    list_add image-file - "$name/blobs/sha256/${blob#sha256:}"
  done < <(jq -r '.config.digest, .layers[].digest' "$manifest")
done
mapfile -t sources < <(printf 'source=%s\n' "${sources[@]}" | LC_ALL=C sort -u)
list_add image - "$name.tar" "${sources[@]}"
echo "write-image: $name, $digest: ${#manifests[@]} architectures"
