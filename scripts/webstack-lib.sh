# Sourced by scripts/stage-webstack.sh and bench/run-load.sh: starts nginx and
# php-fpm on 127.0.0.1 from the repository's deploy/ files, with every piece of
# their state (pid files, logs, sockets, buffers) in the folder $webstack_dir.
#
#   webstack_start DIR ROOT   serve the update folder ROOT; sets webstack_url,
#                             webstack_static_url (the same folder without PHP)
#   webstack_stop             ends both and waits for them
# nginx's access log ($DIR/nginx/access.log) has one line per request:
# "METHOD URI STATUS REQUEST_LENGTH BYTES_SENT".

webstack_python=/usr/bin/python3

webstack_fail() { echo "webstack: $*" >&2; exit 1; }

webstack_free_port() {
    "$webstack_python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Replaces `from` by `to` in `file`, failing when the file no longer holds `from`.
webstack_substitute() { # file from to
    grep -qF -- "$2" "$1" || webstack_fail "$1 no longer holds \"$2\""
    FROM=$2 TO=$3 "$webstack_python" -c 'import os, sys
p = sys.argv[1]; s = open(p).read()
open(p, "w").write(s.replace(os.environ["FROM"], os.environ["TO"]))' "$1"
}

webstack_start() { # dir root
    webstack_dir=$1
    local root=$2 repo port static_port fpm user_line
    repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    fpm=$(ls /usr/sbin/php-fpm* | head -n 1)
    port=$(webstack_free_port)
    static_port=$(webstack_free_port)
    mkdir -p "$webstack_dir/nginx"
    # Root runs the workers as www-data, as a Debian host does: they must reach
    # this folder and ROOT (callers make the folders above them readable).
    chmod 755 "$webstack_dir"

    cp "$repo/deploy/php-fpm/game-update.conf" "$webstack_dir/pool.conf"
    webstack_substitute "$webstack_dir/pool.conf" "listen = /run/php/game-update.sock" \
        "listen = $webstack_dir/php-fpm.sock"
    if [ "$(id -u)" != 0 ]; then
        # Only root can hand the workers and the socket to www-data.
        sed -i '/^user = \|^group = \|^listen.owner = \|^listen.group = /d' "$webstack_dir/pool.conf"
    fi
    cat > "$webstack_dir/php-fpm.conf" <<CONF
[global]
pid = $webstack_dir/php-fpm.pid
error_log = $webstack_dir/php-fpm.log
include = $webstack_dir/pool.conf
CONF
    "$fpm" --fpm-config "$webstack_dir/php-fpm.conf" --prefix "$webstack_dir" || webstack_fail "php-fpm did not start"

    local site=$webstack_dir/nginx/site.conf
    cp "$repo/deploy/nginx/game-update.conf" "$site"
    webstack_substitute "$site" "listen 80;" "listen 127.0.0.1:$port;"
    webstack_substitute "$site" "root /srv/game-update;" "root $root;"
    webstack_substitute "$site" "unix:/run/php/game-update.sock" "unix:$webstack_dir/php-fpm.sock"
    cp /etc/nginx/fastcgi_params /etc/nginx/mime.types "$webstack_dir/nginx/"
    user_line=
    [ "$(id -u)" != 0 ] || user_line="user www-data;"
    cat > "$webstack_dir/nginx/nginx.conf" <<CONF
$user_line
worker_processes 2;
pid $webstack_dir/nginx/nginx.pid;
error_log $webstack_dir/nginx/error.log;
events { worker_connections 1024; }
http {
    include mime.types;
    default_type application/octet-stream;
    log_format stage '\$request_method \$uri \$status \$request_length \$bytes_sent';
    access_log $webstack_dir/nginx/access.log stage;
    client_body_temp_path $webstack_dir/nginx/body;
    fastcgi_temp_path $webstack_dir/nginx/fastcgi;
    proxy_temp_path $webstack_dir/nginx/proxy;
    uwsgi_temp_path $webstack_dir/nginx/uwsgi;
    scgi_temp_path $webstack_dir/nginx/scgi;
    include site.conf;
    # A host that serves files only: download.php is a plain file there.
    server {
        listen 127.0.0.1:$static_port;
        root $root;
    }
}
CONF
    nginx -p "$webstack_dir/nginx" -c "$webstack_dir/nginx/nginx.conf" -e "$webstack_dir/nginx/error.log" \
        || webstack_fail "nginx did not start"
    webstack_url=http://127.0.0.1:$port/
    webstack_static_url=http://127.0.0.1:$static_port/
    for _ in $(seq 50); do curl -s -o /dev/null "$webstack_url" && break; sleep 0.1; done
}

# The processes of the stack: the two masters and their workers.
webstack_pids() {
    local pidfile master
    for pidfile in "$webstack_dir/nginx/nginx.pid" "$webstack_dir/php-fpm.pid"; do
        [ -f "$pidfile" ] || continue
        master=$(cat "$pidfile")
        echo "$master"
        pgrep -P "$master" || true
    done
}

webstack_stop() {
    local pidfile pid
    [ -n "${webstack_dir:-}" ] || return 0
    for pidfile in "$webstack_dir/nginx/nginx.pid" "$webstack_dir/php-fpm.pid"; do
        if [ -f "$pidfile" ]; then
            pid=$(cat "$pidfile")
            kill "$pid" 2>/dev/null || true
            for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        fi
    done
}
