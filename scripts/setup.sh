#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: it only
# touches apt when something is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache clang lld libclang-rt-14-dev
  libdynarmic-dev libssl-dev openssl zlib1g-dev libgcc-12-dev
  libsdl2-dev libegl-dev libgles-dev libgl1-mesa-dri libegl-mesa0 libx11-dev
  libcurl4-openssl-dev ca-certificates
  libfreetype-dev libfontconfig-dev libstb-dev android-libetc1-dev
  fonts-dejavu-core fonts-dejavu-extra fonts-liberation fonts-symbola fonts-noto-cjk fonts-wqy-zenhei
  libcairo2-dev libpango1.0-dev libgtk-3-dev libxcomposite-dev
  libgtest-dev libbenchmark-dev libpng-dev libjpeg62-turbo-dev
  qemu-user xvfb xauth xdotool x11-apps zip unzip libarchive-tools xdg-utils python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:"
  echo "  apt-get update && apt-get install -y ${missing[*]}"
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
