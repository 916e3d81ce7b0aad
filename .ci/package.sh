#!/usr/bin/env bash
# The Debian package: build it from a Release build, check it with lintian,
# unpack it into a scratch root and run what it installed: the program on
# the bundled samples, and the manual page. Also checks "cmake --install"
# and how to undo it.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "package: $*"; }
fail() { echo "package: FAILED: $*" >&2; exit 1; }

# Tools, installed quietly when missing (one apt-get update at most).
need=()
command -v lintian >/dev/null || need+=(lintian)
command -v groff >/dev/null || need+=(groff-base)
command -v man >/dev/null || need+=(man-db)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v gzip >/dev/null || need+=(gzip)
if [ "${#need[@]}" -gt 0 ]; then
  say "installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
log=$scratch/build.log

# A Release build with Debian's hardening flags, as a Debian package is
# built; no tests, benchmarks or fuzzers, to keep it fast.
build=build-package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DTOVRIK_BENCH=OFF >"$log" 2>&1 || { cat "$log"; fail "configure"; }
cmake --build "$build" -j"$(nproc)" --target package >>"$log" 2>&1 ||
  { cat "$log"; fail "build"; }
version=$(sed -n 's/^project(tovrik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"
debs=("$build"/tovrik_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single package in $build"
deb=${debs[0]}
say "built $(basename "$deb")"

# Its fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tovrik ] || fail "package name $(field Package)"
case "$(field Version)" in
  "$version" | "$version"-*) ;;
  *) fail "package version $(field Version), project version $version" ;;
esac
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
for f in Maintainer Section Description Depends; do
  [ -n "$(field "$f")" ] || fail "no $f field"
done
field Depends | grep -q libc6 || fail "dependencies not computed: $(field Depends)"

# lintian: no error and no warning; the overrides we ship say why.
status=0
lintian --fail-on error,warning "$deb" >"$scratch/lintian" 2>&1 || status=$?
grep -v 'running with root' "$scratch/lintian" || true
[ "$status" -eq 0 ] || fail "lintian"
say "lintian clean"

root=$scratch/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin/tovrik
doc=$root/usr/share/doc/tovrik
man=$root/usr/share/man/man1/tovrik.1.gz
for f in "$bin" "$man" "$doc/README.md" "$doc/copyright" \
  "$doc/changelog.Debian.gz"; do
  [ -f "$f" ] || fail "not in the package: ${f#"$root"}"
done
[ -x "$bin" ] || fail "usr/bin/tovrik is not executable"

# The usage message shows the package's version.
status=0
"$bin" >/dev/null 2>"$scratch/usage" || status=$?
[ "$status" -eq 0 ] || fail "usage: exit status $status"
grep -qx "tovrik $version" "$scratch/usage" || fail "usage does not show $version"

# The installed program on the installed samples: the same output, messages
# and status as the freshly built program on the samples in the source tree,
# every sample shown under its heading, text in 7-bit ASCII lines.
samples=()
for f in examples/*; do
  case "$f" in *.md | *.txt | *.cpp | *.h | *.sh | */README* | */CMakeLists.txt) continue ;; esac
  [ -f "$f" ] && samples+=("$(basename "$f")")
done
[ "${#samples[@]}" -gt 0 ] || fail "no bundled samples in examples/"
for s in "${samples[@]}"; do
  cmp -s "examples/$s" "$doc/examples/$s" || fail "sample $s not installed as it is"
done
status=0
(cd "$doc/examples" && "$bin" "${samples[@]}") >"$scratch/out" 2>"$scratch/err" </dev/null ||
  status=$?
[ "$status" -eq 0 ] || { cat "$scratch/err"; fail "samples: exit status $status"; }
[ ! -s "$scratch/err" ] || { cat "$scratch/err"; fail "samples: messages on standard error"; }
(cd examples && "../$build/tovrik" "${samples[@]}") >"$scratch/want" 2>/dev/null </dev/null || true
cmp -s "$scratch/out" "$scratch/want" || fail "installed program prints other text than the built one"
for s in "${samples[@]}"; do
  grep -qxF "file: $s" "$scratch/out" || fail "no heading for $s"
done
lines=$(wc -l <"$scratch/out")
[ "$lines" -gt $((3 * ${#samples[@]})) ] || fail "samples: only $lines lines"
if LC_ALL=C grep -q '[^ -~]' "$scratch/out" || [ "$(tail -c 1 "$scratch/out" | od -An -tx1 | tr -d ' ')" != 0a ]; then
  fail "samples: output is not 7-bit ASCII lines"
fi
grep -qxF '### picture omitted!' "$scratch/out" || fail "samples: no picture marker"
say "installed program on ${#samples[@]} samples: $lines lines, status 0"

# The installed manual page: there, and renders with no warning.
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
  man --warnings -E UTF-8 -l -Tutf8 -Z "$man" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "$warnings"; fail "manual page warnings"; }
text=$(gzip -dc "$man" | groff -man -Tascii -P-cbou 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" DIAGNOSTICS EXAMPLES CAVEATS; do
  grep -qx "$section" <<<"$text" || fail "manual page has no $section"
done
say "manual page renders"
# apropos finds it by the formats it reads, from its NAME line.
mkdir -p "$scratch/whatis/man1"
cp "$man" "$scratch/whatis/man1/"
mandb -q -c "$scratch/whatis" >/dev/null 2>&1 || fail "mandb on the manual page"
for word in macwrite binhex teachtext; do
  MANPATH=$scratch/whatis apropos "$word" 2>/dev/null | grep -q '^tovrik (1)' ||
    fail "apropos $word does not find tovrik"
done
say "apropos finds it for macwrite, binhex and teachtext"

# "cmake --install" from the same build puts the same files in place.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in bin/tovrik share/man/man1/tovrik.1.gz share/doc/tovrik/README.md; do
  [ -f "$scratch/prefix/$f" ] || fail "cmake --install: no $f"
done
for s in "${samples[@]}"; do
  [ -f "$scratch/prefix/share/doc/tovrik/examples/$s" ] || fail "cmake --install: no sample $s"
done
# The Debian changelog and the lintian overrides are the package's alone.
for f in share/lintian share/doc/tovrik/changelog.Debian.gz \
  share/doc/tovrik/changelog.Debian; do
  [ ! -e "$scratch/prefix/$f" ] || fail "cmake --install: $f is for the Debian package only"
done
say "cmake --install puts bin, man page and docs in place, and nothing of Debian's"

# The README's way to remove them again: the list of files it wrote.
manifest=$build/install_manifest.txt
[ -s "$manifest" ] || fail "cmake --install wrote no $manifest"
xargs rm <"$manifest"
left=$(find "$scratch/prefix" -type f)
[ -z "$left" ] || { echo "$left"; fail "files left behind after xargs rm < install_manifest.txt"; }
say "install_manifest.txt lists every file cmake --install wrote"
