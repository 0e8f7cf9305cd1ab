#!/usr/bin/env python3
"""Changes one text cell of a workbook with LibreOffice Calc and saves it, as
a person editing the file outside the program would.

    lo_edit.py FILE SHEET ADDRESS TEXT [--password PWD]

The workbook is loaded with the password, the cell set to TEXT and the file
stored again with the "MS Excel 97" filter and the same password.
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lo_common  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("sheet")
    parser.add_argument("address")
    parser.add_argument("text")
    parser.add_argument("--password")
    args = parser.parse_args()
    lo_common.reexec_with_uno_python()
    with lo_common.Office() as office:
        doc = office.load(args.file, args.password, read_only=False)
        try:
            doc.Sheets.getByName(args.sheet).getCellRangeByName(args.address).setString(args.text)
            office.store_xls(doc, args.file, args.password)
        finally:
            lo_common.close(doc)
    return 0


if __name__ == "__main__":
    sys.exit(main())
