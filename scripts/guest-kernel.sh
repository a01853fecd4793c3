# shellcheck shell=bash
# The QEMU guests' kernel, sourced by the guest test scripts: Debian's stock
# kernel, the package linux-image-amd64 points to, unpacked (never installed)
# into <dir>, and its modules in load order.
#   guest_kernel DIR          sets vmlinuz, modules and kernel_package
#   guest_module_order NAME…  sets module_order: each module after what it needs

guest_kernel() {  # dir
  local dir=$1
  apt-cache show linux-image-amd64 >/dev/null 2>&1 || apt-get update
  kernel_package=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n1)
  [ -n "$kernel_package" ] || { echo "guest: cannot tell which kernel linux-image-amd64 names" >&2; return 1; }
  local kernel_root=$dir/$kernel_package
  if [ ! -d "$kernel_root/lib/modules" ]; then
    rm -rf "$dir/debs" "$kernel_root"
    mkdir -p "$dir/debs"
    (cd "$dir/debs" && apt-get download "$kernel_package")
    dpkg -x "$dir"/debs/"$kernel_package"_*.deb "$kernel_root"
    # The package leaves the module index to its install script.
    depmod -b "$kernel_root" "$(ls "$kernel_root/lib/modules")"
  fi
  local version
  version=$(ls "$kernel_root/lib/modules")
  vmlinuz=$kernel_root/boot/vmlinuz-$version
  modules=$kernel_root/lib/modules/$version
}

guest_module_order() {  # name...
  declare -gA listed=()
  module_order=()
  local name path
  for name in "$@"; do
    path=$(awk -F: -v n="$name" '{ f = $1; sub(/.*\//, "", f); sub(/\.ko(\.[a-z]+)?$/, "", f) } f == n { print $1 }' \
      "$modules/modules.dep")
    [ -n "$path" ] || { echo "guest: module $name is not in $kernel_package" >&2; return 1; }
    add_guest_module "$path"
  done
}

add_guest_module() {
  local path=$1 dep
  [ -n "${listed[$path]:-}" ] && return
  listed[$path]=1
  for dep in $(awk -F': *' -v p="$path" '$1 == p { print $2 }' "$modules/modules.dep"); do add_guest_module "$dep"; done
  module_order+=("$path")
}

# Unpacks the modules of module_order into <tree>/lib/modules and lists them
# in <tree>/etc/modules.order, as the guests' init loads them.
guest_install_modules() {  # tree
  local tree=$1 path name
  mkdir -p "$tree/lib/modules" "$tree/etc"
  : > "$tree/etc/modules.order"
  for path in "${module_order[@]}"; do
    name=$(basename "$path"); name=${name%%.ko*}
    case $path in *.ko) cp "$modules/$path" "$tree/lib/modules/$name.ko" ;;
      *.xz) xz -dc "$modules/$path" > "$tree/lib/modules/$name.ko" ;;
      *) echo "guest: cannot unpack $path" >&2; return 1 ;;
    esac
    # usb-storage waits a second before the first command by default.
    if [ "$name" = usb-storage ]; then echo "$name delay_use=0"; else echo "$name"; fi >> "$tree/etc/modules.order"
  done
}
