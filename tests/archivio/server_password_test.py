#!/usr/bin/env python3
"""A server that asks for a password: the tool (and the program, through the
same connection) says in Italian that the password file lacks it, or holds a
wrong one, and connects with the right one.

    server_password_test.py --tool PATH_TO_quadrilo-archivio --workdir DIR
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_postgres import PORT, PrivatePostgres  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--workdir", required=True)
    args = parser.parse_args()
    os.makedirs(args.workdir, exist_ok=True)
    password_file = os.path.join(args.workdir, "pgpass")
    failed = 0
    with PrivatePostgres() as server:
        server.create_database("ufficio")
        server.query("ufficio", "CREATE ROLE anna LOGIN PASSWORD 'giusta'")
        hba = os.path.join(server.data, "pg_hba.conf")
        # anna must give a password; the cluster's own user still trusts its socket.
        sed = ["sed", "-i", "1i local all anna scram-sha-256", hba]
        subprocess.run(["runuser", "-u", "postgres", "--"] + sed if os.geteuid() == 0 else sed, check=True)
        server.run("pg_ctl", "-D", server.data, "reload")
        anna = "postgresql:///ufficio?host=%s&port=%d&user=anna" % (server.folder, PORT)
        cases = [
            (None, "Il server dell'archivio condiviso chiede una password: va scritta nel file delle password di PostgreSQL "
                   "(~/.pgpass, o quello indicato da PGPASSFILE), come fa il primo avvio con \"Collegarsi a un archivio condiviso\"."),
            ("sbagliata", "Il server dell'archivio condiviso ha rifiutato la password: va corretta nel file delle password di "
                          "PostgreSQL (~/.pgpass, o quello indicato da PGPASSFILE)."),
            ("giusta", "Il database non contiene un archivio di Quadrilo"),
        ]
        for password, expected in cases:
            if os.path.exists(password_file):
                os.remove(password_file)
            if password:
                with open(password_file, "w") as kept:
                    kept.write("%s:%d:ufficio:anna:%s\n" % (server.folder, PORT, password))
                os.chmod(password_file, 0o600)
            said = subprocess.run([args.tool, "verifica", anna], capture_output=True, text=True, timeout=60,
                                  env=dict(os.environ, PGPASSFILE=password_file)).stderr.strip()
            ok = said.startswith(expected)
            failed += not ok
            print("%s password %s%s" % ("PASS" if ok else "FAIL", password or "missing", "" if ok else ": " + said))
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
