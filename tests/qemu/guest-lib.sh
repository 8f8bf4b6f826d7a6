# Sourced by the guest's bash (see init), in the chroot of the host's files.
# The host's test sends one command line a case; what the case prints comes
# back between markers:
#   @begin ID
#   ...the case's standard output and error...
#   @end ID EXIT-CODE
# Standard input of the case is /dev/null (the hosted programs take an
# interactive standard input for the keyboard): the channel from the host
# stays on descriptor 3, where host_says reads the host's next line. (The
# host makes that copy before it sources this file: bash 5.2 reading
# commands from a pipe crashes on an exec of its input in a sourced file.)

vrl_case() {
  local id=$1 dir
  dir=$(mktemp -d /tmp/case.XXXXXX)
  printf '@begin %s\n' "$id"
  (cd "$dir" && eval "$2") </dev/null 2>&1
  printf '@end %s %d\n' "$id" "$?"
}

# Waits for the host's next line: the host has done what the case waits for.
host_says() { read -r -u 3 _; }

# Each line read prefixed with the microseconds since the epoch, as it comes.
stamp() {
  local line
  while IFS= read -r line; do printf '%s %s\n' "${EPOCHREALTIME/./}" "$line"; done
}

# The serio port whose description is $1 ("i8042 KBD port").
serio_port() {
  local d
  for d in /sys/bus/serio/devices/*; do
    [ "$(cat "$d/description")" = "$1" ] && echo "$d" && return 0
  done
  return 1
}

# The keyboard port's serio_raw device, /dev/serio_rawN (the kernel numbers
# it anew at each bind).
kbd_line() {
  local port
  port=$(serio_port 'i8042 KBD port') || return 1
  echo "/dev/$(ls "$port/misc" 2>/dev/null)"
}

# A process's user and system time so far, in clock ticks.
cpu_ticks() {
  local fields
  read -r -a fields <"/proc/$1/stat"
  echo $((fields[13] + fields[14]))
}
