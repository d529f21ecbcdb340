# Shared by the benchmarks: the Release build they run, the machine's load, the
# summary of repeated runs, and the box booted in a test LAN.
# Source it after setting top (the repository); it sets build (BENCH_BUILD, or
# build-bench/ in the repository: two benches may run side by side in two).

build=${BENCH_BUILD:-$top/build-bench}

# bench_build TARGET...: the Release build of the named targets.
bench_build() {
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" --target "$@" >/dev/null
}

# The machine's load average (1, 5, 15 minutes), for the report beside a figure.
load_average() { cut -d' ' -f1-3 /proc/loadavg; }

# min/median/max of the numbers given, with the precision of printf FORMAT.
min_med_max() { # FORMAT NUMBER...
  local fmt=$1
  shift
  printf '%s\n' "$@" | sort -g | awk -v f="$fmt" '{ v[NR] = $1 }
    END { printf f "/" f "/" f, v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[NR] }'
}

machine_line() {
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
}

# The pid of the process named COMM below PARENT (any depth), or nothing.
descendant_named() { # PARENT COMM
  local parent=$1 comm=$2 p stat
  for p in /proc/[0-9]*; do
    stat=$(cat "$p/stat" 2>/dev/null) || continue
    [[ $stat =~ ^([0-9]+)\ \((.*)\)\ .\ ([0-9]+) ]] || continue
    [ "${BASH_REMATCH[2]}" = "$comm" ] || continue
    local pid=${BASH_REMATCH[1]} up=${BASH_REMATCH[1]}
    while [ "$up" -gt 1 ]; do
      if [ "$up" = "$parent" ]; then echo "$pid"; return; fi
      up=$(awk '{ sub(/^.*\) /, ""); print $2 }' "/proc/$up/stat" 2>/dev/null) || break
    done
  done
}

# Resident memory of PID in KiB (VmRSS), or 0 once it is gone.
rss_kib() { local kib; kib=$(awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null); echo "${kib:-0}"; }
