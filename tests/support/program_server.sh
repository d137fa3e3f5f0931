#!/usr/bin/env bash
# The PostgreSQL server of one back-office test program: a cluster of its own
# beside the one scripts/test started (TAVMO_PG_HOST), at TAVMO_PG_HOST-NAME.
# Each program's cases recreate their server's one msdb, so they take turns;
# with a server each, the programs run side by side.
#   program_server.sh start|stop NAME
set -euo pipefail
cmd=${1:?start|stop}
name=${2:?test program}
[ -n "${TAVMO_PG_HOST:-}" ] || exit 0 # no server at all: the cases skip
dir="$TAVMO_PG_HOST-$name"
pgcluster=${TAVMO_PGCLUSTER:-$(cd "$(dirname "$0")/../.." && pwd)/scripts/pgcluster}
# What a run stopped half-way left behind goes first.
bash "$pgcluster" stop "$dir"
rm -rf "$dir"
if [ "$cmd" = start ]; then
  bash "$pgcluster" start "$dir" >/dev/null
fi
