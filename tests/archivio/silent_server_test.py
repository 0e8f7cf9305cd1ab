#!/usr/bin/env python3
"""A server gone silent over TCP (every packet dropped, as by a cable pulled
or a router down): a registration sent to it fails within seconds, with the
server named, instead of the system's quarter of an hour; once the network
is back, the same form sent again registers once.

Runs in a network namespace of its own (unshare -n), where lo drops every
packet when told (a pfifo queue of length 0); that needs root.

    silent_server_test.py --probe PATH_TO_silent_server_probe --tool PATH_TO_quadrilo-archivio
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_postgres import PORT, PrivatePostgres  # noqa: E402

SKIPPED = 77


def lo(*change):
    subprocess.run(["tc", "qdisc", *change, "dev", "lo", "root", "pfifo", "limit", "0"], check=True, capture_output=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--tool", required=True)
    args = parser.parse_args()
    if os.environ.get("QUADRILO_OWN_NETWORK") != "1":
        if os.geteuid() != 0:
            print("SKIP: a network namespace of the test's own needs root")
            return SKIPPED
        return subprocess.run(["unshare", "-n", sys.executable, *sys.argv], env=dict(os.environ, QUADRILO_OWN_NETWORK="1")).returncode
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    failed = 0

    def check(what, ok, detail=""):
        nonlocal failed
        failed += not ok
        print("%s %s%s" % ("PASS" if ok else "FAIL", what, "" if ok else "  %s" % detail))

    with PrivatePostgres(listen="127.0.0.1") as server:
        server.create_database("ufficio")
        uri = "postgresql://postgres@127.0.0.1:%d/ufficio" % PORT
        subprocess.run([args.tool, "crea-database", uri, "--utente", "mario", "--password", "segreta", "--password-utenti", "area"],
                       check=True, capture_output=True, timeout=60)
        probe = subprocess.Popen([args.probe, uri], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            check("connected over TCP", probe.stdout.readline().strip() == "connected")

            def send(request):
                probe.stdin.write(request + "\n")
                probe.stdin.flush()
                return probe.stdout.readline().strip().split(" ", 2)

            check("registered before the silence", send("prima")[0] == "ok")
            lo("add")
            answer = send("durante")
            check("refused during the silence", answer[0] == "error", answer)
            seconds = int(answer[1]) / 1000 if len(answer) > 1 else 0
            check("told within a minute, not a quarter of an hour", seconds < 60, "%.1f s" % seconds)
            print("the silence was told after %.1f s: %s" % (seconds, answer[2] if len(answer) > 2 else ""))
            lo("del")
            again = send("durante")
            check("the same form, sent again once the network is back, registers", again[0] == "ok", again)
            rows = server.query("ufficio", "SELECT number, subject FROM protocols ORDER BY number")
            check("registered once", rows == [["1", "prima"], ["2", "durante"]], rows)
        finally:
            probe.stdin.close()
            probe.kill()
            probe.wait()
    print("%d failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
