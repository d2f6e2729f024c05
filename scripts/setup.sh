#!/usr/bin/env bash
# Installs every Debian package the build and the tests need.
# Idempotent and non-interactive; the package lists are refreshed only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libssl-dev libsnappy-dev libglib2.0-dev libkrb5-dev libicu-dev libexpat1-dev
  unixodbc unixodbc-dev odbcinst
  default-jre-headless libderby-java libderbyclient-java derby-tools
  python3 python3-pyodbc
  googletest libgtest-dev libgmock-dev
  krb5-kdc krb5-admin-server krb5-user
  openssl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
