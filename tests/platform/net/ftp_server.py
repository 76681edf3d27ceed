"""FTP server for the tests: serves one folder on 127.0.0.1 on a free port.

usage: ftp_server.py ROOT USER PASSWORD LOGFILE [SENDLIMIT]
With SENDLIMIT (bytes per second) every download trickles at that rate. Prints "PORT <n>" once it listens. Every finished download and upload is appended
to LOGFILE as "RETR <path>" or "STOR <path>" (path relative to ROOT, with "/").
"""
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer

root, user, password, logfile = sys.argv[1:5]
root = os.path.realpath(root)


def log(kind, path):
    rel = os.path.relpath(os.path.realpath(path), root).replace(os.sep, "/")
    with open(logfile, "a", encoding="utf-8") as f:
        f.write(f"{kind} {rel}\n")


class Handler(FTPHandler):
    def on_file_sent(self, file):
        log("RETR", file)

    def on_file_received(self, file):
        log("STOR", file)


config_logging(level=logging.WARNING)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
Handler.authorizer = authorizer
Handler.passive_ports = None
if len(sys.argv) > 5 and int(sys.argv[5]) > 0:
    ThrottledDTPHandler.write_limit = int(sys.argv[5])
    Handler.dtp_handler = ThrottledDTPHandler
server = FTPServer(("127.0.0.1", 0), Handler)
print("PORT", server.socket.getsockname()[1], flush=True)
server.serve_forever()
