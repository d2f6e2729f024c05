"""A loopback relay between the driver and a live server, for tests of a network that fails: it copies bytes
both ways until the test stalls it (nothing passes any more, the connections stay open) or cuts it (every
relayed connection is shut down, as a failing network would)."""
import socket
import threading


class Relay:
    def __init__(self, port):
        self.target = ("127.0.0.1", int(port))
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.stalled = threading.Event()
        self.sockets = []
        self.lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(self.target)
            with self.lock:
                self.sockets += [client, server]
            threading.Thread(target=self._pump, args=(client, server), daemon=True).start()
            threading.Thread(target=self._pump, args=(server, client), daemon=True).start()

    def _pump(self, src, dst):
        try:
            while True:
                data = src.recv(65536)
                if not data or self.stalled.is_set():
                    return
                dst.sendall(data)
        except OSError:
            pass

    def stall(self):
        """From now on nothing passes; the connections stay open until close() or cut()."""
        self.stalled.set()

    def cut(self):
        """Closes the listener and shuts every relayed connection down."""
        self.stalled.set()
        self.listener.close()
        with self.lock:
            for s in self.sockets:
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()

    close = cut
