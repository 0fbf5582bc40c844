#!/bin/sh
# Installs the build into a temporary DESTDIR as a distribution would
# (`cmake --install BUILD --prefix /usr`) and checks the installed files with
# the tools desktops and software centres use.
# Usage: check_install.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2

for tool in desktop-file-validate appstreamcli xmllint; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps)"; exit 1; }
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr

fail() { echo "FAIL: $*"; exit 1; }
for f in bin/quillon bin/quillon-pack \
         share/applications/quillon.desktop \
         share/mime/packages/quillon.xml \
         share/metainfo/com.corvane.Quillon.metainfo.xml \
         share/icons/hicolor/scalable/apps/quillon.svg \
         share/icons/hicolor/48x48/apps/quillon.png \
         share/icons/hicolor/128x128/apps/quillon.png \
         share/icons/hicolor/256x256/apps/quillon.png \
         share/man/man1/quillon-pack.1.gz; do
    [ -s "$usr/$f" ] || fail "$f not installed"
done

desktop-file-validate "$usr/share/applications/quillon.desktop"
appstreamcli validate --no-net "$usr/share/metainfo/com.corvane.Quillon.metainfo.xml"
xmllint --noout "$usr/share/mime/packages/quillon.xml" \
                "$usr/share/metainfo/com.corvane.Quillon.metainfo.xml" \
                "$usr/share/icons/hicolor/scalable/apps/quillon.svg"

# The desktop entry, the file type and the metadata name one another.
grep -q '^Exec=quillon' "$usr/share/applications/quillon.desktop" || fail "Exec does not start quillon"
grep -q '^Icon=quillon$' "$usr/share/applications/quillon.desktop" || fail "Icon is not quillon"
mime=$(sed -n 's/.*mime-type type="\([^"]*\)".*/\1/p' "$usr/share/mime/packages/quillon.xml")
grep -q "^MimeType=.*$mime;" "$usr/share/applications/quillon.desktop" || fail "desktop entry lacks $mime"
grep -q '<glob pattern="\*\.mui"/>' "$usr/share/mime/packages/quillon.xml" || fail "no *.mui glob"
grep -q "<release version=\"$version\"" "$usr/share/metainfo/com.corvane.Quillon.metainfo.xml" \
    || fail "metainfo release is not $version"

# Each bitmap icon is a PNG of its size.
for size in 48 128 256; do
    png=$usr/share/icons/hicolor/${size}x${size}/apps/quillon.png
    head -c 8 "$png" | od -An -tx1 | tr -d ' \n' | grep -q '^89504e470d0a1a0a$' || fail "$png is no PNG"
    w=$(od -An -tu1 -j16 -N4 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
    h=$(od -An -tu1 -j20 -N4 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
    [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "$png is ${w}x$h"
done

# Both programs tell their version (the project's one) and their usage.
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
for prog in quillon quillon-pack; do
    out=$("$usr/bin/$prog" --version)
    [ "$out" = "$prog $version" ] || fail "$prog --version said '$out'"
    "$usr/bin/$prog" --help | grep -q "Usage: .*$prog" || fail "$prog --help gives no usage"
done
man=$(gzip -dc "$usr/share/man/man1/quillon-pack.1.gz")
printf '%s\n' "$man" | grep -q '^\.TH QUILLON-PACK' || fail "man page has no title"
printf '%s\n' "$man" | grep -q 'normalize IN OUT' || fail "man page lacks the commands"
echo "installed files valid"
