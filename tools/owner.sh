# Owners of what tests leave behind (test LANs, folders in /tmp): a process known
# by its pid and its start time, so that a reused pid is not taken for its owner.
# Sourced by testlan and tmpgc.

# The start time of a process, in clock ticks since boot.
start_time() { # pid
  local stat rest fields
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  rest=${stat##*) }
  read -ra fields <<<"$rest"
  echo "${fields[19]}"
}

# Whether the process that started at that time still runs.
owner_running() { # pid start
  local now
  now=$(start_time "$1") || return 1
  [ "$now" = "$2" ]
}
