#!/usr/bin/env bash
# The main window on the service's pages: the page script, the navigation
# hook on links and redirects, notifications without a prompt, a sign-in
# cookie that survives a restart, and downloads.
#   service.sh <client>
source "$(dirname "$0")/desktop.sh"
CLIENT=$1
e2e_desktop
e2e_standin
e2e_url_recorder
folder="$XDG_CONFIG_HOME/br.com.orvalis.desktop"
mkdir -p "$folder"
host=$ORVALIS_SERVICE_HOST
start_page() { printf '{"config": {"pagina_inicial": "%s"}}' "$1" >"$folder/settings.json"; }

# --- the page script and the navigation hook -------------------------------
start_page /teste/roteiro
start_client
wait_request /teste/roteiro 30 || fail "the loader did not reach the test page"
wait_reported redirecionamentos 60 || fail "the test page did not finish: $(request_paths | tr '\n' ' ')"
for ((i = 0; i < 40; i++)); do request_paths | grep -q "^/alarmes?maiusculo=1" && break; sleep 0.25; done

[[ $(reported marcador) == '{"platform":"windows","version":"0.1.0"}' ]] ||
  fail "marker: $(reported marcador)"
[[ $(reported open-fora) == "true,/teste/roteiro" ]] || fail "window.open outside: $(reported open-fora)"
[[ $(reported open-dentro) == "/teste/roteiro" ]] || fail "window.open inside: $(reported open-dentro)"
[[ $(reported link-fora) == "/teste/roteiro" ]] || fail "blank link outside: $(reported link-fora)"
[[ $(reported links-recusados) == "/teste/roteiro,/teste/roteiro — Serviço de teste" ]] ||
  fail "refused links: $(reported links-recusados)"
[[ $(reported redirecionamentos) == "/teste/roteiro" ]] || fail "redirects: $(reported redirecionamentos)"
request_paths | grep -q "^/alarmes?maiusculo=1" || fail "the capital-letter link went elsewhere"
handled=$(sort "$HANDLED" | tr '\n' ' ')
[[ $handled == "https://outro.example/doc https://outro.example/popup https://outro.example/redir " ]] ||
  fail "the default handler got: $handled"
stop_client
echo "ok: marker, window.open, blank-target links, refused links and redirects, capital host"

# A redirect from the service to a local file never shows that file (a red
# page). WebKit leaves the view blank when it refuses a redirect of a
# navigation that was moving to another site's process.
start_page /teste/para-arquivo
mark=$(request_count)
start_client
wait_request /teste/para-arquivo 30 "$mark" || fail "the loader did not follow the start page"
id=$(wait_window Orvalis 10) || fail "no window"
sleep 2
read -r x y w h < <(window_geometry "$id")
for ((i = 0; i < 8; i++)); do
  [[ $(pixel $((x + w / 2)) $((y + h / 2))) == "#ff0000" ]] && fail "the window shows the local file"
  sleep 0.5
done
[[ -z $(cat "$HANDLED" | grep -v outro.example) ]] || fail "something local reached the handler"
stop_client
echo "ok: a redirect to file: is refused"

# --- notifications ------------------------------------------------------------
e2e_notifications
e2e_standin_port 8443
rm -rf "$XDG_DATA_HOME/br.com.orvalis.desktop" "$XDG_CACHE_HOME/br.com.orvalis.desktop"
start_page /teste/notificacao
start_client
wait_reported permissao 30 || fail "no permission report"
[[ $(reported permissao) == granted ]] || fail "Notification.permission is $(reported permissao) on a fresh profile"
for ((i = 0; i < 40; i++)); do [[ -s $NOTIFIED ]] && break; sleep 0.25; done
grep -q '"summary": "Alarme crítico"' "$NOTIFIED" || fail "the notification did not reach the desktop: $(cat "$NOTIFIED")"
stop_client
echo "ok: notifications granted on a fresh profile and shown on the desktop"

# The same page on another port is another origin: no grant, and the engine
# decides as by default (no prompt here, so no permission).
start_page "/teste/outra-origem"
start_client
for ((i = 0; i < 120; i++)); do
  request_paths | grep -q "passo=permissao&porta=8443" && break
  sleep 0.25
done
request_paths | grep -q "passo=permissao&porta=8443&valor=granted" &&
  fail "a page of another origin was granted notifications"
request_paths | grep -q "passo=permissao&porta=8443&valor=" || fail "no report from the other origin"
stop_client
echo "ok: a page of another origin is not granted notifications"

# --- a sign-in cookie survives a restart ------------------------------------
start_page /teste/entrar
start_client
wait_request /teste/entrar 30 || fail "no sign-in page"
sleep 1
stop_client
mark=$(request_count)
start_client
wait_request /teste/entrar 30 "$mark" || fail "no sign-in page after the restart"
sed -n "${REQUEST_LINE}p" "$STANDIN_LOG" | grep -q 'sessao=operador-7' ||
  fail "the cookie was not sent after a restart: $(sed -n "${REQUEST_LINE}p" "$STANDIN_LOG")"
tail -n +"$((mark + 1))" "$STANDIN_LOG" | grep '"path": "/login"' | grep -q -i cookie &&
  fail "the connection check sent a cookie"
stop_client
echo "ok: the sign-in cookie survives a restart (and the check sends none)"

# --- downloads ----------------------------------------------------------------
start_page /teste/download
echo "antigo" >"$HOME/Downloads/relatorio.txt" 2>/dev/null || { mkdir -p "$HOME/Downloads"; echo "antigo" >"$HOME/Downloads/relatorio.txt"; }
start_client
wait_request /teste/anexo 30 || fail "the attachment was not requested"
for ((i = 0; i < 40; i++)); do
  [[ -f $HOME/Downloads/clipe.txt && -f "$HOME/Downloads/relatorio (1).txt" ]] && break
  sleep 0.25
done
ls -la "$HOME/Downloads" >&2
[[ $(cat "$HOME/Downloads/clipe.txt" 2>/dev/null) == "clipe de teste" ]] || fail "the blob download did not land"
[[ $(cat "$HOME/Downloads/relatorio (1).txt" 2>/dev/null) == "relatório de teste" ]] ||
  fail "the attachment did not land under a free name"
[[ $(cat "$HOME/Downloads/relatorio.txt") == antigo ]] || fail "a download overwrote a file"
stop_client
echo "ok: downloads land in Downloads under a free name"
