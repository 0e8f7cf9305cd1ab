#!/usr/bin/env python3
"""The installable program: the desktop entry and the metainfo pass their
validators; the manual pages render without warnings or hyphenation and
name every command and folder; the guide is built with its contents,
bookmarks and pictures within the page; cpack makes a .deb that declares its
dependencies, holds what an installed program needs and passes lintian.

    package_test.py --source SRC --build BUILD --workdir DIR
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

failures = []


def check(name, ok, detail=""):
    print("%s %s%s" % ("PASS" if ok else "FAIL", name, "" if ok or not detail else ": %s" % detail))
    if not ok:
        failures.append(name)
    return ok


def run(*command, cwd=None):
    try:
        return subprocess.run(list(command), capture_output=True, text=True, cwd=cwd, timeout=600)
    except FileNotFoundError:
        return subprocess.CompletedProcess(list(command), 127, "", "%s is not installed" % command[0])


def check_manual(path, words):
    name = os.path.basename(path)
    warnings = run("groff", "-k", "-man", "-ww", "-z", path)
    check("%s renders without warnings" % name, warnings.returncode == 0 and not warnings.stderr.strip(), warnings.stderr)
    # Italian words broken by English hyphenation rules: groff marks such a
    # break with U+2010 at the end of the line.
    text = run("groff", "-k", "-man", "-Tutf8", "-rLL=60n", "-P-cbou", path).stdout
    broken = [line.strip() for line in text.splitlines() if re.search(r"\w\u2010$", line)]
    check("%s breaks no word" % name, not broken, broken)
    missing = [word for word in words if word not in text]
    check("%s names %s" % (name, ", ".join(words)), not missing, missing)


def pictures_outside(guide, workdir):
    """The pictures of the guide that reach beyond the text: into the 18 mm
    margins of an A4 page, or over its edge where they would be cut."""
    run("pdftohtml", "-xml", "-q", guide, os.path.join(workdir, "guida"))
    try:
        with open(os.path.join(workdir, "guida.xml"), encoding="utf-8", errors="replace") as xml:
            text = xml.read()
    except OSError:
        return ["pdftohtml wrote nothing"]
    outside = []
    for page in re.finditer(r'<page number="(\d+)"[^>]*height="(\d+)" width="(\d+)">(.*?)</page>', text, re.S):
        height, width = int(page.group(2)), int(page.group(3))
        margin = width * 18 / 210 - 2   # the margin, less a rounding's worth
        for image in re.finditer(r'<image top="(-?\d+)" left="(-?\d+)" width="(\d+)" height="(\d+)"', page.group(4)):
            top, left, across, down = (int(value) for value in image.groups())
            if left < margin or left + across > width - margin or top < 0 or top + down > height:
                outside.append("page %s: %s" % (page.group(1), image.group(0)))
    return outside


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--workdir", required=True)
    args = parser.parse_args()
    data = os.path.join(args.source, "data")
    shutil.rmtree(args.workdir, ignore_errors=True)
    os.makedirs(args.workdir)

    desktop = run("desktop-file-validate", os.path.join(data, "example.quadrilo.Quadrilo.desktop"))
    check("desktop entry valid", desktop.returncode == 0 and not desktop.stdout.strip(), desktop.stdout + desktop.stderr)
    metainfo_path = os.path.join(data, "example.quadrilo.Quadrilo.metainfo.xml")
    metainfo = run("appstreamcli", "validate", "--no-net", metainfo_path)
    check("metainfo valid", metainfo.returncode == 0, metainfo.stdout + metainfo.stderr)
    with open(metainfo_path, encoding="utf-8") as text:
        placeholders = re.findall(r"[\w.@/:-]*\.example\b[\w./-]*", text.read())
    check("metainfo gives no placeholder address", not placeholders, placeholders)

    check_manual(os.path.join(data, "man", "quadrilo-archivio.1"),
                 ["nuovo", "utente", "mostra", "copia", "ripristina", "giornaliero", ".sha256"])
    check_manual(os.path.join(data, "man", "quadrilo.1"), ["Prot/", "Backup/", "Registri/", ".sha256"])

    guide = os.path.join(args.build, "doc", "generated", "Guida.pdf")
    if check("guide built", os.path.isfile(guide), guide):
        pages = run("pdfinfo", guide).stdout
        count = int(next((line.split()[-1] for line in pages.splitlines() if line.startswith("Pages:")), "0"))
        text = run("pdftotext", guide, "-").stdout
        check("guide has its chapters and pictures", count >= 5 and "Quadrilo" in text and "Protocolla" in text,
              "%d pages" % count)
        images = run("pdfimages", "-list", guide).stdout.splitlines()[2:]
        check("guide shows the screenshots", len(images) >= 5, "%d images" % len(images))
        check("guide has a table of contents and a keyboard chapter",
              "Indice" in text and "Lavorare con la tastiera" in text)
        outline = run("pdftohtml", "-xml", "-i", "-stdout", "-f", "1", "-l", "1", guide).stdout
        bookmarks = re.findall(r"<item page=\"(\d+)\">([^<]*)</item>", outline)
        check("guide has bookmarks for its chapters and sections",
              len(bookmarks) >= 40 and any("tastiera" in title for _, title in bookmarks)
              and all(1 <= int(page) <= count for page, _ in bookmarks), bookmarks[:5])
        outside = pictures_outside(guide, args.workdir)
        check("guide shows its pictures whole, within the text width", not outside, outside)

    made = run("cpack", "-G", "DEB", "-B", args.workdir, cwd=args.build)
    debs = [name for name in os.listdir(args.workdir) if name.endswith(".deb")]
    if not check("cpack makes a .deb", made.returncode == 0 and len(debs) == 1, made.stdout[-2000:] + made.stderr[-2000:]):
        return 1
    deb = os.path.join(args.workdir, debs[0])
    fields = run("dpkg-deb", "-f", deb, "Package", "Version", "Depends").stdout
    check("the package declares its libraries and Qt's Italian texts",
          all(name in fields for name in ("libqt6widgets6", "libgsf-1", "libnettle", "libsane", "qt6-translations-l10n")),
          fields)
    control = run("dpkg-deb", "-f", deb).stdout
    check("the package gives no placeholder address", ".example" not in control, control)
    lintian = run("lintian", "--fail-on", "error", deb)
    errors = [line for line in lintian.stdout.splitlines() if line.startswith("E:")]
    check("lintian finds no error in the package", lintian.returncode == 0 and not errors,
          "\n".join(errors) or lintian.stderr[-2000:])
    contents = run("dpkg-deb", "-c", deb).stdout
    for path in ("./usr/bin/quadrilo", "./usr/bin/quadrilo-archivio",
                 "./usr/share/applications/example.quadrilo.Quadrilo.desktop",
                 "./usr/share/metainfo/example.quadrilo.Quadrilo.metainfo.xml",
                 "./usr/share/icons/hicolor/scalable/apps/example.quadrilo.Quadrilo.svg",
                 "./usr/share/icons/hicolor/48x48/apps/example.quadrilo.Quadrilo.png",
                 "./usr/share/man/man1/quadrilo.1.gz", "./usr/share/man/man1/quadrilo-archivio.1.gz",
                 "./usr/share/quadrilo/Guida.pdf", "./usr/share/doc/quadrilo/copyright",
                 "./usr/share/doc/quadrilo/changelog.gz"):
        check("the package holds %s" % path, path in contents)

    # Unpacked, the program runs from /usr/bin's layout without a display.
    root = os.path.join(args.workdir, "root")
    run("dpkg-deb", "-x", deb, root)
    version = run(os.path.join(root, "usr", "bin", "quadrilo"), "--version")
    check("the packaged program answers --version without a display",
          version.returncode == 0 and version.stdout.startswith("Quadrilo "), version.stdout + version.stderr)

    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
