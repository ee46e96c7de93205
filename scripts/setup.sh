#!/usr/bin/env bash
# Installs every Debian and npm package the build, the tests and the demo need.
# Idempotent: when everything is present it prints nothing and changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  # toolchain
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format pkg-config git
  # back-end libraries
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libre2-dev libutf8proc-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev libsecret-1-dev
  libboost-system-dev
  # native shell
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev libqt6webenginecore6-bin
  libgl-dev libxkbcommon-dev
  # front end, stand-in services and browser tests
  nodejs npm chromium
  # the stand-in's country, region and language lists
  iso-codes
  # real window tests
  xvfb openbox dbus dbus-x11 xdotool wmctrl x11-utils imagemagick
  # colour emoji and flags in the chat (Chromium draws them from this font on Linux)
  fonts-noto-color-emoji
  # the user manual: Markdown to HTML to PDF, and its fonts
  weasyprint python3-markdown fonts-inter fonts-crosextra-caladea fonts-dejavu-core
  # the manual test reads the saved PDF's page count and outline
  poppler-utils
  # packaging: dpkg-shlibdeps declares the .deb's library dependencies
  dpkg-dev
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# node and npm may come from outside Debian on some machines: only ask apt when absent.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

npm_install() {
  local dir=$1
  [[ -f $dir/package.json ]] || return 0
  # Reinstall only when the lock file changed since the last install.
  local stamp=$dir/node_modules/.setup-stamp
  if [[ ! -f $stamp || $dir/package-lock.json -nt $stamp || $dir/package.json -nt $stamp ]]; then
    echo "setup: npm install in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    touch "$stamp"
  fi
}
npm_install frontend
npm_install e2e
npm_install devstack
