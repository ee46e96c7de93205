#!/usr/bin/env bash
# Builds the packages from the release build and checks them: the .deb holds the program, its
# menu entry, its icons and the package-managed marker, and declares dependencies; the per-user
# archive holds the same files and INSTALL.txt, but no marker.
set -euo pipefail
cd "$(dirname "$0")/.."

deb='' tgz=''
while read -r f; do
  case $f in
    *.deb) deb=$f ;;
    *.tar.gz) tgz=$f ;;
  esac
done < <(bash scripts/package.sh "${1:-build/release}")
[[ -n $deb && -n $tgz ]] || { echo "check-package: cpack did not make both packages" >&2; exit 1; }

failed=0
fail() { echo "check-package: $*" >&2; failed=1; }

icons=()
for size in 16 32 48 64 128 256; do icons+=("share/icons/hicolor/${size}x${size}/apps/quorvel-attorney.png"); done
common=(bin/quorvel-attorney share/applications/quorvel-attorney.desktop "${icons[@]}")
marker=share/quorvel-attorney/package-managed

# "-rwxr-xr-x root/root 123 2026-01-01 10:00 ./usr/bin/quorvel-attorney" -> "-rwxr-xr-x ./usr/bin/..."
deb_list=$(dpkg-deb -c "$deb" | awk '{print $1, $6}')
for f in "${common[@]}" "$marker"; do
  grep -q " \./usr/$f\$" <<<"$deb_list" || fail "$deb lacks /usr/$f"
done
grep -q '^-rwxr-xr-x \./usr/bin/quorvel-attorney$' <<<"$deb_list" || fail "/usr/bin/quorvel-attorney is not mode 0755 in $deb"
[[ $(dpkg-deb -f "$deb" Package) == quorvel-attorney ]] || fail "$deb is not named quorvel-attorney"
depends=$(dpkg-deb -f "$deb" Depends)
[[ -n $depends ]] || fail "$deb declares no dependencies"
[[ $depends == *libqt6webenginewidgets6* ]] || fail "$deb does not depend on Qt WebEngine: $depends"

top=$(basename "$tgz" .tar.gz)
tgz_list=$(tar -tzf "$tgz")
for f in "${common[@]}" INSTALL.txt; do
  grep -qx "$top/$f" <<<"$tgz_list" || fail "$tgz lacks $top/$f"
done
grep -q 'package-managed' <<<"$tgz_list" && fail "$tgz carries the package-managed marker"

((failed == 0)) || exit 1
echo "check-package: $deb ($(stat -c %s "$deb") bytes), $tgz ($(stat -c %s "$tgz") bytes)"
echo "check-package: Depends: $depends"
