#!/usr/bin/env bash
# Installs what building and testing needs on a Debian machine; does nothing when all is there.
set -euo pipefail

packages=(
  cmake ninja-build g++ googletest
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  wine wine64 xvfb xauth x11-utils imagemagick
  locales fonts-wqy-microhei fonts-wine fonts-liberation python3 nlohmann-json3-dev hashdeep
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# The release build is 32-bit: wine32 runs it beside wine64 in the same prefix.
# Wine's TLS (Schannel, for SorvalenScan --send) is GnuTLS of the same word size.
i386_packages=(
  wine32:i386 libxrender1:i386 libxrandr2:i386 libxi6:i386 libxcursor1:i386
  libxcomposite1:i386 libxfixes3:i386 libxinerama1:i386 libxxf86vm1:i386 libgnutls30:i386
)
for p in "${i386_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# The fleet collector: PostgreSQL and rsyslog with its PostgreSQL output and TLS driver.
# Each runs as an instance of our own; the system's services are never used.
fleet_packages=(postgresql rsyslog rsyslog-pgsql rsyslog-gnutls openssl)
for p in "${fleet_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -qq
  # rsyslog-pgsql would make a database of the system's PostgreSQL through debconf
  # questions; there is none to ask on a fresh machine without a terminal.
  echo "rsyslog-pgsql rsyslog-pgsql/dbconfig-install boolean false" | $SUDO debconf-set-selections
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Wine takes its ANSI code page from the locale: zh_CN.UTF-8 gives 936.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
