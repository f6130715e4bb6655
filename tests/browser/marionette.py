"""A small client of Firefox's Marionette protocol: length-prefixed JSON over TCP on 127.0.0.1."""

import json
import socket
import time


class MarionetteError(Exception):
    pass


class Marionette:
    def __init__(self, port, wait_seconds=60):
        end = time.monotonic() + wait_seconds
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
                break
            except OSError:
                if time.monotonic() > end:
                    raise
                time.sleep(0.2)
        self.sock.settimeout(120)
        self.buffer = b""
        self.next_id = 0
        self._read()  # the server's greeting

    def _read(self):
        while b":" not in self.buffer:
            self._fill()
        length, _, rest = self.buffer.partition(b":")
        length = int(length)
        self.buffer = rest
        while len(self.buffer) < length:
            self._fill()
        message, self.buffer = self.buffer[:length], self.buffer[length:]
        return json.loads(message)

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise MarionetteError("Firefox closed the connection")
        self.buffer += chunk

    def call(self, command, params=None):
        self.next_id += 1
        body = json.dumps([0, self.next_id, command, params or {}]).encode()
        self.sock.sendall(str(len(body)).encode() + b":" + body)
        while True:
            kind, message_id, error, result = self._read()
            if kind == 1 and message_id == self.next_id:
                if error:
                    raise MarionetteError(f"{command}: {error}")
                return result

    def start_session(self):
        return self.call("WebDriver:NewSession", {"capabilities": {"pageLoadStrategy": "none"}})

    def navigate(self, url):
        self.call("WebDriver:Navigate", {"url": url})

    def chrome_script(self, script, args=None):
        """Runs privileged script; it ends by calling its last argument with the result."""
        self.call("Marionette:SetContext", {"value": "chrome"})
        try:
            answer = self.call("WebDriver:ExecuteAsyncScript",
                               {"script": script, "args": args or [], "scriptTimeout": 60000})
        finally:
            self.call("Marionette:SetContext", {"value": "content"})
        return answer.get("value") if isinstance(answer, dict) else answer

    def quit(self):
        try:
            self.call("Marionette:Quit", {"flags": ["eForceQuit"]})
        except (MarionetteError, OSError):
            pass
        self.sock.close()
