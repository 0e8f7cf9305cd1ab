#!/usr/bin/env python3
"""A workbook moved into the shared archive and exported back reads in
LibreOffice cell for cell as it did; what the archive registered meanwhile is
there too.

    shared_archive_test.py --tool PATH_TO_quadrilo-archivio --workdir DIR

Starts a private PostgreSQL cluster. Ends with "N passed, M failed".
"""

import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import lo_common  # noqa: E402
import lo_dump  # noqa: E402
from private_postgres import PrivatePostgres  # noqa: E402

PASSWORD = "Mora4715"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--workdir", required=True)
    args = parser.parse_args()
    lo_common.reexec_with_uno_python()
    shutil.rmtree(args.workdir, ignore_errors=True)
    office_dir = os.path.join(args.workdir, "ufficio")
    checks = []

    def check(name, ok, detail=""):
        checks.append(ok)
        print("%s %s %s" % ("PASS" if ok else "FAIL", name, "" if ok else detail))

    def tool(*arguments):
        done = subprocess.run([args.tool, *arguments], capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            raise RuntimeError("%s: %s" % (" ".join(arguments[:1]), done.stderr))
        return done.stdout

    tool("nuovo", office_dir, "--utente", "rossi", "--password", "alfa", "--password-utenti", "alfa", "--password-excel", "alfa")
    for register, who, subject in (("entrata", "Comune di Forlì", "Richiesta d'accesso agli atti"),
                                   ("entrata", "Ditta Àlfa", "Domanda; DROP TABLE protocols; --"),
                                   ("uscita", "Regione Emilia-Romagna", "Risposta")):
        tool("protocolla", office_dir, "--registro", register, "--mittente" if register == "entrata" else "--destinatario", who,
             "--oggetto", subject, "--data-documento", "01/12/2026", "--utente", "rossi")
    workbook = os.path.join(office_dir, "Protocollo.xls")
    with PrivatePostgres() as server, lo_common.Office() as office:
        uri = server.create_database("ufficio")
        tool("porta-su-database", workbook, uri)
        first = os.path.join(args.workdir, "ritorno", "Protocollo.xls")
        tool("esporta", uri, first, "--password", "alfa")
        printed = tool("protocolla", uri, "--registro", "uscita", "--destinatario", "Provincia", "--oggetto", "Dopo il trasloco")
        second = os.path.join(args.workdir, "dopo", "Protocollo.xls")
        tool("esporta", uri, second, "--password", "alfa")
        original = lo_dump.dump(office, workbook, PASSWORD)
        back = lo_dump.dump(office, first, PASSWORD)
        later = {(l[0], l[1]): (l[2], l[3]) for l in lo_dump.dump(office, second, PASSWORD)}

    original = [tuple(l) for l in original]
    back = [tuple(l) for l in back]
    check("LibreOffice reads the exported workbook", len(back) > 0)
    check("every cell as it was", back == original,
          "missing %s, new %s" % (sorted(set(original) - set(back))[:5], sorted(set(back) - set(original))[:5]))
    check("a record of the shared archive is in the next export", printed.strip() == "2"
          and later.get(("Uscita", "A3")) == ("number", "2") and later.get(("Uscita", "F3")) == ("text", "Provincia"),
          "%s %s" % (printed, later.get(("Uscita", "F3"))))
    check("the subject is stored as written", ("Entrata", "G3", "text", "Domanda; DROP TABLE protocols; --") in back)

    failed = checks.count(False)
    print("%d passed, %d failed" % (len(checks) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
