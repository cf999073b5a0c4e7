#!/bin/sh
# The Debian package as a user gets it: made by CPack from the build, its contents listed and
# checked, passed by lintian, its menu entry and AppStream metadata validated; then, unpacked under a
# root of its own, frameloom-cli run through its link on PATH from another folder converts a clip
# into a complete file, and the launcher on PATH starts the window, which finds its Tools beside it,
# in the folder it is started from, with the files it was given named by absolute paths.
# Arguments: cpack, the build folder, the version, the package's install prefix, and the programs'
# folder under it.
set -eu
cpack=$1
build=$2
version=$3
prefix=$4
programs_dir=$5

work=$(mktemp -d)
dialog=
trap '[ -z "$dialog" ] || kill "$dialog" 2>/dev/null; rm -rf "$work"' EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}

# The package is made of the build as it is. Before installing, cpack builds the target preinstall
# of the generator it is told the build uses, which for make's is every target out of date, the
# tests and benchmarks among them, one at a time and under the feet of the tests that run meanwhile.
# Told Ninja, whose build files have no such target, it installs the build straight away.
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -D CPACK_CMAKE_GENERATOR=Ninja -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$work/out/frameloom_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb among: $(ls "$work/out")"

# Each entry as "mode path" or "mode path -> link target".
dpkg-deb -c "$deb" | awk '{ $2 = $3 = $4 = $5 = ""; print }' | tr -s ' ' >"$work/contents"
while read -r mode path; do
  grep -qxF -e "$mode $path" "$work/contents" || fail "the package lacks $mode $path; it holds:
$(cat "$work/contents")"
done <<ENTRIES
-rwxr-xr-x .$prefix/$programs_dir/frameloom
-rwxr-xr-x .$prefix/$programs_dir/frameloom-cli
-rwxr-xr-x .$prefix/$programs_dir/Tools/mencoder.exe
-rwxr-xr-x .$prefix/$programs_dir/Tools/mplayer.exe
-rwxr-xr-x .$prefix/$programs_dir/Tools/djpeg.exe
-rwxr-xr-x .$prefix/bin/frameloom
lrwxrwxrwx .$prefix/bin/frameloom-cli -> ../$programs_dir/frameloom-cli
-rw-r--r-- .$prefix/share/applications/frameloom.desktop
-rw-r--r-- .$prefix/share/metainfo/org.frameloom.frameloom.metainfo.xml
-rw-r--r-- .$prefix/share/icons/hicolor/16x16/apps/frameloom.png
-rw-r--r-- .$prefix/share/icons/hicolor/32x32/apps/frameloom.png
-rw-r--r-- .$prefix/share/icons/hicolor/48x48/apps/frameloom.png
-rw-r--r-- .$prefix/share/icons/hicolor/64x64/apps/frameloom.png
-rw-r--r-- .$prefix/share/icons/hicolor/128x128/apps/frameloom.png
-rw-r--r-- .$prefix/share/icons/hicolor/256x256/apps/frameloom.png
-rw-r--r-- .$prefix/share/icons/hicolor/scalable/apps/frameloom.svg
-rw-r--r-- .$prefix/share/man/man1/frameloom.1.gz
-rw-r--r-- .$prefix/share/man/man1/frameloom-cli.1.gz
-rw-r--r-- .$prefix/share/locale/zh_CN/LC_MESSAGES/frameloom.mo
-rw-r--r-- .$prefix/share/bash-completion/completions/frameloom-cli
-rw-r--r-- .$prefix/share/doc/frameloom/copyright
-rw-r--r-- .$prefix/share/doc/frameloom/changelog.gz
-rw-r--r-- .$prefix/share/lintian/overrides/frameloom
ENTRIES

depends=$(dpkg-deb -f "$deb" Depends)
# djpeg.exe carries libjpeg-turbo inside (it is linked statically, to start faster); libjpeg62-turbo
# is mplayer.exe's.
for package in ffmpeg fonts-arphic-uming qt6-translations-l10n libqt6widgets6 libpng16-16 libjpeg62-turbo; do
  echo "$depends" | tr ',' '\n' | grep -q "^ *$package\( \|$\)" || fail "Depends lacks $package: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = bash-completion ] || fail "Recommends is not bash-completion: $(dpkg-deb -f "$deb" Recommends)"

# Errors and warnings fail; what the package must keep is overridden, with the reason, in the package.
lintian --allow-root --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian does not pass the package"; }

dpkg-deb -x "$deb" "$work/root"
share=$work/root$prefix/share
zcat "$share/doc/frameloom/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
  fail "the changelog's newest entry is not $version: $(head -1 "$work/changelog")"

desktop-file-validate "$share/applications/frameloom.desktop" || fail "the menu entry is not valid"
# A file manager offers Frameloom for a video of each source type under the type shared-mime-info
# gives it.
mime_types=$(sed -n 's/^MimeType=//p' "$share/applications/frameloom.desktop" | tr ';' '\n')
for type in avi mov mp4 asf wmv 3gp; do
  mime_type=$(awk -F: -v glob="*.$type" '$3 == glob { print $2; exit }' /usr/share/mime/globs2)
  echo "$mime_types" | grep -qxF -e "$mime_type" || fail "the menu entry lacks .$type's type '$mime_type': $mime_types"
done
# The metainfo, and the menu entry and icons it refers to; even a pedantic remark fails.
appstreamcli validate-tree --pedantic --no-net "$work/root" >"$work/appstream.log" 2>&1 &&
  ! grep -q '^ *[EWIP]: ' "$work/appstream.log" || { cat "$work/appstream.log"; fail "the AppStream metadata is not valid"; }
license=$(sed -n 's|.*<project_license>\(.*\)</project_license>.*|\1|p' "$share/metainfo/org.frameloom.frameloom.metainfo.xml")
[ -n "$license" ] && sed -n '/^Files: \*$/,/^$/p' "$share/doc/frameloom/copyright" | grep -qxF "License: $license" ||
  fail "the metainfo's licence '$license' is not the one the copyright gives Frameloom's files"

gzip -t "$share/man/man1/frameloom-cli.1.gz" || fail "the man page is no gzip file"
zcat "$share/man/man1/frameloom-cli.1.gz" | grep -q "^\.SH EXIT STATUS" || fail "the man page tells no exit status"
# bash-completion finds the completion where the package puts it, the first time frameloom-cli is
# completed.
completed=$(XDG_DATA_DIRS=$share bash -c '. /usr/share/bash-completion/bash_completion
  _completion_loader frameloom-cli
  COMP_WORDS=(frameloom-cli con); COMP_CWORD=1; _frameloom_cli; echo "${COMPREPLY[*]}"')
[ "$completed" = convert ] || fail "completing 'con' gave '$completed'"

mkdir "$work/elsewhere"
cd "$work/elsewhere"
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=duration=2:size=320x240:rate=25 -f lavfi -i sine=duration=2 \
  -shortest clip.mp4 || fail "ffmpeg made no clip"
PATH=$work/root$prefix/bin:$PATH
frameloom-cli convert clip.mp4 clip.mox >"$work/convert.log" 2>&1 || { cat "$work/convert.log"; fail "convert failed"; }
frameloom-cli inspect clip.mox >"$work/inspect.log" || { cat "$work/inspect.log"; fail "the file is not complete"; }
# The installed catalogue speaks the user's language.
told=$(LANG=zh_CN.UTF-8 LANGUAGE= frameloom-cli convert none.mp4 none.mox 2>&1) && fail "a missing source converted"
[ "$told" = "输入文件不存在, 请输入想要编辑的文件名如:XXX.avi" ] || fail "under zh_CN the command line told: $told"

# The window is given files as a user or a file manager gives them: relative to this folder (one
# named like an option, one in a folder with a space), and absolute.
mkdir "a folder"
cp -- clip.mp4 "-odd name.mp4"
cp clip.mp4 "a folder/clip.mov"
cp clip.mp4 "$work/clip.avi"
programs=$(cd "$work/root$prefix/$programs_dir" && pwd -P)
frameloom clip.mp4 "-odd name.mp4" "a folder/clip.mov" "$work/clip.avi" &
dialog=$!
for _ in $(seq 100); do
  [ "$(readlink "/proc/$dialog/exe")" = "$programs/frameloom" ] && break
  sleep 0.1
done
[ "$(readlink "/proc/$dialog/exe")" = "$programs/frameloom" ] ||
  fail "the launcher did not become $programs/frameloom but $(readlink "/proc/$dialog/exe")"
[ "$(readlink "/proc/$dialog/cwd")" = "$PWD" ] || fail "the window started in $(readlink "/proc/$dialog/cwd")"
tr '\0' '\n' <"/proc/$dialog/cmdline" >"$work/arguments"
cat >"$work/expected" <<ARGUMENTS
$(dirname "$(readlink -f "$work/root$prefix/bin/frameloom")")/../$programs_dir/frameloom
$PWD/clip.mp4
$PWD/-odd name.mp4
$PWD/a folder/clip.mov
$work/clip.avi
ARGUMENTS
diff "$work/expected" "$work/arguments" >&2 || fail "the window was given other arguments than the files"
sleep 1
[ "$(readlink "/proc/$dialog/exe")" = "$programs/frameloom" ] || fail "the window did not stay open"
echo "package test: $deb holds what it should, lintian passes it, and its programs run from elsewhere"
