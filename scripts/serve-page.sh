#!/usr/bin/env bash
# Serves Tesk's page (page/) on loopback and prints the line that points Tesk at it,
# and one naming the server's process id:
#     export TESK_UI_URL=http://127.0.0.1:<port>/index.html
#     tesk_page_server=<pid>
# The maker's own page is on its web server; this page is the one to use where that cannot be
# reached. The server stops once the process given as the first argument (default: the caller)
# has ended. Port: TESK_PAGE_PORT, else the first free one from 8765 on.
set -euo pipefail
cd "$(dirname "$0")/.."

owner=${1:-$PPID}
port=${TESK_PAGE_PORT:-8765}
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done

python3 -m http.server "$port" --bind 127.0.0.1 --directory page >/dev/null 2>&1 &
server=$!

for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
(exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "the page server did not start" >&2; exit 1; }

( while kill -0 "$owner" 2>/dev/null; do sleep 1; done; kill "$server" 2>/dev/null ) >/dev/null 2>&1 &

echo "export TESK_UI_URL=http://127.0.0.1:$port/index.html"
echo "tesk_page_server=$server"
