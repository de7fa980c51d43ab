"""A UCI engine driven over pipes, for the scripts in tools/ (python3 standard library only)."""

import shutil
import subprocess


def stockfish_path():
    """Debian installs stockfish under /usr/games, which is not always on PATH."""
    return shutil.which("stockfish") or "/usr/games/stockfish"


class Engine:
    def __init__(self, command, options=None):
        self.proc = subprocess.Popen(
            command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1
        )
        self.send("uci")
        self.read_until("uciok")
        for name, value in (options or {}).items():
            self.send(f"setoption name {name} value {value}")
        self.ready()

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def read_until(self, prefix):
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("engine ended before " + prefix)
            line = line.rstrip("\n")
            lines.append(line)
            if line.startswith(prefix):
                return lines

    def ready(self):
        self.send("isready")
        self.read_until("readyok")

    def search(self, position, go):
        """The lines of one search, up to and including "bestmove"."""
        self.send(position)
        self.send(go)
        return self.read_until("bestmove")

    def close(self):
        try:
            self.send("quit")
            self.proc.wait(timeout=5)
        except Exception:
            self.proc.kill()


def score_of(line):
    """(kind, value, bound) of an "info ... score" line, or None."""
    words = line.split()
    if "score" not in words:
        return None
    i = words.index("score")
    kind, value = words[i + 1], int(words[i + 2])
    bound = words[i + 3] if i + 3 < len(words) and words[i + 3].endswith("bound") else ""
    return kind, value, bound


def field(line, name):
    words = line.split()
    return words[words.index(name) + 1] if name in words else None
