#!/usr/bin/env bash
# Installs the Debian packages the project needs.
#   scripts/setup.sh        everything the build and the tests need (the test command)
#   scripts/setup.sh run    only what building the driver and running it against the local servers needs
#                           (the main job): no googletest, Kerberos KDC, pyodbc or iODBC
# Idempotent and non-interactive; the package lists are refreshed only when something is missing.
set -euo pipefail

mode=${1:-all}
packages=(
  build-essential cmake pkg-config
  libssl-dev libsnappy-dev libglib2.0-dev libkrb5-dev libicu-dev libexpat1-dev
  unixodbc unixodbc-dev odbcinst
  default-jre-headless libderby-java libderbyclient-java derby-tools
  python3
  openssl
  clang libclang-rt-14-dev
)
if [ "$mode" != run ]; then
  packages+=(
    iodbc libiodbc2
    python3-pyodbc
    googletest libgtest-dev libgmock-dev
    krb5-kdc krb5-admin-server krb5-user
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages present"
else
  echo "setup: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi

[ "$mode" = run ] && exit 0

# iODBC's headers for the iODBC test program: libiodbc2-dev conflicts with unixodbc-dev, so the package is
# only unpacked into the build tree, never installed.
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sdk=$src/build/iodbc-sdk
if [ ! -f "$sdk/usr/include/iodbc/sql.h" ]; then
  tmp=$(mktemp -d)
  chmod 755 "$tmp"
  if (cd "$tmp" && apt-get download -q libiodbc2-dev >/dev/null 2>&1 ||
      { "${sudo[@]}" apt-get update -q >/dev/null && apt-get download -q libiodbc2-dev >/dev/null; }); then
    mkdir -p "$sdk"
    dpkg-deb -x "$tmp"/libiodbc2-dev_*.deb "$sdk"
    echo "setup: iODBC headers unpacked into $sdk"
  else
    echo "setup: could not download libiodbc2-dev; the iODBC suite will not be built" >&2
  fi
  rm -rf "$tmp"
fi
