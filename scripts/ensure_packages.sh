# Sourced by ./test and ./run: installs the Debian packages that are missing.
#
#   ensure_packages <caller> <package>...
#
# As root it installs them with apt-get; otherwise it names them and the command that
# installs them as root (or through sudo, where that is set up), and returns 1.
ensure_packages() {
  local caller=$1; shift
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -eq 0 ]]; then
    echo "$caller: installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "$caller: please install these Debian packages first: ${missing[*]}" >&2
    echo "$(printf '%*s' ${#caller} '')  as root: apt-get install ${missing[*]}" >&2
    echo "$(printf '%*s' ${#caller} '')  or, where sudo is set up: sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
}
