#!/usr/bin/env bash
# Installs, with apt, only the Debian packages this project needs that are not yet on the machine.
# --bench adds the peer tools the benchmarks compare against.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-svg-dev qt6-image-formats-plugins libgl-dev qt6-translations-l10n
  qcoro-qt6-dev libplist-dev libssl-dev libheif-dev zlib1g-dev libfontconfig-dev
  fonts-noto-cjk fonts-material-design-icons-iconfont
  # fontTools' subsetter; the two small alternatives named before it keep apt from choosing scipy and the Python
  # development packages (about 200 MB) for its "A | B" dependencies.
  python3-munkres python3-unicodedata2 python3-fonttools
  xvfb xauth dbus dbus-x11
  clang-format-14
  trash-cli
  libglib2.0-bin
  desktop-file-utils
  libplist-utils
  sqlite3
  flatpak
)
if [ "${1:-}" = "--bench" ]; then
  PACKAGES+=(gdu ncdu lm-sensors curl bleachbit fontconfig jdupes rmlint fdupes openssl procps systemd
    findimagedupes mate-backgrounds plasma-workspace-wallpapers gnome-backgrounds jq fzf libvips-tools)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
