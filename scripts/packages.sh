# Installs the Debian packages that are missing: `ensure_packages cmake ninja-build ...`.
ensure_packages() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return
  echo "Installing ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# What building and testing the library needs.
BUILD_PACKAGES=(cmake ninja-build g++ libgtest-dev googletest)

# At most this many compiler jobs; a dedicated machine may set ZORIK_JOBS to its core count.
JOBS=${ZORIK_JOBS:-4}
