#!/usr/bin/python3
"""A stand-in of the monitoring service for the end-to-end tests and the demo.

HTTPS on one address with a test certificate. It serves a small operator
console: a sign-in form at "/login" (any operator and password open a session
cookie), the start pages under a common navigation bar, among them a mosaic of
16 live cameras ("/mosaico", each "/cameras/N.mjpg" an endless Motion JPEG
stream of 10 frames per second, with "/_quadros" counting the frames sent per
camera), an alarm list with desktop notifications, a tone
("/sons/alarme.wav") and the live picture of the latest alarm's camera, and recordings whose clips download
("/gravacoes/exportar?camera=N"). The camera frames are drawn once by
ImageMagick and kept in the temporary folder for later runs.

Each tile of the mosaic opens its camera's page ("/cameras/N"), which plays
the camera live in H.264 as the web players of monitoring services do: a
player script ("/js/ao-vivo.js") reads the stream's description
("/cameras/N/ao-vivo.json"), and feeds its initialisation segment and then
one fragmented MP4 media segment after another ("/cameras/N/segmento/K.m4s")
to a <video> through Media Source Extensions. The recordings of each camera
are MP4 files in H.264 and H.265 ("/gravacoes/camera-N-h264.mp4",
"/gravacoes/camera-N-h265.mp4") and a WebM file in VP9
("/gravacoes/camera-N-vp9.webm"). ffmpeg encodes them from the camera's
frames on first use, and they are kept in the temporary folder like the
frames.

It records every request (an id, the time, the path and the headers) as one
JSON line in the request log, and takes its behaviour from a control file that
the tests rewrite at any time:

    normal        answer every request
    silent        accept connections and never answer
    slow N        wait N seconds before answering
    status NNN    answer every request with that status
    fail N        answer the next N requests for /login with 503, then
                  go back to normal

A silent request that the client gives up on (it closes the connection) is
recorded in the abandoned log, one JSON line with the request's id each.

The test pages under /teste/ are the files of pages/teste/ beside this
script, inside pages/layout.html; they exercise the page script,
notifications, downloads, redirects, the page-command channel, a sign-in
cookie and the kinds of video ("/teste/video-KIND", see video.html).
"""
import argparse
import hashlib
import html
import http.server
import io
import itertools
import json
import math
import os
import re
import secrets
import select
import shutil
import socket
import socketserver
import ssl
import subprocess
import tempfile
import threading
import time
import urllib.parse
import wave

PAGES_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")

START_PAGES = {
    "/grade": "Grade",
    "/mosaico": "Mosaico",
    "/atendimento": "Atendimento",
    "/alarmes": "Alarmes",
    "/incidentes": "Incidentes",
    "/gravacoes": "Gravações",
    "/saude": "Saúde do sistema",
    "/suporte": "Suporte",
}

COLOURS = ["#2d4a6b", "#3b5e3b", "#6b3b3b", "#5a4a2d", "#4a2d6b", "#2d6b66", "#6b2d5a", "#444"]

# Test pages that come with headers of their own.
PAGE_HEADERS = {
    "/teste/entrar": [("Set-Cookie", "sessao=operador-7; Path=/; Secure; HttpOnly; Max-Age=86400")],
}


CAMERAS = 16
FRAME_RATE = 10
FRAME_SIZE = (640, 360)
BOUNDARY = "quadro"
CAMERA_ORIGINS = 4


def frame_command(folder):
    """One ImageMagick run that draws every camera's cycle of FRAME_RATE
    frames: the camera's number and a clock whose hand sweeps the tenths of
    the second, so that a tile that shows new frames visibly moves."""
    width, height = FRAME_SIZE
    centre_x, centre_y, radius = 530, 190, 90
    args = ["convert", "-font", "DejaVu-Sans-Bold"]
    for camera in range(1, CAMERAS + 1):
        hue = camera * 47 % 360
        # The camera's still part, drawn once and cloned for each frame.
        args += ["(", "-size", "%dx%d" % FRAME_SIZE,
                 "gradient:hsl(%d,35%%,32%%)-hsl(%d,30%%,12%%)" % (hue, hue),
                 "-fill", "#0008", "-draw", "rectangle 0,0 %d,56" % width,
                 "-pointsize", "30", "-fill", "#ffffff", "-annotate", "+20+40", "Câmera %02d" % camera,
                 "-fill", "#e53935", "-draw", "circle 470,28 478,28",
                 "-pointsize", "20", "-fill", "#ffffff", "-annotate", "+486+36", "AO VIVO",
                 "-fill", "#0006", "-stroke", "#ffffffcc", "-strokewidth", "4",
                 "-draw", "circle %d,%d %d,%d" % (centre_x, centre_y, centre_x, centre_y - radius),
                 "-stroke", "none", "-fill", "#ffffff", "-pointsize", "64",
                 "-annotate", "+40+%d" % (height - 40), "%02d" % camera,
                 "-write", "mpr:camera%d" % camera, "+delete", ")"]
        for tenth in range(FRAME_RATE):
            angle = 2 * math.pi * tenth / FRAME_RATE
            hand = (centre_x + 0.8 * radius * math.sin(angle), centre_y - 0.8 * radius * math.cos(angle))
            args += ["(", "mpr:camera%d" % camera,
                     "-stroke", "#ffd54f", "-strokewidth", "6",
                     "-draw", "line %d,%d %.1f,%.1f" % (centre_x, centre_y, *hand),
                     "-stroke", "none", "-fill", "#ffffff", "-pointsize", "26",
                     "-annotate", "+470+%d" % (height - 30), "0,%d s" % tenth, ")"]
    return args + ["-quality", "70", "+adjoin", os.path.join(folder, "%03d.jpg")]


class Frames:
    """The cameras' JPEG frames, made on first use and kept on disk in a
    folder named after the command that draws them, so that later stand-ins
    (every test starts one) read them instead of drawing them again."""

    def __init__(self):
        self.lock = threading.Lock()
        self.frames = None
        self.multipart = None

    def folder(self):
        key = hashlib.sha256(json.dumps(frame_command("")).encode()).hexdigest()[:16]
        return os.path.join(tempfile.gettempdir(), "orvalis-standin-quadros-" + key)

    def make(self, folder):
        work = tempfile.mkdtemp(prefix=os.path.basename(folder) + ".", dir=os.path.dirname(folder))
        try:
            subprocess.run(frame_command(work), check=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            os.rename(work, folder)
        except OSError:
            if not os.path.isdir(folder):  # not another stand-in's folder that won the race
                raise
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def get(self):
        """Per camera (0-based), its FRAME_RATE frames as JPEG bytes."""
        with self.lock:
            if self.frames is None:
                folder = self.folder()
                if not os.path.isdir(folder):
                    self.make(folder)
                names = sorted(os.listdir(folder))
                if len(names) != CAMERAS * FRAME_RATE:
                    raise RuntimeError("%s holds %d frames" % (folder, len(names)))
                data = []
                for name in names:
                    with open(os.path.join(folder, name), "rb") as f:
                        data.append(f.read())
                self.frames = [data[i:i + FRAME_RATE] for i in range(0, len(data), FRAME_RATE)]
            return self.frames

    def parts(self):
        """Per camera, each frame as one part of a multipart stream."""
        with self.lock:
            ready = self.multipart
        if ready is None:
            ready = [[b"--%s\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n%s\r\n"
                      % (BOUNDARY.encode(), len(frame), frame) for frame in frames] for frames in self.get()]
            with self.lock:
                self.multipart = ready
        return ready

    def prepare(self):
        """Starts making the frames in the background."""
        threading.Thread(target=self.get, daemon=True).start()


# How long a recording lasts, in seconds; the live stream's segments last one
# second, the camera's cycle of FRAME_RATE frames, each starting on a key frame.
RECORDING_SECONDS = 6


def video_commands(frames, camera, folder):
    """The ffmpeg runs that encode camera's frames (the JPEG files in the
    folder frames) into folder: the live stream's one fragmented MP4 second
    and the recordings."""
    first = (camera - 1) * FRAME_RATE
    source = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
              "-framerate", str(FRAME_RATE), "-start_number", str(first), "-loop", "1",
              "-i", os.path.join(frames, "%03d.jpg"), "-pix_fmt", "yuv420p", "-g", str(FRAME_RATE), "-bf", "0"]
    h264 = ["-c:v", "libx264", "-preset", "veryfast", "-profile:v", "main", "-level", "3.0"]
    recording = ["-frames:v", str(RECORDING_SECONDS * FRAME_RATE)]
    return [
        source + h264 + ["-frames:v", str(FRAME_RATE),
                         "-movflags", "+frag_keyframe+empty_moov+default_base_moof", "-f", "mp4",
                         os.path.join(folder, "ao-vivo.mp4")],
        source + h264 + recording + ["-movflags", "+faststart", os.path.join(folder, "h264.mp4")],
        source + ["-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error",
                  "-tag:v", "hvc1"] + recording + ["-movflags", "+faststart", os.path.join(folder, "h265.mp4")],
        source + ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "800k"] + recording
        + [os.path.join(folder, "vp9.webm")],
    ]


def mp4_boxes(data):
    """The top-level boxes of an MP4 file: (type, bytes) each."""
    boxes, at = [], 0
    while at + 8 <= len(data):
        size = int.from_bytes(data[at:at + 4], "big")
        if size < 8 or at + size > len(data):
            raise ValueError("a broken box at byte %d" % at)
        boxes.append((data[at + 4:at + 8].decode("latin-1"), data[at:at + size]))
        at += size
    return boxes


class LiveStream:
    """A camera's live stream as fragmented MP4: the initialisation segment
    (ftyp and moov), one media segment (moof and mdat) of one second, and the
    MIME type with its codec, read from the stream's avcC box."""

    def __init__(self, data):
        boxes = mp4_boxes(data)
        self.init = b"".join(box for kind, box in boxes if kind in ("ftyp", "moov"))
        self.segment = b"".join(box for kind, box in boxes if kind in ("moof", "mdat"))
        at = self.init.find(b"avcC")
        if at < 0 or not self.segment:
            raise ValueError("not a fragmented H.264 MP4")
        profile, compatibility, level = self.init[at + 5:at + 8]
        self.type = 'video/mp4; codecs="avc1.%02x%02x%02x"' % (profile, compatibility, level)


class Videos:
    """The cameras' video, encoded by ffmpeg from their frames on first use of
    each camera and kept on disk, a folder per camera in a folder named after
    the commands, so that later stand-ins read it instead of encoding it again."""

    def __init__(self, frames):
        self.frames = frames
        self.lock = threading.Lock()
        self.cameras = {}
        self.making = {}
        self.streams = {}

    def folder(self):
        key = hashlib.sha256(json.dumps([frame_command(""), video_commands("", 1, "")]).encode()).hexdigest()[:16]
        return os.path.join(tempfile.gettempdir(), "orvalis-standin-videos-" + key)

    def make(self, camera, folder):
        os.makedirs(os.path.dirname(folder), exist_ok=True)
        work = tempfile.mkdtemp(prefix=os.path.basename(folder) + ".", dir=os.path.dirname(folder))
        try:
            for command in video_commands(self.frames.folder(), camera, work):
                subprocess.run(command, check=True, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            os.rename(work, folder)
        except OSError:
            if not os.path.isdir(folder):  # not another stand-in's folder that won the race
                raise
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def camera(self, camera):
        """camera's folder, once its video is there."""
        with self.lock:
            if camera in self.cameras:
                return self.cameras[camera]
            making = self.making.setdefault(camera, threading.Lock())
        with making:
            folder = os.path.join(self.folder(), "camera-%02d" % camera)
            if not os.path.isdir(folder):
                self.frames.get()  # the frames are drawn first
                self.make(camera, folder)
            with self.lock:
                self.cameras[camera] = folder
            return folder

    def file(self, camera, name):
        """The bytes of camera's file name (one that video_commands writes)."""
        with open(os.path.join(self.camera(camera), name), "rb") as f:
            return f.read()

    def live(self, camera):
        """camera's LiveStream."""
        with self.lock:
            stream = self.streams.get(camera)
        if stream is None:
            stream = LiveStream(self.file(camera, "ao-vivo.mp4"))
            with self.lock:
                self.streams[camera] = stream
        return stream

    def prepare(self, camera):
        """Starts making camera's video in the background."""
        threading.Thread(target=self.camera, args=(camera,), daemon=True).start()


def alarm_tone():
    """A short two-note tone, as a WAV file: 8 kHz, 8 bits, mono."""
    rate, samples = 8000, bytearray()
    for frequency, seconds in ((880, 0.18), (0, 0.05), (660, 0.22)):
        count = int(rate * seconds)
        for i in range(count):
            fade = min(1.0, i / 80, (count - i) / 80)
            samples.append(128 + int(90 * fade * math.sin(2 * math.pi * frequency * i / rate)))
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(rate)
        w.writeframes(bytes(samples))
    return out.getvalue()


def fill(template, **values):
    for name, value in values.items():
        template = template.replace("{{%s}}" % name, value)
    return template


def read_page(name):
    with open(os.path.join(PAGES_DIR, name), encoding="utf-8") as f:
        return f.read()


def page(title, colour="#333", body=""):
    return fill(read_page("layout.html"), title=title, colour=colour, body=body)


def signed_in_operator(cookies):
    """The operator named by the session cookie of a Cookie header, or None."""
    for part in (cookies or "").split(";"):
        name, _, value = part.strip().partition("=")
        if name == "sessao" and value:
            return urllib.parse.unquote(value.rpartition("-")[0] or value)
    return None


def console_page(path, title, colour, body, operator=None):
    """A page of the operator console: the navigation bar over body."""
    nav = "".join('<a href="%s"%s>%s</a>' % (link, ' aria-current="page"' if link == path else "", name)
                  for link, name in START_PAGES.items())
    if operator:
        who = "Operador: %s · <a href=\"/login\">trocar</a>" % html.escape(operator)
    else:
        who = '<a href="/login">Entrar</a>'
    return fill(read_page("console.html"), title=title, colour=colour, nav=nav, operator=who, body=body)


def camera_url(host, ports, camera):
    """Where the mosaic shows camera from: its stream server's origin."""
    return "https://%s:%d/cameras/%d.mjpg" % (host, ports[(camera - 1) * len(ports) // CAMERAS], camera)


def start_page_body(path, host, camera_ports):
    body = read_page(os.path.join("console", path.strip("/") + ".html"))
    if path == "/mosaico":
        body = fill(body, cameras="".join(
            '<a href="/cameras/%d" title="Câmera %02d ao vivo em H.264"><img src="%s" alt="Câmera %02d"></a>'
            % (n, n, camera_url(host, camera_ports, n), n) for n in range(1, CAMERAS + 1)))
    elif path == "/alarmes":
        body = fill(body, cameras=json.dumps([camera_url(host, camera_ports, n) for n in range(1, CAMERAS + 1)]))
    return body


def camera_page_body(camera):
    return fill(read_page(os.path.join("console", "camera.html")), camera=str(camera), nome="Câmera %02d" % camera)


def test_page(path, host):
    """The page file for a /teste/ path, or None."""
    name = path[len("/teste/"):]
    if not name or not all(c.isalnum() or c in "-_" for c in name):
        return None
    try:
        body = read_page(os.path.join("teste", name + ".html"))
    except FileNotFoundError:
        return None
    return page(path, body=fill(body, host=host, host_upper=host.upper()))


def camera_number(text, prefix, suffix):
    """N of prefix + N + suffix for a camera number N, or None."""
    if not (text.startswith(prefix) and text.endswith(suffix)):
        return None
    number = text[len(prefix):len(text) - len(suffix)]
    if number.isdigit() and 1 <= int(number) <= CAMERAS and number == str(int(number)):
        return int(number)
    return None


# /cameras/N/REST and /gravacoes/camera-N-REST: a camera's live stream and
# its recordings.
CAMERA_FILE = re.compile(r"/cameras/([1-9][0-9]*)/(.+)|/gravacoes/camera-([1-9][0-9]*)(-.+)")


def camera_file(path):
    """(camera, rest) for a path of a camera's stream or recordings, or None."""
    match = CAMERA_FILE.fullmatch(path)
    if not match:
        return None
    camera = int(match.group(1) or match.group(3))
    return (camera, match.group(2) or match.group(4)) if camera <= CAMERAS else None


def byte_range(header, size):
    """(first, last) of a single "bytes=" Range header within size bytes;
    None for the whole file; ValueError when it cannot be satisfied."""
    match = re.fullmatch(r"bytes=(\d*)-(\d*)", (header or "").strip())
    if not match or match.groups() == ("", ""):
        return None
    first, last = match.groups()
    if first == "":  # the last N bytes
        first, last = max(0, size - int(last)), size - 1
    else:
        first, last = int(first), min(size - 1, int(last)) if last else size - 1
    if first > last:
        raise ValueError(header)
    return first, last


def write_atomically(path, text):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, path)


class Behaviour:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def current(self):
        try:
            with open(self.path, encoding="utf-8") as f:
                words = f.read().split()
        except OSError:
            words = []
        return words or ["normal"]

    def take_login_failure(self):
        """In "fail N" mode, uses up one failure; True while any were left."""
        with self.lock:
            words = self.current()
            if words[0] != "fail" or int(words[1]) <= 0:
                return False
            left = int(words[1]) - 1
            write_atomically(self.path, "fail %d\n" % left if left else "normal\n")
            return True


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "standin"
    sys_version = ""

    def log_message(self, *args):
        pass

    def append(self, path, entry):
        with self.server.log_lock, open(path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def setup(self):
        # When the connection came in: on a busy machine the handshake and
        # the request's parsing can take a good part of a second after it.
        self.accepted = time.time()
        super().setup()

    def record(self):
        self.request_id = "%d-%d" % (self.server.server_port, next(self.server.ids))
        self.append(self.server.log_path, {
            "id": self.request_id,
            "time": time.time(),
            "accepted": self.accepted,
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
        })

    def stay_silent(self):
        """Never answers; records when the client closes the connection."""
        while True:
            readable, _, _ = select.select([self.connection], [], [], 1.0)
            if not readable:
                continue
            try:
                data = self.connection.recv(1024)
            except ssl.SSLWantReadError:
                continue
            except (OSError, ssl.SSLError):
                data = b""
            if not data:
                break
        if self.server.abandoned_path:
            self.append(self.server.abandoned_path, {"id": self.request_id, "time": time.time()})
        self.close_connection = True

    def send(self, status, body, content_type="text/html; charset=utf-8", headers=()):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def do_HEAD(self):
        self.do_GET()

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.form = urllib.parse.parse_qs(self.rfile.read(length).decode("utf-8", "replace"))
        self.do_GET()

    def do_GET(self):
        self.record()
        mode = self.server.behaviour.current()
        if mode[0] == "silent":
            self.stay_silent()
            return
        if mode[0] == "slow":
            time.sleep(float(mode[1]))
        if mode[0] == "status":
            self.send(int(mode[1]), "estado de teste")
            return
        if urllib.parse.urlsplit(self.path).path == "/login" and self.server.behaviour.take_login_failure():
            self.send(503, "fora do ar")
            return
        self.route()

    def sign_in(self, operator):
        """The sign-in form; a filled one opens a session and goes on to the
        start page."""
        form = getattr(self, "form", None)
        error = ""
        if self.command == "POST" and form is not None:
            name = form.get("operador", [""])[0].strip()
            password = form.get("senha", [""])[0]
            if name and password:
                cookie = "sessao=%s-%s; Path=/; Secure; HttpOnly" % (
                    urllib.parse.quote(name, safe=""), secrets.token_hex(6))
                self.send(303, "", headers=[("Location", "/grade"), ("Set-Cookie", cookie)])
                return
            error = '<p class="falha">Informe o operador e a senha.</p>'
        body = fill(read_page(os.path.join("console", "login.html")), erro=error)
        self.send(200, console_page("/login", "Entrar", "#263238", body, operator))

    def send_media(self, data, content_type):
        """A media file, whole or the byte range asked for, as a web server
        serves a video file."""
        try:
            wanted = byte_range(self.headers.get("Range"), len(data))
        except ValueError:
            self.send(416, "", headers=[("Content-Range", "bytes */%d" % len(data))])
            return
        if wanted is None:
            self.send(200, data, content_type, headers=[("Accept-Ranges", "bytes")])
            return
        first, last = wanted
        self.send(206, data[first:last + 1], content_type,
                  headers=[("Accept-Ranges", "bytes"), ("Content-Range", "bytes %d-%d/%d" % (first, last, len(data)))])

    def camera_files(self, camera, rest):
        """A file of camera's live stream or recordings."""
        videos = self.server.videos
        if rest == "ao-vivo.json":
            self.send(200, json.dumps({
                "tipo": videos.live(camera).type,
                "inicio": "/cameras/%d/inicio.mp4" % camera,
                "segmentos": "/cameras/%d/segmento/" % camera,
                "duracao": 1,
            }), "application/json")
        elif rest == "inicio.mp4":
            self.send(200, videos.live(camera).init, "video/mp4")
        elif (number := rest.removeprefix("segmento/").removesuffix(".m4s")) != rest and number.isdigit():
            # Every second of the live picture is the camera's cycle again.
            self.send(200, videos.live(camera).segment, "video/iso.segment")
        elif rest in ("-h264.mp4", "-h265.mp4"):
            self.send_media(videos.file(camera, rest[1:]), "video/mp4")
        elif rest == "-vp9.webm":
            self.send_media(videos.file(camera, rest[1:]), "video/webm")
        else:
            self.send(404, page("Não encontrado"))

    def stream(self, camera):
        """The camera's live picture: a JPEG frame every tenth of a second, in
        one endless multipart response, until the client hangs up. Writes
        block, so a client that does not read holds the stream back."""
        parts = self.server.frames.parts()[camera - 1]
        self.send_response(200)
        self.send_header("Content-Type", "multipart/x-mixed-replace; boundary=" + BOUNDARY)
        self.send_header("Cache-Control", "no-store")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        if self.command == "HEAD":
            return
        # A small send buffer: a client that falls behind holds the stream
        # back within a few frames, and gets a fresh picture when it reads.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 2 * len(max(parts, key=len)))
        period = 1 / FRAME_RATE
        due = time.monotonic()
        try:
            while True:
                # The frame of the current tenth, so that the clock tells the time.
                self.wfile.write(parts[int(time.time() * FRAME_RATE) % FRAME_RATE])
                with self.server.frames_lock:
                    self.server.frames_written[camera - 1] += 1
                due += period
                late = time.monotonic() - due
                if late < 0:
                    time.sleep(-late)
                elif late > 1:  # held back by the client: go on from now, no burst
                    due = time.monotonic()
        except OSError:  # the client went away (SSL errors are OSErrors too)
            pass

    def route(self):
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        query = urllib.parse.parse_qs(url.query)
        host = self.server.host
        operator = signed_in_operator(self.headers.get("Cookie"))
        if path == "/login":
            self.sign_in(operator)
        elif path in START_PAGES:
            if path == "/mosaico":
                self.server.frames.prepare()  # the cameras are asked for next
            title = START_PAGES[path]
            colour = COLOURS[list(START_PAGES).index(path) % len(COLOURS)]
            self.send(200, console_page(path, title, colour, start_page_body(path, host, self.server.camera_ports),
                                      operator))
        elif path == "/":
            self.send(200, console_page(path, "Início", "#333", "", operator))
        elif (camera := camera_number(path, "/cameras/", ".mjpg")) is not None:
            self.stream(camera)
        elif (camera := camera_number(path, "/cameras/", "")) is not None:
            self.server.videos.prepare(camera)  # its stream is asked for next
            self.send(200, console_page(path, "Câmera %02d" % camera, COLOURS[1], camera_page_body(camera), operator))
        elif (found := camera_file(path)) is not None:
            self.camera_files(*found)
        elif path == "/js/ao-vivo.js":
            self.send(200, read_page("ao-vivo.js"), "text/javascript; charset=utf-8")
        elif path == "/_quadros":
            with self.server.frames_lock:
                written = {str(n): count for n, count in enumerate(self.server.frames_written, 1)}
            self.send(200, json.dumps(written), "application/json")
        elif path == "/sons/alarme.wav":
            self.send(200, self.server.tone, "audio/wav")
        elif path == "/gravacoes/exportar" and \
                (camera := camera_number(query.get("camera", [""])[0], "", "")) is not None:
            # One second of the camera: its frames one after another (Motion JPEG).
            self.send(200, b"".join(self.server.frames.get()[camera - 1]), "video/x-motion-jpeg",
                      headers=[("Content-Disposition", 'attachment; filename="clipe-camera-%02d.mjpeg"' % camera)])
        elif path == "/teste/redirecionar":
            self.send(302, "", headers=[("Location", query.get("para", ["/"])[0])])
        elif path == "/teste/laco":
            self.send(302, "", headers=[("Location", "/teste/laco")])  # a redirect loop
        elif path == "/teste/outra-origem":
            self.send(302, "", headers=[("Location", "https://%s:8443/teste/notificacao" % host)])
        elif path == "/teste/para-arquivo":
            # A local page beside the request log, red all over if it is ever shown.
            target = os.path.join(os.path.dirname(os.path.abspath(self.server.log_path)), "vermelho.html")
            with open(target, "w", encoding="utf-8") as f:
                f.write('<body style="background:#ff0000"></body>')
            self.send(302, "", headers=[("Location", "file://" + target)])
        elif path == "/teste/resultado":
            self.send(204, "")
        elif path == "/teste/anexo":
            self.send(200, "relatório de teste\n", "text/plain; charset=utf-8",
                      headers=[("Content-Disposition", 'attachment; filename="relatorio.txt"')])
        elif path == "/teste/anexo-cortado":
            # Promises far more than it sends, then hangs up.
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", "1000000")
            self.send_header("Content-Disposition", 'attachment; filename="cortado.bin"')
            self.end_headers()
            self.wfile.write(b"x" * 4096)
            self.wfile.flush()
            self.close_connection = True
        elif (kind := re.fullmatch(r"/teste/video-([a-z0-9]+)", path)) is not None:
            self.send(200, page(path, body=fill(read_page(os.path.join("teste", "video.html")), fonte=kind.group(1))))
        elif path.startswith("/teste/") and (body := test_page(path, host)) is not None:
            self.send(200, body, headers=PAGE_HEADERS.get(path, ()))
        else:
            self.send(404, page("Não encontrado"))


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=443)
    parser.add_argument("--host", required=True, help="the service host name")
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True, help="request log, one JSON line per request")
    parser.add_argument("--abandoned", help="log of the silent requests the client gave up on")
    parser.add_argument("--control", required=True, help="behaviour file")
    parser.add_argument("--ready", help="file written once the server listens")
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    frames = Frames()
    shared = {
        "host": args.host,
        "log_path": args.log,
        "abandoned_path": args.abandoned,
        "log_lock": threading.Lock(),
        "ids": itertools.count(1),
        "behaviour": Behaviour(args.control),
        "frames": frames,
        "videos": Videos(frames),
        "frames_lock": threading.Lock(),
        "frames_written": [0] * CAMERAS,
        "tone": alarm_tone(),
    }

    def listen(port):
        server = Server((args.address, port), Handler)
        server.__dict__.update(shared)
        # The handshake happens in the handler thread, so a silent client
        # cannot hold up the others.
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
        return server

    server = listen(args.port)
    # Browsers open at most six HTTP/1.1 connections to one origin, and each
    # live camera holds one: the mosaic spreads its cameras over listeners of
    # their own, as a service does over its stream servers.
    camera_servers = [listen(0) for _ in range(CAMERA_ORIGINS)]
    server.camera_ports = [s.server_port for s in camera_servers]
    for camera_server in camera_servers:
        camera_server.camera_ports = server.camera_ports
        threading.Thread(target=camera_server.serve_forever, daemon=True).start()
    if args.ready:
        with open(args.ready, "w", encoding="utf-8") as f:
            f.write("ready\n")
    server.serve_forever()


if __name__ == "__main__":
    main()
