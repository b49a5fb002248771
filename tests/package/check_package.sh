#!/usr/bin/env bash
# Builds the Debian package as a user would, unpacks it into a private folder and checks what it
# holds: the program, which runs from there, its desktop entry, MIME types, icons, AppStream
# metainfo and manual page, each as the desktop's own tools want them; lintian finds no error.
# Usage: check_package.sh BUILD_DIR SAMPLE_FILE
set -euo pipefail
build=$1
sample=$2
fail() {
  echo "check_package: $*" >&2
  exit 1
}

out=$(cmake --build "$build" --target package 2>&1) || fail "the package does not build: $out"
deb=$(ls -t "$build"/scopelet_*.deb | head -1)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

share=$root/usr/share
for f in usr/bin/scopelet usr/share/applications/scopelet.desktop usr/share/mime/packages/scopelet.xml \
  usr/share/icons/hicolor/scalable/apps/scopelet.svg usr/share/icons/hicolor/48x48/apps/scopelet.png \
  usr/share/icons/hicolor/128x128/apps/scopelet.png usr/share/metainfo/scopelet.metainfo.xml \
  usr/share/man/man1/scopelet.1.gz usr/share/doc/scopelet/copyright usr/share/doc/scopelet/changelog.gz; do
  [[ -s $root/$f ]] || fail "the package lacks /$f"
done
# Nothing but these: no test programs, headers or static libraries.
extra=$(cd "$root" && find . -type f | grep -v -e '^./usr/share/' -e '^./usr/bin/scopelet$' || true)
[[ -z $extra ]] || fail "unexpected files: $extra"

# The fixed-size icons have the size their folder names.
for size in 48 128; do
  dims=$(identify -format '%wx%h' "$share/icons/hicolor/${size}x${size}/apps/scopelet.png")
  [[ $dims == "${size}x${size}" ]] || fail "the ${size} px icon is $dims"
done
xmllint --noout "$share/mime/packages/scopelet.xml" "$share/icons/hicolor/scalable/apps/scopelet.svg"
appstreamcli validate --no-net "$share/metainfo/scopelet.metainfo.xml" >/dev/null ||
  fail "appstreamcli refuses the metainfo"
warnings=$(man --warnings -l "$share/man/man1/scopelet.1.gz" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "the manual page has warnings: $warnings"
grep -q '^Exec=scopelet %f$' "$share/applications/scopelet.desktop" || fail "the desktop entry does not start scopelet"

# The long description is the text it was written from, word for word.
described=$(dpkg-deb -f "$deb" Description | tail -n +2 | sed 's/^ //')
written=$(cat "$(dirname "$0")/../../app/desktop/description.txt")
[[ $described == "$written" ]] || fail "the description reads: $described"

# dpkg-shlibdeps found the libraries.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libsndfile1 libpng16-16 libc6; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
report=$(lintian --fail-on error "$deb" 2>&1) || fail "lintian reports errors: $report"

# The unpacked program runs.
version=$("$root/usr/bin/scopelet" --version)
[[ $version == "Scopelet 1.0.0" ]] || fail "--version says '$version'"
info=$("$root/usr/bin/scopelet" --info "$sample")
[[ $info == "$sample"* && $info == *"Sample Rate"* ]] || fail "--info says: $info"
echo "check_package: $(basename "$deb") is sound"
