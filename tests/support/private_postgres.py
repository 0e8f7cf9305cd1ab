"""A private PostgreSQL cluster for a test: initdb and pg_ctl as the postgres
user when run as root, a socket in a temporary folder and no TCP unless
asked, stopped at the end. The Python twin of PrivatePostgres.cpp.

    with PrivatePostgres() as server:
        uri = server.create_database("ufficio")
"""

import glob
import os
import pwd
import shutil
import subprocess
import tempfile

PORT = 5432


def server_bin():
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
    if not found:
        raise RuntimeError("PostgreSQL non è installato (scripts/setup-debian.sh --test installa postgresql)")
    return os.path.dirname(found[-1])


class PrivatePostgres:
    def __init__(self, listen=""):
        self.listen = listen  # TCP addresses besides the socket, as listen_addresses
        self.bin = server_bin()
        self.folder = tempfile.mkdtemp(prefix="quadrilo-pg-", dir="/tmp")
        if os.geteuid() == 0:
            user = pwd.getpwnam("postgres")
            os.chown(self.folder, user.pw_uid, user.pw_gid)
        self.data = os.path.join(self.folder, "data")
        self.started = False

    def run(self, tool, *args):
        command = [os.path.join(self.bin, tool), *args]
        if os.geteuid() == 0:
            command = ["runuser", "-u", "postgres", "--", *command]
        subprocess.run(command, cwd=self.folder, check=True, capture_output=True, timeout=120)

    def __enter__(self):
        self.run("initdb", "-A", "trust", "-U", "postgres", "-E", "UTF8", "--locale=C.UTF-8", "-D", self.data)
        options = "-c listen_addresses='%s' -c unix_socket_directories='%s' -p %d -c fsync=off" % (self.listen, self.folder, PORT)
        self.run("pg_ctl", "-D", self.data, "-o", options, "-l", os.path.join(self.folder, "server.log"), "-w", "start")
        self.started = True
        return self

    def __exit__(self, *exc):
        if self.started:
            self.run("pg_ctl", "-D", self.data, "-m", "immediate", "-w", "stop")
        shutil.rmtree(self.folder, ignore_errors=True)

    def query(self, database, sql):
        """The rows of sql, each a list of texts."""
        command = [os.path.join(self.bin, "psql"), "-h", self.folder, "-p", str(PORT), "-U", "postgres", "-At", "-F", "\t",
                   "-d", database, "-c", sql]
        if os.geteuid() == 0:
            command = ["runuser", "-u", "postgres", "--", *command]
        done = subprocess.run(command, cwd=self.folder, check=True, capture_output=True, text=True, timeout=60)
        return [line.split("\t") for line in done.stdout.splitlines()]

    def create_database(self, name):
        self.run("createdb", "-h", self.folder, "-p", str(PORT), "-U", "postgres", name)
        return "postgresql:///%s?host=%s&port=%d&user=postgres" % (name, self.folder, PORT)
