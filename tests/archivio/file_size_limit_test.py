#!/usr/bin/env python3
"""quadrilo-archivio under a file size limit: the write fails, the tool says so
and ends with an error instead of being ended by SIGXFSZ, and no workbook or
temporary file is left."""

import argparse
import os
import resource
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="quadrilo-limite-") as folder:
        run = subprocess.run(
            [args.tool, "nuovo", folder], capture_output=True, text=True, timeout=60,
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (4096, resource.RLIM_INFINITY)))
        workbook = os.path.join(folder, "Protocollo.xls")
        expected = ("Il salvataggio del file %s non è riuscito; il file precedente è rimasto intatto. "
                    "Motivo: file troppo grande.\n" % workbook)
        failures = []
        if run.returncode != 1:
            failures.append("exit status %d, expected 1" % run.returncode)
        if run.stderr != expected:
            failures.append("message %r" % run.stderr)
        left = [name for name in os.listdir(folder) if name.endswith(".xls") or "salvataggio" in name]
        if left:
            failures.append("files left: %r" % left)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
