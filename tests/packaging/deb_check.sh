#!/usr/bin/env bash
# Builds the Debian package from the build folder (cpack -G DEB), unpacks it
# into a temporary root (dpkg -x) and checks it: control fields, the exact file
# list, the library's soname and run paths, desktop entry, AppStream data,
# icons, manual pages, the udev rule, lintian, and the installed program
# starting on the X display (ctest runs this on its own Xvfb) from that root.
#   deb_check.sh CPACK BUILD_DIR RECORDER(0|1)
set -uo pipefail
CPACK="$1" BUILD="$2" RECORDER="$3"
APP_ID=org.zorvanetovi.ZorvaneTovi
ARCH_TRIPLET="$(gcc -print-multiarch)"
TMP="$(mktemp -d)"
APP_PID=""
cleanup() {
    [ -n "$APP_PID" ] && kill -KILL "$APP_PID" 2>/dev/null
    rm -rf "$TMP"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

SECONDS=0
"$CPACK" --config "$BUILD/CPackConfig.cmake" -G DEB -B "$TMP/out" >"$TMP/cpack.log" 2>&1 ||
    { cat "$TMP/cpack.log"; fail "cpack failed"; }
DEB="$(ls "$TMP"/out/*.deb)"
echo "built $(basename "$DEB") in ${SECONDS}s"

# Control fields: dependencies computed from the programs' libraries.
DEPENDS="$(dpkg-deb -f "$DEB" Depends)"
for dep in libc6 libsdl2-2.0-0 libstdc++6 libturbojpeg0; do
    [[ "$DEPENDS" == *"$dep "* ]] || fail "Depends lacks $dep: $DEPENDS"
done
[ "$(dpkg-deb -f "$DEB" Package)" = zorvanetovi ] || fail "package name"

ROOT="$TMP/root"
dpkg -x "$DEB" "$ROOT" || fail "dpkg -x failed"

# Exactly these files (and symbolic links), nothing else.
EXPECTED="$TMP/expected"
{
    for p in zorvanetovi tovi-sim zt-vdisk zt-termdump zt-screentext; do
        echo "usr/bin/$p"
        echo "usr/share/man/man1/$p.1.gz"
    done
    echo "usr/lib/$ARCH_TRIPLET/libzotbase.so.1"
    echo "usr/lib/$ARCH_TRIPLET/libzotbase.so.1.2.0"
    [ "$RECORDER" = 1 ] && echo "usr/lib/$ARCH_TRIPLET/zorvanetovi/libzotavrecdr.so"
    echo "usr/lib/udev/rules.d/70-zorvanetovi.rules"
    echo "usr/share/applications/$APP_ID.desktop"
    echo "usr/share/metainfo/$APP_ID.metainfo.xml"
    for s in 16 22 24 32 48 64 128 256 512; do echo "usr/share/icons/hicolor/${s}x${s}/apps/$APP_ID.png"; done
    echo "usr/share/icons/hicolor/scalable/apps/$APP_ID.svg"
    echo "usr/share/doc/zorvanetovi/copyright"
    echo "usr/share/doc/zorvanetovi/changelog.Debian.gz"
} | sort >"$EXPECTED"
(cd "$ROOT" && find . ! -type d | sed 's|^\./||' | sort) >"$TMP/actual"
diff -u "$EXPECTED" "$TMP/actual" || fail "the package's file list differs (- expected, + packaged)"

# The library's versioned soname; run paths only relative to the program.
LIB="$ROOT/usr/lib/$ARCH_TRIPLET/libzotbase.so.1.2.0"
objdump -p "$LIB" | grep -E 'SONAME +libzotbase\.so\.1$' >/dev/null || fail "libzotbase's soname is not libzotbase.so.1"
[ "$(readlink "$ROOT/usr/lib/$ARCH_TRIPLET/libzotbase.so.1")" = libzotbase.so.1.2.0 ] || fail "soname link"
for f in "$ROOT"/usr/bin/* "$ROOT"/usr/lib/"$ARCH_TRIPLET"/*.so.* "$ROOT"/usr/lib/"$ARCH_TRIPLET"/zorvanetovi/*; do
    [ -f "$f" ] || continue
    if readelf -d "$f" | grep -E 'RPATH|RUNPATH' | grep -v '\[\$ORIGIN' | grep . >/dev/null; then
        fail "$f has a run path outside the installed tree: $(readelf -d "$f" | grep -E 'RPATH|RUNPATH')"
    fi
    readelf -S "$f" | grep '\.debug_info' >/dev/null && fail "$f is not stripped"
done
LDD="$(ldd "$ROOT/usr/bin/zorvanetovi")"
grep -q "libzotbase.so.1 => $ROOT/usr/" <<<"$LDD" ||
    fail "the installed program does not find its libzotbase: $(grep zotbase <<<"$LDD")"

# Desktop entry and AppStream metadata.
desktop-file-validate "$ROOT/usr/share/applications/$APP_ID.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=zorvanetovi' "$ROOT/usr/share/applications/$APP_ID.desktop" || fail "Exec line"
grep -qx "Icon=$APP_ID" "$ROOT/usr/share/applications/$APP_ID.desktop" || fail "Icon line"
appstreamcli validate --no-net "$ROOT/usr/share/metainfo/$APP_ID.metainfo.xml" >"$TMP/as.log" 2>&1 ||
    { cat "$TMP/as.log"; fail "appstreamcli validate"; }
for s in 16 22 24 32 48 64 128 256 512; do
    got="$(identify -format '%wx%h' "$ROOT/usr/share/icons/hicolor/${s}x${s}/apps/$APP_ID.png")"
    [ "$got" = "${s}x${s}" ] || fail "the ${s}x${s} icon is $got"
done
xmllint --noout "$ROOT/usr/share/icons/hicolor/scalable/apps/$APP_ID.svg" 2>/dev/null ||
    ! command -v xmllint >/dev/null || fail "the SVG icon is not well-formed"

# Manual pages render without warnings.
if command -v man >/dev/null; then
    for page in "$ROOT"/usr/share/man/man1/*.1.gz; do
        warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)"
        [ -z "$warnings" ] || fail "$page: $warnings"
        zcat "$page" | grep '^\.SH NAME' >/dev/null || fail "$page has no NAME section"
    done
fi

# The udev rule: udevadm checks it where it can; otherwise every line is parsed
# as KEY OP "VALUE" pairs, and each Tovi device gets the uaccess tag.
RULE="$ROOT/usr/lib/udev/rules.d/70-zorvanetovi.rules"
if udevadm verify --help >/dev/null 2>&1; then
    udevadm verify "$RULE" || fail "udevadm verify"
else
    PAIR='(ACTION|SUBSYSTEMS?|KERNEL|ATTRS?\{[a-zA-Z_]+\}|ENV\{[A-Z_]+\}|TAG|GOTO|LABEL|MODE|GROUP)(==|!=|\+=|=)"[^"]*"'
    while IFS= read -r line; do
        [[ -z "$line" || "$line" == \#* ]] && continue
        [[ "$line" =~ ^$PAIR(,\ $PAIR)*$ ]] || fail "udev rule line not understood: $line"
    done <"$RULE"
    for label in $(sed -n 's/.*GOTO="\([^"]*\)".*/\1/p' "$RULE"); do
        grep -q "LABEL=\"$label\"" "$RULE" || fail "udev rule jumps to a missing label $label"
    done
fi
grep -qE 'SUBSYSTEM=="tty", ATTRS\{idVendor\}=="1a86", ATTRS\{idProduct\}=="7523", TAG\+="uaccess"' "$RULE" ||
    fail "no uaccess for the serial bridge"
grep -qE 'SUBSYSTEM=="hidraw", ATTRS\{idVendor\}=="345f", ATTRS\{idProduct\}=="2130", TAG\+="uaccess"' "$RULE" ||
    fail "no uaccess for the HID interface"
grep -qE 'SUBSYSTEM=="video4linux".*TAG\+="uaccess"' "$RULE" || fail "no uaccess for the camera"

# lintian: no errors.
if command -v lintian >/dev/null; then
    SECONDS=0
    lintian --fail-on error --tag-display-limit 0 "$DEB" >"$TMP/lintian.log" 2>&1 ||
        { cat "$TMP/lintian.log"; fail "lintian reports errors"; }
    echo "lintian: $(grep -c '^[EW]:' "$TMP/lintian.log") errors and warnings, ${SECONDS}s"
    grep '^W:' "$TMP/lintian.log"
fi

# The installed program, from the temporary root: prints its version, starts
# on the display with its embedded fonts and the recorder extension beside it.
"$ROOT/usr/bin/zorvanetovi" --version | grep '^zorvanetovi (Zorvane Tovi) 1\.2\.0$' >/dev/null || fail "--version"
"$ROOT/usr/bin/zt-vdisk" create "$TMP/disk.img" --size 8 >/dev/null || fail "zt-vdisk from the package"
echo hello | "$ROOT/usr/bin/zt-termdump" | grep '^hello$' >/dev/null || fail "zt-termdump from the package"
"$ROOT/usr/bin/tovi-sim" --version >/dev/null || fail "tovi-sim from the package"

. "$(dirname "${BASH_SOURCE[0]}")/../e2e_ui.sh"
export SDL_AUDIODRIVER=dummy
export DBUS_SESSION_BUS_ADDRESS="unix:path=$TMP/no-session-bus"
export ZT_SIM_REGISTRY="$TMP/run"
mkdir -m 700 "$ZT_SIM_REGISTRY"
# A plain file where the data folder would be: the program then shows a
# warning toast (text and an icon glyph, both from its embedded fonts) and
# logs to its standard output.
export XDG_DATA_HOME="$TMP/not-a-folder"
: >"$XDG_DATA_HOME"
"$ROOT/usr/bin/zorvanetovi" >"$TMP/app.out" 2>&1 &
APP_PID=$!
WID="$(wait_window 20 --onlyvisible --name '^Zorvane Tovi$')" || { cat "$TMP/app.out"; fail "the installed program showed no window"; }
sleep 1.5
import -window "$WID" "$TMP/shot.png" || fail "screenshot"
CORNER=(-gravity SouthEast -crop 500x200+0+0 +repage)
TEXT="$(convert "$TMP/shot.png" "${CORNER[@]}" -colorspace gray -threshold 60% -precision 16 -format '%[fx:int(mean*w*h+0.5)]' info:)"
[ "$TEXT" -ge 500 ] || fail "no toast text drawn ($TEXT light pixels)"
ICON="$(convert "$TMP/shot.png" "${CORNER[@]}" -fuzz 10% -fill white -opaque yellow -fill black +opaque white \
    -precision 16 -format '%[fx:int(mean*w*h+0.5)]' info:)"
[ "$ICON" -ge 20 ] || fail "no warning icon drawn ($ICON yellow pixels)"
grep -q 'Zorvane Tovi version: 1.2.0' "$TMP/app.out" || fail "no start-up line in the program's output"
if [ "$RECORDER" = 1 ] && grep "Can't load A/V recorder library" "$TMP/app.out"; then
    fail "the installed program did not load its recorder extension"
fi
kill -TERM "$APP_PID"
wait "$APP_PID"
STATUS=$?
APP_PID=""
[ "$STATUS" = 0 ] || fail "the installed program ended with status $STATUS"
echo PASS
