#!/usr/bin/env python3
"""The program as a person uses it: login, the Entrata register, the users.

    dbus-run-session -- /usr/bin/python3 scenarios_test.py --program quadrilo
        --archivio quadrilo-archivio --workbook e2e-workbook --workdir DIR [SCENARIO...]

Each scenario starts the program on a fresh copy of the e2e-workbook folder
(users Rossi/alfa and rossi/beta; Entrata 1 "Lettera A", 2 "Lettera B",
1 "Lettera C"), drives it with real clicks and keys, and reads the file back
with quadrilo-archivio. Ends with "N passed, M failed".
"""

import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_common as e2e  # noqa: E402
from e2e_common import check  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
MAIN_TITLE = "Quadrilo versione 3.2"
LOGIN_TITLE = "Quadrilo versione 3.1 "
QUIET = 3.0   # seconds in which no box may appear


def login_fields(program):
    window = program.window(LOGIN_TITLE)
    user = e2e.child(e2e.child(window, role="combo box"), role="text")
    password = e2e.child(window, "Password:", "password text")
    return window, user, password


def log_in(program, name, password):
    window, user_field, password_field = login_fields(program)
    e2e.type_into(user_field, name)
    e2e.type_into(password_field, password)
    e2e.press(e2e.child(window, "Entra", "push button"))
    program.answer("Utente Autorizzato", "OK")
    return program.window(MAIN_TITLE, prefix=True)


def menu(program, window, *path):
    """Opens menu items one after the other with real clicks."""
    e2e.press(e2e.child(window, path[0], "menu item"))
    for caption in path[1:]:
        e2e.press(e2e.child(program.app, caption, "menu item"))


def entrata_panel(program):
    main = log_in(program, "Rossi", "alfa")
    menu(program, main, "Quadrilo", "Gestione in Entrata")
    return e2e.child(main, " Prot. in Entrata", "label").parent


def after_label(panel, caption):
    """The child of panel that follows its label caption."""
    # Only the panel's own children: a search of the whole panel walks the calendars' cells.
    siblings = list(panel.children)
    for index, node in enumerate(siblings[:-1]):
        if node.roleName == "label" and node.name == caption:
            return siblings[index + 1]
    raise e2e.E2eError("no label %r" % caption)


def register_list(panel):
    """The register list, by the name its caption gives it."""
    return e2e.wait_for("the register list", lambda: panel.findChild(
        lambda n: n.name == "Lista/ Seleziona  Protocolli" and n.roleName != "label" and n.showing,
        retry=False, requireResult=False))


def labelled_field(panel, caption):
    """The text field of panel named caption, or else the one after the label caption."""
    for node in panel.children:
        if node.roleName == "text" and node.name == caption:
            return node
    after = after_label(panel, caption)
    return after if after.roleName == "text" else e2e.child(after, role="text")


def rows(table):
    grid = table.queryTable()
    return [[grid.getAccessibleAt(row, column).name for column in range(grid.nColumns)] for row in range(grid.nRows)]


def press_row(table, row):
    """A real click on the first cell of row (0 is the first row)."""
    e2e.press(table.queryTable().getAccessibleAt(row, 0))


def row_with(table, header, text):
    """The index of the row whose column header holds text."""
    headers = [node.name for node in table.children if node.roleName == "table column header"]
    column = headers.index(header)
    for index, texts in enumerate(rows(table)):
        if texts[column] == text:
            return index
    raise e2e.E2eError("no row with %s %r: %r" % (header, text, rows(table)))


def cell(cells, sheet, address):
    return cells.get((sheet, address), (None, None))


def check_cell(name, cells, sheet, address, expected):
    """expected is (type, value), or (None, None) for an empty cell."""
    found = cell(cells, sheet, address)
    return check(name, found == expected, found)


def changed_cells(program, before, what):
    """The file once it differs from before (the program saved it)."""
    return e2e.wait_for_cells(program.args, program.workbook, lambda now: now != before, what)


# ---------------------------------------------------------------- scenarios

def header_row(args):
    """The column headers of the users table are not a user."""
    with e2e.Program(args, "header-row") as program:
        window, user, password = login_fields(program)
        e2e.type_into(user, "USERID")
        e2e.type_into(password, "PWD")
        e2e.press(e2e.child(window, "Entra", "push button"))
        time.sleep(QUIET)
        shown = [(title, text) for title, text, _ in program.boxes()]
        check("header row: no box after Entra", not shown, shown)
        check("header row: the login window stays", window.showing)
        check("header row: no main window", not program.find_window(MAIN_TITLE, prefix=True))
        program.kill()
    cells = e2e.cells(args, program.workbook)
    check_cell("header row: Varie P1 is still the header", cells, "Varie", "P1", ("text", "Accesso"))


def case_differing_name(args):
    """"rossi" typed with real keys logs in as rossi, not as Rossi."""
    with e2e.Program(args, "case-name") as program:
        window, user, password = login_fields(program)
        e2e.press(user)
        e2e.wait_for("the focus in the user field", lambda: user.focused)
        e2e.type_keys("rossi")
        e2e.key("Tab")
        e2e.wait_for("the focus in the password field", lambda: password.focused)
        check("case name: the user field keeps 'rossi' after Tab", user.text == "rossi", repr(user.text))
        e2e.type_keys("beta")
        e2e.press(e2e.child(window, "Entra", "push button"))
        title = program.answer("Utente Autorizzato", "OK")
        check("case name: the box's title", title == "Quadrilo", repr(title))
        check("case name: the main window shows",
              e2e.within("the main window", lambda: program.find_window(MAIN_TITLE, prefix=True)))
        cells = e2e.wait_for_cells(args, program.workbook,
                                   lambda now: cell(now, "Varie", "P3")[1] is not None, "the login stamp")
    p3 = cell(cells, "Varie", "P3")
    check("case name: Varie P3 is stamped with rossi", str(p3[1]).startswith("rossi"), p3)
    check_cell("case name: Varie P2 stays empty", cells, "Varie", "P2", (None, None))


def kill_after_insert(args):
    """Once " Protocollo inserito " shows, the record is in the file."""
    with e2e.Program(args, "kill-after-insert") as program:
        panel = entrata_panel(program)
        e2e.type_into(labelled_field(panel, "Data"), "09/12/2026")
        e2e.type_into(labelled_field(panel, "Contatto/Mittente/Destinatario"), "ENTE TEST")
        e2e.type_into(labelled_field(panel, "Oggetto"), "Prova di salvataggio")
        e2e.press(e2e.child(panel, "Protocolla", "push button"))
        title = program.answer(" Vuoi Inserire questo Protocollo in Entrata ?", "Sì")
        check("insert: the question's title", title == " Quadrilo", repr(title))
        title, _ = program.message_box(" Protocollo inserito ")
        program.kill()
        check("insert: the box's title", title == "Quadrilo", repr(title))
    cells = e2e.cells(args, program.workbook)
    check_cell("insert: Entrata A5 is number 3", cells, "Entrata", "A5", ("number", "3"))
    check_cell("insert: Entrata F5 is the correspondent", cells, "Entrata", "F5", ("text", "ENTE TEST"))
    check_cell("insert: Entrata G5 is the subject", cells, "Entrata", "G5", ("text", "Prova di salvataggio"))
    check_cell("insert: the Entrata counter is 3", cells, "Varie", "IV1", ("number", "3"))


def file_too_large(args):
    """A save the disk cannot take is told; nothing is lost or left half-written."""
    with e2e.Program(args, "file-too-large") as program:
        panel = entrata_panel(program)
        before = sha256_of(program.workbook)
        # From here on the program may write no file beyond half the workbook.
        limit = os.path.getsize(program.workbook) // 2
        resource.prlimit(program.process.pid, resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))
        e2e.type_into(labelled_field(panel, "Data"), "09/12/2026")
        e2e.type_into(labelled_field(panel, "Contatto/Mittente/Destinatario"), "ENTE PIENO")
        e2e.type_into(labelled_field(panel, "Oggetto"), "Disco pieno")
        e2e.press(e2e.child(panel, "Protocolla", "push button"))
        program.answer(" Vuoi Inserire questo Protocollo in Entrata ?", "Sì")
        program.answer("ERRORE: Il salvataggio del file %s non è riuscito; il file precedente è rimasto intatto. "
                       "Motivo: file troppo grande.\nL'ultima operazione NON è registrata nel file: resta nel "
                       "programma aperto e sarà salvata con il prossimo salvataggio riuscito." % program.workbook, "OK")
        check("full: the workbook is as it was", sha256_of(program.workbook) == before)
        leftovers = [name for name in os.listdir(program.folder) if "salvataggio" in name]
        check("full: no temporary file is left", not leftovers, leftovers)
        resource.prlimit(program.process.pid, resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        check("full: the program goes on", program.process.poll() is None)
        # With room again, the next command saves the record kept in the program too.
        e2e.type_into(labelled_field(panel, "Data"), "09/12/2026")
        e2e.type_into(labelled_field(panel, "Contatto/Mittente/Destinatario"), "ENTE CON POSTO")
        e2e.type_into(labelled_field(panel, "Oggetto"), "Disco liberato")
        e2e.press(e2e.child(panel, "Protocolla", "push button"))
        program.answer(" Vuoi Inserire questo Protocollo in Entrata ?", "Sì")
        program.message_box(" Protocollo inserito ")
    cells = e2e.cells(args, program.workbook)
    check_cell("full: the first record landed with the next save", cells, "Entrata", "G5", ("text", "Disco pieno"))
    check_cell("full: the second record", cells, "Entrata", "G6", ("text", "Disco liberato"))


def repeated_number(args):
    """The third row, number 1 again, is the one modified and deleted."""
    with e2e.Program(args, "repeated-number") as program:
        panel = entrata_panel(program)
        register = register_list(panel)
        subject = labelled_field(panel, "Oggetto")
        before = e2e.cells(args, program.workbook)
        press_row(register, 2)
        e2e.wait_for("the third record in the fields", lambda: subject.text == "Lettera C")
        e2e.type_into(subject, "Lettera C corretta")
        e2e.press(e2e.child(panel, "Modifica", "push button"))
        program.answer("Vuoi modificare protocollo  selezionato  ?", "Sì")
        title = program.answer("Protocollo  Modificato", "OK")
        check("modify: the box's title", title == "Brenvaldo", repr(title))
        cells = changed_cells(program, before, "the modification saved")
        check_cell("modify: Entrata G4 is the new subject", cells, "Entrata", "G4", ("text", "Lettera C corretta"))
        check_cell("modify: Entrata G2 is untouched", cells, "Entrata", "G2", ("text", "Lettera A"))

        before = cells
        press_row(register, 2)
        check("delete: the third row is the modified record",
              e2e.within("the record in the fields", lambda: subject.text == "Lettera C corretta", 5),
              repr(subject.text))
        e2e.press(e2e.child(panel, "Elimina", "push button"))
        program.answer("Si vuole eliminare il protocollo  selezionato ?\nProtocollo n. 1 in Entrata", "Sì")
        title = program.answer("Operazione eseguita", "OK")
        check("delete: the box's title", title == " Brenvaldo", repr(title))
        cells = changed_cells(program, before, "the deletion saved")
    subjects = [cell(cells, "Entrata", "G%d" % row)[1] for row in (2, 3)]
    check("delete: rows 2 and 3 keep Lettera A and Lettera B", subjects == ["Lettera A", "Lettera B"], subjects)
    row4 = {address: value for (sheet, address), value in cells.items()
            if sheet == "Entrata" and address[1:] == "4"}
    check("delete: row 4 is empty", not row4, row4)


def last_user(args):
    """The last user who can log in cannot be deleted."""
    with e2e.Program(args, "last-user") as program:
        main = log_in(program, "Rossi", "alfa")
        e2e.press(e2e.child(main, "Utenti/Password", "menu item"))
        _, prompt = program.message_box("Digita  la Password  di Accesso Area Utenti")
        e2e.type_into(e2e.child(prompt, role="password text"), "area")
        e2e.press(e2e.button_of(prompt, "OK"))
        panel = e2e.child(main, "Utente/Password", "panel")
        before = e2e.cells(args, program.workbook)

        users = after_label(panel, "Utenti Abilitati")
        press_row(users, row_with(users, "USERID", "rossi"))
        e2e.press(e2e.child(panel, "Cancella Utente", "push button"))
        program.answer("Vuoi eliminare l'Utente  selezionato  ?", "Sì")
        cells = changed_cells(program, before, "the deletion saved")
        row3 = {address: value for (sheet, address), value in cells.items()
                if sheet == "Varie" and address in ("K3", "L3", "M3", "N3", "O3")}
        check("users: row 3 K..O emptied", not row3, row3)

        press_row(users, row_with(users, "USERID", "Rossi"))
        e2e.press(e2e.child(panel, "Cancella Utente", "push button"))
        refusal = (" ERRORE: Non si può eliminare l'ultimo Utente abilitato:"
                   " nessuno potrebbe più entrare nel programma !")
        shown = e2e.wait_for("a box", lambda: program.boxes())
        texts = [(title, text) for title, text, _ in shown]
        if check("users: the last user is refused", texts == [("Quadrilo", refusal)], texts):
            program.answer(refusal, "OK")
        else:
            # Yes to whatever is asked, as a hurried user would: the file shows what that costs.
            while shown:
                _, text, box = shown[0]
                program.answer(text, "Sì" if e2e.has_button(box, "Sì") else "OK")
                try:
                    shown = e2e.wait_for("another box", lambda: program.boxes(), QUIET)
                except e2e.E2eError:
                    shown = []
            changed_cells(program, cells, "the deletion saved")
        program.kill()
    cells = e2e.cells(args, program.workbook)
    check_cell("users: Varie N2 is still Rossi", cells, "Varie", "N2", ("text", "Rossi"))


# What a person reads or uses on a panel; cells and headers scroll with their list.
CONTROLS = {"push button", "text", "password text", "combo box", "check box", "radio button",
            "label", "table", "tree", "tree table", "list", "calendar", "page tab"}
SCREEN = (0, 0, 1366, 768)


def controls(node):
    """The showing controls under node, hidden subtrees (a closed calendar) skipped."""
    found = []
    for each in node.children:
        try:
            if not each.showing:
                continue
            role = each.roleName
        except Exception:
            continue
        if role in CONTROLS:
            found.append(each)
        if role not in ("table", "tree", "tree table", "list", "combo box", "calendar"):
            found.extend(controls(each))
    return found


def outside(node, box):
    x, y, width, height = node.extents
    bx, by, bwidth, bheight = box
    return x < bx or y < by or x + width > bx + bwidth or y + height > by + bheight or width <= 0 or height <= 0


def check_panel(name, panel, window):
    """Every control of the panel lies whole inside the window."""
    box = window.extents
    cut = ["%s %r at %r" % (node.roleName, node.name, tuple(node.extents)) for node in controls(panel)
           if outside(node, box)]
    check("fits: %s, every control inside the window %r" % (name, tuple(box)), not cut, cut[:8])


def fits_screen(args):
    """On a 1366 x 768 screen every control of every panel shows whole."""
    with e2e.Program(args, "fits-screen") as program:
        main = log_in(program, "Rossi", "alfa")
        e2e.wait_for("the main window maximised", lambda: not outside(main, SCREEN) and main.extents[2] > 1200)
        check("fits: the main window inside the screen", not outside(main, SCREEN), tuple(main.extents))

        menu(program, main, "Quadrilo", "Gestione in Entrata")
        protocol = e2e.child(main, " Prot. in Entrata", "label").parent
        check_panel("Entrata", protocol, main)
        e2e.press(e2e.child(protocol, "Scegli la data dal calendario", "check box"))
        calendar = e2e.child(protocol, "Calendario")
        check_panel("calendar", calendar.parent, main)
        e2e.press(e2e.child(protocol, "Scegli la data dal calendario", "check box"))
        e2e.press(e2e.child(protocol, "Seleziona Contatto", "push button"))
        picker = e2e.child(main, "Seleziona Contatto", "tree").parent
        check_panel("contact picker", picker, main)
        check_panel("Entrata with the picker open", protocol, main)
        e2e.press(e2e.child(protocol, "Scegli la data dal calendario", "check box"))
        check_panel("Entrata with the calendar and the picker open", protocol, main)
        register = register_list(protocol)
        row = register.queryTable().getAccessibleAt(0, 0).extents[3]
        shown = register.extents[3] // max(1, row) - 1
        check("fits: with the calendar and the picker open the list shows ten rows or more", shown >= 10, shown)
        e2e.press(e2e.child(protocol, "Scegli la data dal calendario", "check box"))

        for entry, title in (("Gestione Contatti", "Gestione Contatto"), ("Impostazioni", "Impostazioni"),
                             ("Stampe", "Stampe")):
            e2e.press(e2e.child(main, entry, "menu item"))
            check_panel(title, e2e.child(main, title, "panel"), main)

        e2e.press(e2e.child(main, "Utenti/Password", "menu item"))
        _, prompt = program.message_box("Digita  la Password  di Accesso Area Utenti")
        e2e.type_into(e2e.child(prompt, role="password text"), "area")
        e2e.press(e2e.button_of(prompt, "OK"))
        check_panel("Utente/Password", e2e.child(main, "Utente/Password", "panel"), main)


def fold(text):
    """Lower case without accents, as a person types a search."""
    return "".join(c for c in unicodedata.normalize("NFD", text) if unicodedata.category(c) != "Mn").casefold()


def shown_records(cells):
    """Entrata's records as the list shows them: {number: folded texts of A..K}, and their dates."""
    records, dates = {}, {}
    row = 2
    while ("Entrata", "A%d" % row) in cells:
        texts = []
        for column in "ABCDEFGHIJK":
            kind, value = cell(cells, "Entrata", "%s%d" % (column, row))
            if kind == "date":
                year, month, day = value.split("-")
                value = "%s/%s/%s" % (day, month, year)
                dates[int(cell(cells, "Entrata", "A%d" % row)[1])] = (int(year), int(month), int(day))
            texts.append(value or "")
        records[int(texts[0])] = fold("\n".join(texts))
        row += 1
    return records, dates


def large_login(args):
    """A large register is read while the login window shows: Annulla at once ends
    the program untouched; a login at once finds the register whole and adds to it."""
    with e2e.Program(args, "large-login", base="base-large") as program:
        before = sha256_of(program.workbook)
        window, _, _ = login_fields(program)
        e2e.press(e2e.child(window, "Annulla", "push button"))
        e2e.wait_for("the program to end", lambda: not program.running())
        check("large: Annulla ends the program", program.process.returncode == 0, program.process.returncode)
        check("large: the workbook is untouched", sha256_of(program.workbook) == before)
        left = [name for name in os.listdir(program.folder) if name.startswith(".")]
        check("large: no lock or temporary file is left", not left, left)
    with e2e.Program(args, "large-login", base="base-large") as program:
        panel = entrata_panel(program)
        listed = register_list(panel).queryTable().nRows
        check("large: the whole register is listed", listed == e2e.LARGE_REGISTER, listed)
        e2e.type_into(labelled_field(panel, "Data"), "09/12/2026")
        enter_protocol(program, panel, "ENTE GRANDE", "Dopo l'accesso")
    cells = e2e.cells(args, program.workbook)
    row = e2e.LARGE_REGISTER + 2
    check_cell("large: the new record follows the register", cells, "Entrata", "A%d" % row,
               ("number", str(e2e.LARGE_REGISTER + 1)))
    check_cell("large: its subject", cells, "Entrata", "G%d" % row, ("text", "Dopo l'accesso"))
    check_cell("large: the first record is still there", cells, "Entrata", "G2", ("text", "Perizia tecnica n. 1"))


def search_scenario(args):
    """Words, an accented word typed plainly, dates and numbers narrow a large register to the right rows."""
    with e2e.Program(args, "search", base="base-large") as program:
        panel = entrata_panel(program)
        register = register_list(panel)
        records, dates = shown_records(e2e.cells(args, program.workbook))
        def count():
            return register.queryTable().nRows

        def shown():
            table = register.queryTable()
            return sorted(int(table.getAccessibleAt(row, 0).name) for row in range(table.nRows))

        check("search: the whole register is listed", count() == len(records), count())
        words = e2e.child(panel, "Cerca", "text")
        since = e2e.child(panel, "Dal", "text")
        until = e2e.child(panel, "Al", "text")
        numbers = e2e.child(panel, "Numeri", "text")

        def expect(name, field, typed, answers):
            e2e.type_into(field, typed)
            wanted = sorted(number for number in records if answers(number))
            try:
                e2e.wait_for("the list to show %d rows" % len(wanted), lambda: count() == len(wanted), 10)
            except e2e.E2eError:
                pass
            got = shown()
            check("search: %s gives the %d records the workbook holds" % (name, len(wanted)), got == wanted and wanted,
                  "%d shown, %d wanted" % (len(got), len(wanted)))

        expect("a word", words, "cesena", lambda n: "cesena" in records[n])
        expect("two words", words, "comune stima", lambda n: "comune" in records[n] and "stima" in records[n])
        expect("an accented word typed plainly", words, "forli parere", lambda n: "forli" in records[n] and "parere" in records[n])
        e2e.type_into(words, " ")
        expect("a date range", since, "1/3/2026", lambda n: dates.get(n, (0,)) >= (2026, 3, 1))
        expect("a date range", until, "31/03/2026", lambda n: (2026, 3, 1) <= dates.get(n, (0,)) <= (2026, 3, 31))
        e2e.type_into(since, " ")
        e2e.type_into(until, " ")
        expect("a number range", numbers, "120-180", lambda n: 120 <= n <= 180)


def libreoffice_lock(args):
    """A lock left on this computer is freed after a question while LibreOffice edits another
    file; a LibreOffice that has the workbook open keeps it."""
    sys.path.insert(0, os.path.join(HERE, "..", "interop"))
    import lo_common
    import socket
    folder = e2e.copy_base(args, "lock-office")
    lock = os.path.join(folder, ".~lock.Protocollo.xls#")
    with open(lock, "w") as f:
        f.write(",anna,%s,08.12.2026 10:00,file:///home/anna;" % socket.gethostname())
    letter = os.path.join(folder, "lettera.xls")
    shutil.copy(os.path.join(HERE, "..", "fixtures", "xls", "freeze-panes-excel.xls"), letter)
    with lo_common.Office() as office:
        document = office.load(letter, read_only=False)
        with e2e.Program(args, "lock-office", fresh=False) as program:
            asked = ("Risulta che il database Protocollo.xls è già aperto da anna sul computer %s dal 08/12/2026 10:00, "
                     "ma nessun programma di questo computer lo sta più usando: il programma che lo aveva aperto si è "
                     "chiuso senza liberarlo.\nVuoi liberarlo e aprire l'applicazione ?" % socket.gethostname())
            program.answer(asked, "Sì")
            log_in(program, "Rossi", "alfa")
            program.kill()
        lo_common.close(document)
        # The lock the killed program left would make LibreOffice ask.
        os.remove(lock)
        workbook = office.load(os.path.join(folder, "Protocollo.xls"), password="Mora4715", read_only=False)
        with e2e.Program(args, "lock-office", fresh=False) as program:
            refused = e2e.wait_for("the box of a workbook in use", lambda: [
                (title, text) for title, text, _ in program.boxes()
                if text.startswith("ERRORE: Risulta che il database Protocollo.xls è già aperto")])
            check("lock: LibreOffice's open workbook is refused with the stop box",
                  refused[0][0] == "Quadrilo" and "\n\nIl file risulta aperto" in refused[0][1], refused)
            program.answer(refused[0][1], "OK")
            check("lock: the program ends", e2e.within("the end", lambda: not program.running()))
        lo_common.close(workbook)


def no_printer(args):
    """Without any printer the printer window and the label say so, and how to add one."""
    nowhere = os.path.join(args.workdir, "no-cups.sock")   # no print service answers there
    with e2e.Program(args, "no-printer", env={"CUPS_SERVER": nowhere}) as program:
        main = log_in(program, "Rossi", "alfa")
        found = "Su questo computer non è stata trovata nessuna stampante."
        menu(program, main, "Quadrilo", "Gestione in Entrata")
        panel = e2e.child(main, " Prot. in Entrata", "label").parent
        e2e.type_into(labelled_field(panel, "Data"), "09/12/2026")
        e2e.type_into(labelled_field(panel, "Contatto/Mittente/Destinatario"), "ENTE TEST")
        for caption in ("Settore di appartenenza", "Assegnata a:"):
            e2e.type_into(e2e.child(after_label(panel, caption), role="text"), "Segreteria")
        e2e.press(e2e.child(panel, "StampaEtichetta", "push button"))
        boxes = e2e.wait_for("a box", lambda: program.boxes())
        _, text, _ = boxes[0]
        check("no printer: the label says none was found",
              text.startswith(" ERRORE: L'etichetta non è stata stampata !\n" + found), text)
        program.answer(text, "OK")

        e2e.press(e2e.child(main, "Stampe", "menu item"))
        e2e.press(e2e.child(e2e.child(main, "Stampe", "panel"), "Stampa Lista Progressivi in  Entrata", "push button"))
        window = program.window("Seleziona Stampante")
        said = [node.name for node in window.findChildren(lambda n: n.roleName == "label")]
        check("no printer: the window says none was found", any(text.startswith(found) for text in said), said)
        e2e.press(e2e.child(window, "Seleziona", "push button"))
        boxes = e2e.wait_for("a box", lambda: program.boxes())
        _, text, _ = boxes[0]
        check("no printer: Seleziona tells how to add one",
              text.startswith(" ERRORE: La stampa non è stata eseguita !\n" + found + "\nPer aggiungerne una:"), text)
        program.answer(text, "OK")


def daily_register(args):
    """The daily register of a busy day: each page names the day and the owner, repeats the
    table's header and is numbered out of all; no header word is broken."""
    import datetime
    import subprocess
    today = datetime.date.today()
    with e2e.Program(args, "daily", base="base-busy") as program:
        main = log_in(program, "Rossi", "alfa")
        e2e.press(e2e.child(main, "Stampe", "menu item"))
        e2e.press(e2e.child(e2e.child(main, "Stampe", "panel"), "Registro giornaliero", "push button"))
        window = program.window("Registro giornaliero")
        e2e.press(e2e.child(window, "Crea", "push button"))
        pdf = os.path.join(program.folder, "Registri", "Registro-giornaliero-%s.pdf" % today.isoformat())
        e2e.wait_for("the daily register", lambda: os.path.exists(pdf) and os.path.exists(pdf + ".sha256"))
        told = e2e.wait_for("the box that tells where it is", lambda: [text for _, text, _ in program.boxes()
                                                                         if text.startswith("Il registro giornaliero è stato scritto")])
        program.answer(told[0], "OK")
        # The year's summary: its counts are those of the cells.
        e2e.press(e2e.child(e2e.child(main, "Stampe", "panel"), "Riepilogo dell'anno", "push button"))
        answer_input(program, "Anno del riepilogo:", str(today.year))
        summary = os.path.join(program.folder, "Registri", "Riepilogo-%d.pdf" % today.year)
        e2e.wait_for("the year's summary", lambda: os.path.exists(summary))
        cells = e2e.cells(args, program.workbook)
    for sheet in ("Entrata", "Uscita"):
        counted = sum(1 for (name, address), (kind, value) in cells.items()
                      if name == sheet and address.startswith("B") and address != "B1" and kind == "date"
                      and value.startswith(str(today.year)))
        text = " ".join(subprocess.run(["pdftotext", summary, "-"], capture_output=True, text=True).stdout.split())
        said = "Registro in %s: nessun protocollo." % sheet if counted == 0 else \
            "Registro in %s: {:,} protocolli".format(counted).replace(",", ".") % sheet
        check("summary: %s counts %d protocols of the year, as its cells" % (sheet, counted), said in text, text[:400])
    pages = [page for page in subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True,
                                             text=True).stdout.split("\f") if page.strip()]
    check("daily: a busy day takes several pages", len(pages) > 1, len(pages))
    day = today.strftime("%d/%m/%Y")
    for number, page in enumerate(pages, 1):
        check("daily: page %d names the day and the owner" % number,
              "Registro giornaliero di protocollo del %s" % day in page and "Comune di Prova" in page, page[:300])
        check("daily: page %d is numbered out of all" % number, "Pagina %d di %d" % (number, len(pages)) in page, page[-300:])
        words = page.split()
        check("daily: page %d has the header, its words whole" % number,
              all(word in words for word in ("Corrispondenza", "Documento", "Settore", "Assegnato", "Destinatario")), page[:600])
        check("daily: page %d has the sector whole" % number, "Commerciale" in words, page[:600])


def enter_in_user_field(args):
    """The password typed first, then the name and Enter: that logs in."""
    with e2e.Program(args, "enter-login") as program:
        window, user, password = login_fields(program)
        e2e.type_into(password, "alfa")
        e2e.press(user)
        e2e.wait_for("the focus in the user field", lambda: user.focused)
        e2e.type_keys("Rossi")
        e2e.key("Return")
        title = program.answer("Utente Autorizzato", "OK")
        check("enter: the box's title", title == "Quadrilo", repr(title))
        check("enter: the main window shows",
              e2e.within("the main window", lambda: program.find_window(MAIN_TITLE, prefix=True)))


def delete_across_registers(args):
    """Both registers listed under the Uscita title: the question names the Entrata record, and Enter answers No."""
    with e2e.Program(args, "delete-both") as program:
        main = log_in(program, "Rossi", "alfa")
        menu(program, main, "Quadrilo", "Gestione in Uscita")
        panel = e2e.child(main, " Prot. in Uscita", "label").parent
        e2e.press(e2e.child(panel, "Entrambi i registri", "check box"))
        register = register_list(panel)
        subject = labelled_field(panel, "Oggetto")
        e2e.wait_for("the Entrata records listed", lambda: len(rows(register)) == 3)
        before = e2e.cells(args, program.workbook)
        press_row(register, row_with(register, "Oggetto", "Lettera B"))
        e2e.wait_for("the record in the fields", lambda: subject.text == "Lettera B")
        e2e.press(e2e.child(panel, "Elimina", "push button"))
        question = "Si vuole eliminare il protocollo  selezionato ?\nProtocollo n. 2 in Entrata"
        _, box = program.message_box(question)
        e2e.wait_for("the question to be active", lambda: e2e.active(box))
        e2e.key("Return")
        e2e.wait_for("the question to close", lambda: not program.boxes())
        time.sleep(QUIET)
        shown = [text for _, text, _ in program.boxes()]
        check("delete both: Enter answers No, no box follows", not shown, shown)
        program.kill()
    cells = e2e.cells(args, program.workbook)
    check("delete both: the workbook is unchanged", cells == before)


def answer_input(program, prompt, text, role="text"):
    """Types text into the input box that asks prompt (its field of role), and presses OK."""
    _, box = program.message_box(prompt)
    e2e.wait_for("the box %r to be active" % prompt, lambda: e2e.active(box))
    e2e.type_into(e2e.child(box, role=role), text)
    e2e.press(e2e.button_of(box, "OK"))
    e2e.wait_for("the box %r to close" % prompt, lambda: not any(shown == prompt for _, shown, _ in program.boxes()))


def libreoffice(script, *arguments):
    """A LibreOffice driver of tests/interop, run with the password; its output."""
    path = os.path.join(HERE, "..", "interop", script)
    run = subprocess.run([sys.executable, path] + list(arguments) + ["--password", "Mora4715"], capture_output=True,
                         text=True, timeout=300)
    if run.returncode != 0:
        raise e2e.E2eError("%s failed: %s" % (script, run.stderr[-2000:]))
    return run.stdout


COMPLIANT_QUESTION = ("Attivare il registro conforme al DPR 445/2000 ?\nLe registrazioni non si eliminano ma si annullano, con "
                      "il motivo; numero e data sono dati dal programma e non si modificano; la modifica di "
                      "mittente/destinatario, oggetto, data e tipo del documento chiede il motivo. La numerazione "
                      "riparte da 1 ogni anno e il numero si legge con l'anno: 0000001/2027.")


def enter_protocol(program, panel, sender, subject):
    e2e.type_into(labelled_field(panel, "Contatto/Mittente/Destinatario"), sender)
    e2e.type_into(labelled_field(panel, "Oggetto"), subject)
    e2e.press(e2e.child(panel, "Protocolla", "push button"))
    program.answer(" Vuoi Inserire questo Protocollo in Entrata ?", "Sì")
    program.answer(" Protocollo inserito ", "OK")


def legal_register(args):
    """The register kept as DPR 445/2000 asks: turned on in the settings, a protocol registered, its
    subject changed with a reason, then cancelled with a reason; the row stays with its number and
    mark, the next entry takes the next number, the history holds the three events, LibreOffice reads
    the same. A subject changed in LibreOffice is named by verifica and at the next login, where it
    is accepted with the users area's password."""
    import datetime
    today = datetime.date.today().strftime("%d/%m/%Y")
    shown = "0000003/%d" % datetime.date.today().year   # numbered by year once the register is compliant
    with e2e.Program(args, "legal") as program:
        main = log_in(program, "Rossi", "alfa")
        e2e.press(e2e.child(main, "Impostazioni", "menu item"))
        e2e.press(e2e.child(main, "Registro conforme al DPR 445/2000", "check box"))
        program.answer(COMPLIANT_QUESTION, "Sì")
        program.answer("Operazione eseguita: registro conforme al DPR 445/2000 attivato", "OK")
        menu(program, main, "Quadrilo", "Gestione in Entrata")
        panel = e2e.child(main, " Prot. in Entrata", "label").parent
        date = labelled_field(panel, "Data")
        check("legal: the date is today's", date.text == today, repr(date.text))
        enter_protocol(program, panel, "COMUNE DI PROVA", "Domanda di contributo")
        register = register_list(panel)
        subject = labelled_field(panel, "Oggetto")
        e2e.wait_for("the new record listed", lambda: len(rows(register)) == 4)
        press_row(register, row_with(register, "Oggetto", "Domanda di contributo"))
        e2e.wait_for("the record in the fields", lambda: subject.text == "Domanda di contributo")
        e2e.type_into(subject, "Domanda di contributo 2027")
        e2e.press(e2e.child(panel, "Modifica", "push button"))
        program.answer("Vuoi modificare protocollo  selezionato  ?", "Sì")
        answer_input(program, "Motivo della modifica di Oggetto del protocollo %s in Entrata:" % shown, "Anno sbagliato")
        program.answer("Protocollo  Modificato", "OK")
        e2e.wait_for("the change listed", lambda: "Domanda di contributo 2027" in [r[6] for r in rows(register)])
        press_row(register, row_with(register, "Oggetto", "Domanda di contributo 2027"))
        e2e.wait_for("the record in the fields", lambda: subject.text == "Domanda di contributo 2027")
        e2e.press(e2e.child(panel, "Elimina", "push button"))
        program.answer("Si vuole annullare il protocollo  selezionato ?\nProtocollo n. %s in Entrata" % shown, "Sì")
        answer_input(program, "Motivo dell'annullamento o estremi del provvedimento", "Determina n. 7")
        program.answer("Operazione eseguita: protocollo %s in Entrata annullato" % shown, "OK")
        e2e.wait_for("the mark in the list", lambda: shown + " ANNULLATO" in [r[0] for r in rows(register)])
        e2e.press(e2e.child(panel, "Pulisci", "push button"))
        enter_protocol(program, panel, "COMUNE DI PROVA", "Seconda domanda")
        cells = e2e.wait_for_cells(args, program.workbook, lambda c: cell(c, "Entrata", "A6") == ("number", "4"),
                                   "the next record saved")
        e2e.press(e2e.child(main, "Stampe", "menu item"))
        e2e.press(e2e.child(e2e.child(main, "Stampe", "panel"), "Registro giornaliero", "push button"))
        e2e.press(e2e.child(program.window("Registro giornaliero"), "Crea", "push button"))
        pdf = os.path.join(program.folder, "Registri", "Registro-giornaliero-%s.pdf" % datetime.date.today().isoformat())
        e2e.wait_for("the daily register", lambda: os.path.exists(pdf + ".sha256"))
        program.kill()
    daily = " ".join(subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True).stdout.split())
    check("legal: the daily register lists the cancellation with its reason",
          "Annullamenti e modifiche del giorno" in daily and "Annullamento Rossi" in daily and "Determina n. 7" in daily,
          daily[-1500:])
    check_cell("legal: the cancelled record keeps its number", cells, "Entrata", "A5", ("number", "3"))
    check_cell("legal: and its subject", cells, "Entrata", "G5", ("text", "Domanda di contributo 2027"))
    check_cell("legal: the mark", cells, "Entrata", "M5", ("text", "ANNULLATO"))
    check_cell("legal: the operator", cells, "Entrata", "O5", ("text", "Rossi"))
    check_cell("legal: the reason", cells, "Entrata", "P5", ("text", "Determina n. 7"))
    history = subprocess.run([args.archivio, "storico", program.workbook, "Entrata", "3"], capture_output=True, text=True).stdout
    entries = [line.split("\t") for line in history.splitlines()[1:]]
    check("legal: three events in the history", [e[4] for e in entries] == ["Inserimento", "Modifica", "Annullamento"], history)
    check("legal: by the user logged in", all(e[1] == "Rossi" for e in entries), history)
    check("legal: the change with old and new subject and its reason",
          len(entries) == 3 and entries[1][6] == "Oggetto: «Domanda di contributo» → «Domanda di contributo 2027»"
          and entries[1][5] == "Anno sbagliato" and entries[2][5] == "Determina n. 7", history)
    verified = subprocess.run([args.archivio, "verifica", program.workbook], capture_output=True, text=True)
    check("legal: an untouched archive verifies", verified.returncode == 0, verified.stdout + verified.stderr)

    ours = subprocess.run([args.archivio, "mostra", program.workbook], capture_output=True, text=True).stdout.splitlines()
    theirs = libreoffice("lo_dump.py", program.workbook).splitlines()
    for sheet in ("Entrata", "Storico"):
        mine = [line for line in ours if line.startswith(sheet + "\t")]
        read = [line for line in theirs if line.startswith(sheet + "\t")]
        check("legal: LibreOffice reads %s as the program wrote it" % sheet, mine == read and mine,
              "\n".join(sorted(set(mine) ^ set(read))[:10]))

    # The program was killed: its lock file stays, and LibreOffice would open the file read-only.
    lock = os.path.join(program.folder, ".~lock.Protocollo.xls#")
    if os.path.exists(lock):
        os.remove(lock)
    libreoffice("lo_edit.py", program.workbook, "Entrata", "G6", "Cambiato fuori")
    named = ("Il protocollo 0000004/%d in Entrata è stato modificato fuori dal programma: "
             "Oggetto «Seconda domanda» → «Cambiato fuori»" % datetime.date.today().year)
    verified = subprocess.run([args.archivio, "verifica", program.workbook], capture_output=True, text=True)
    check("legal: verifica names the change", verified.returncode == 1 and verified.stdout == named + "\n", verified.stdout)

    with e2e.Program(args, "legal", fresh=False) as program:
        window, user, password = login_fields(program)
        e2e.type_into(user, "Rossi")
        e2e.type_into(password, "alfa")
        e2e.press(e2e.child(window, "Entra", "push button"))
        program.answer("Utente Autorizzato", "OK")
        program.answer("Lo storico del registro non corrisponde ai protocolli:\n" + named + "\n\nQueste modifiche sono state "
                       "fatte fuori dal programma. Un utente con la Password di Accesso Area Utenti può accettarle nello "
                       "storico a suo nome.", "OK")
        program.answer("Accettare le modifiche nello storico a nome di Rossi ?", "Sì")
        answer_input(program, "Digita  la Password  di Accesso Area Utenti", "area", role="password text")
        program.answer("Operazione eseguita: modifiche accettate nello storico", "OK")
        program.window(MAIN_TITLE, prefix=True)
        program.kill()
    verified = subprocess.run([args.archivio, "verifica", program.workbook], capture_output=True, text=True)
    check("legal: accepted, the archive verifies again", verified.returncode == 0, verified.stdout)


HEADER_WORDS = {"TipoCorrispondenza", "TipoDocumento", "Settore", "Assegnata", "TipoContatto"}


def combo_entries(combo):
    """The entries a drop-down offers, as the accessibility bus lists them."""
    return [node.name for node in combo.findChildren(lambda n: n.roleName == "list item", showingOnly=False)]


def outside_tables(node, role, name=None):
    """The descendants of node of that role (and name), not looking into tables: a large register
    has tens of thousands of cells."""
    for child in node.children:
        if child.roleName == role and name in (None, child.name):
            yield child
        elif child.roleName not in ("table", "tree table", "tree"):
            yield from outside_tables(child, role, name)


def showing_outside_tables(node, role, name):
    return e2e.wait_for("%s %r" % (role, name), lambda: next((found for found in outside_tables(node, role, name)
                                                              if found.showing), None))


def desk_day(args):
    """A day at the desk on a large register with 5,000 contacts: the newest record in view when the
    register opens, a contact found by typing three letters and taken with Enter (in the picker and in
    the sender field), no header word offered by any drop-down, a value added by typing it on the
    settings panel."""
    with e2e.Program(args, "desk", base="base-large") as program:
        panel = entrata_panel(program)
        register = register_list(panel)
        table = register.queryTable()
        # The newest: the last registered up to today (the generated register runs on past it).
        import datetime
        today = datetime.date.today()
        _, dates = shown_records(e2e.cells(args, program.workbook))
        wanted = max(number for number, day in dates.items() if datetime.date(*day) <= today)
        newest = table.getAccessibleAt(wanted - 1, 0)
        top, bottom = register.extents[1], register.extents[1] + register.extents[3]
        check("desk: the newest record in view", newest.name == str(wanted)
              and top < newest.extents[1] and newest.extents[1] + newest.extents[3] <= bottom,
              (wanted, newest.name, tuple(newest.extents), tuple(register.extents)))

        sender = labelled_field(panel, "Contatto/Mittente/Destinatario")
        e2e.press(showing_outside_tables(panel, "push button", "Seleziona Contatto"))
        search = showing_outside_tables(panel, "text", "Cerca contatto")
        e2e.wait_for("the focus in the picker's search", lambda: search.focused)
        time.sleep(0.5)
        newest = register.queryTable().getAccessibleAt(wanted - 1, 0)
        top, bottom = register.extents[1], register.extents[1] + register.extents[3]
        check("desk: the newest record stays in view with the picker open",
              top < newest.extents[1] and newest.extents[1] + newest.extents[3] <= bottom,
              (tuple(newest.extents), tuple(register.extents)))
        e2e.type_keys("zan")
        picker = next(node for node in search.parent.children if node.roleName == "tree")
        e2e.wait_for("one contact left", lambda: picker.queryTable().nRows == 1)
        e2e.key("Return")
        e2e.wait_for("the contact taken", lambda: sender.text == "Zanardelli Ottavio")
        check("desk: the picker narrows to the contact and Enter takes it", sender.text == "Zanardelli Ottavio", sender.text)

        def clear_sender():
            e2e.press(sender)
            e2e.key("ctrl+a", "BackSpace")
            e2e.wait_for("the sender field empty", lambda: sender.text == "")

        clear_sender()
        e2e.type_keys("ottav")
        time.sleep(1)   # the names' list is no child of the application on the bus: what the keys do shows it
        e2e.key("Down")
        check("desk: choosing a name leaves the typed text", sender.text == "ottav", sender.text)
        e2e.key("Return")
        e2e.wait_for("the name taken", lambda: sender.text == "Zanardelli Ottavio")
        check("desk: the sender field offers the contact and Enter takes it", sender.text == "Zanardelli Ottavio", sender.text)

        clear_sender()
        e2e.type_keys("Zanardelli")
        time.sleep(1)
        e2e.key("Return")
        time.sleep(0.5)
        check("desk: Enter without choosing keeps what was typed", sender.text == "Zanardelli", sender.text)

        clear_sender()
        e2e.type_keys("Rossi Mar")
        time.sleep(1)
        subject = labelled_field(panel, "Oggetto")
        e2e.press(subject)
        e2e.wait_for("the focus in Oggetto", lambda: subject.focused)
        e2e.type_keys("Domanda")
        e2e.wait_for("the subject typed", lambda: subject.text == "Domanda", 5)
        check("desk: a click elsewhere while names are offered lands there", sender.text == "Rossi Mar" and subject.text == "Domanda",
              (sender.text, subject.text))

        offered_headers = {}
        for combo in outside_tables(panel, "combo box"):
            entries = combo_entries(combo)
            if HEADER_WORDS & set(entries) or not entries:
                offered_headers[combo.name] = entries
        check("desk: no drop-down offers a header word", not offered_headers, offered_headers)
        print("checked drop-downs:", sorted(combo.name for combo in outside_tables(panel, "combo box")), flush=True)

        main = program.window(MAIN_TITLE, prefix=True)
        e2e.press(showing_outside_tables(main, "menu item", "Impostazioni"))
        settings = showing_outside_tables(main, "panel", "Impostazioni")
        e2e.type_into(e2e.child(settings, "Tipo Corrispondenza", "text"), "Corriere espresso")
        e2e.press(e2e.child(settings, "Inserisci", "push button"))
        program.answer(" Vuoi effettuare l'inserimento ?", "Sì")
        program.answer("Operazione eseguita !", "OK")
        program.kill()
    cells = e2e.cells(args, program.workbook)
    check_cell("desk: the typed value is stored below the list", cells, "Varie", "A4", ("text", "Corriere espresso"))


MAIL = os.path.join(HERE, "..", "fixtures", "mail")


def sha256_of(path):
    import hashlib
    with open(path, "rb") as source:
        return hashlib.sha256(source.read()).hexdigest()


def mail_intake(args):
    """A PEC opened with the program ("Apri con Quadrilo") fills the Entrata form after login and, once
    registered, is kept in Prot byte for byte with its attachment and their fingerprints in the note;
    an e-mail chosen through "Da e-mail…" in the real file dialog fills the form the same way; a file
    that is no message is refused with its reason and leaves nothing."""
    pec = os.path.join(MAIL, "pec.eml")
    with e2e.Program(args, "mail", extra=[pec]) as program:
        main = log_in(program, "Rossi", "alfa")
        program.answer("\"PEC\" non è nell'elenco Tipo Corrispondenza: aggiungerlo?", "Sì")
        panel = e2e.child(main, " Prot. in Entrata", "label").parent
        sender = labelled_field(panel, "Contatto/Mittente/Destinatario")
        subject = labelled_field(panel, "Oggetto")
        e2e.wait_for("the form filled from the PEC", lambda: subject.text == "Richiesta documenti")
        check("mail: the PEC's sender", sender.text == "Mario Rossi", sender.text)
        e2e.press(e2e.child(panel, "Protocolla", "push button"))
        program.answer(" Vuoi Inserire questo Protocollo in Entrata ?", "Sì")
        program.answer(" Protocollo inserito ", "OK")
        prot = os.path.join(program.folder, "Prot")
        kept = os.path.join(prot, "Entrata-3 messaggio.eml")
        e2e.wait_for("the message kept in Prot", lambda: os.path.exists(kept))
        check("mail: the PEC kept byte for byte", open(kept, "rb").read() == open(pec, "rb").read())
        cells = e2e.wait_for_cells(args, program.workbook, lambda now: "Impronta SHA-256" in str(cell(now, "Entrata", "H5")[1]),
                                   "the note with the fingerprints")
        note = cell(cells, "Entrata", "H5")[1] or ""
        check("mail: the note names the message with its SHA-256",
              "Allegato:-Entrata-3 messaggio.eml\\nImpronta SHA-256: " + sha256_of(pec) in note, note[-300:])
        check("mail: the attachment kept", os.path.exists(os.path.join(prot, "Entrata-3 domanda.pdf")), sorted(os.listdir(prot)))
        check("mail: the certification in the note", "Firma del gestore: busta integra" in note, note[:300])

        # "Da e-mail…" through the real file dialog.
        e2e.press(e2e.child(panel, "Da e-mail…", "push button"))
        dialog = program.window("Scegli i messaggi da protocollare", prefix=True)
        name = e2e.child(dialog, role="text")
        e2e.type_into(name, os.path.join(MAIL, "attachments.eml"))
        e2e.key("Return")
        program.answer("\"E-mail\" non è nell'elenco Tipo Corrispondenza: aggiungerlo?", "Sì")
        e2e.wait_for("the form filled from the e-mail", lambda: subject.text == "Relazione tecnica e fattura")
        check("mail: the e-mail's sender", sender.text == "Studio Tecnico Bianchi", sender.text)

        bad = os.path.join(program.folder, "appunti.eml")
        with open(bad, "w") as note_file:
            note_file.write("appunti, non un messaggio\n")
        before = sorted(os.listdir(prot))
        e2e.press(e2e.child(panel, "Pulisci", "push button"))   # the e-mail in the form set aside
        e2e.press(e2e.child(panel, "Da e-mail…", "push button"))
        dialog = program.window("Scegli i messaggi da protocollare", prefix=True)
        e2e.type_into(e2e.child(dialog, role="text"), bad)
        e2e.key("Return")
        program.answer("Il messaggio non si può protocollare: il file non è un messaggio di posta elettronica (manca il mittente).\n"
                       "(appunti.eml)", "OK")
        check("mail: nothing left in Prot by a refused file", sorted(os.listdir(prot)) == before)

        # "Apri con Quadrilo" while the program runs: the running one takes the message.
        second = subprocess.run([args.program, "--cartella", program.folder, os.path.join(MAIL, "forwarded.eml")],
                                capture_output=True, text=True, timeout=30)
        check("mail: a second start hands the message over and ends", second.returncode == 0, second.stderr[-300:])
        e2e.wait_for("the form filled from the handed message", lambda: subject.text == "I: Convocazione")
        check("mail: the running program took it", sender.text == "Anna Verdi", sender.text)


FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def new_year(args):
    """A compliant register across New Year's Eve, the program's clock set by libfaketime: the
    protocol of 31 December takes the next number of 2026, the first of 1 January is 1 of 2027;
    the list shows each with its year and finds each by its year. Then 2026 is closed: its records
    leave the register for Archivio/Protocollo-2026.xls, which LibreOffice reads as written; with
    "Anni precedenti" the record of 31 December is found again, and its change refused. One more
    registered with a 2026 clock after the closing joins that file at the next January start."""
    def clock(moment):
        return {"LD_PRELOAD": FAKETIME, "FAKETIME": "@" + moment, "FAKETIME_DONT_FAKE_MONOTONIC": "1"}

    def log_in_offered_closing(program, answer):
        """Rossi logs in at the day's first start in January and answers the offer to close 2026."""
        window, user_field, password_field = login_fields(program)
        e2e.type_into(user_field, "Rossi")
        e2e.type_into(password_field, "alfa")
        e2e.press(e2e.child(window, "Entra", "push button"))
        program.answer("Utente Autorizzato", "OK")
        program.answer("Nei registri ci sono ancora i protocolli del 2026. Chiudere l'anno 2026 ?\nI suoi protocolli passeranno "
                       "in Archivio/Protocollo-2026.xls, dove restano consultabili; i registri avranno di nuovo posto e si "
                       "salveranno più in fretta.", answer)

    with e2e.Program(args, "new-year", env=clock("2026-12-31 17:30:00")) as program:
        main = log_in(program, "Rossi", "alfa")
        e2e.press(e2e.child(main, "Impostazioni", "menu item"))
        e2e.press(e2e.child(main, "Registro conforme al DPR 445/2000", "check box"))
        program.answer(COMPLIANT_QUESTION, "Sì")
        program.answer("Operazione eseguita: registro conforme al DPR 445/2000 attivato", "OK")
        menu(program, main, "Quadrilo", "Gestione in Entrata")
        panel = e2e.child(main, " Prot. in Entrata", "label").parent
        check("new year: the date of 31 December", labelled_field(panel, "Data").text == "31/12/2026",
              labelled_field(panel, "Data").text)
        enter_protocol(program, panel, "COMUNE DI PROVA", "Auguri di fine anno")
        e2e.wait_for_cells(args, program.workbook, lambda c: cell(c, "Entrata", "G5") == ("text", "Auguri di fine anno"),
                           "the record of 31 December saved")
        program.kill()
    with e2e.Program(args, "new-year", fresh=False, env=clock("2027-01-01 09:15:00")) as program:
        # The day's first start in January offers to close 2026: not yet.
        log_in_offered_closing(program, "No")
        main = program.window(MAIN_TITLE, prefix=True)
        menu(program, main, "Quadrilo", "Gestione in Entrata")
        panel = e2e.child(main, " Prot. in Entrata", "label").parent
        check("new year: the number field offers 1", labelled_field(panel, "Num.Prot.").text == "1",
              labelled_field(panel, "Num.Prot.").text)
        enter_protocol(program, panel, "COMUNE DI PROVA", "Primo protocollo dell'anno")
        register = register_list(panel)
        shown = e2e.wait_for("both records in the list", lambda: [r[0] for r in rows(register)
                                                                  if r[6].startswith(("Auguri", "Primo"))])
        check("new year: each number shows with its year", shown == ["0000003/2026", "0000001/2027"], shown)
        e2e.type_into(e2e.child(panel, "Numeri", "text"), "2027/1")
        e2e.wait_for("the search by year", lambda: len(rows(register)) == 1)
        check("new year: 2027/1 finds the first of 2027", rows(register)[0][6] == "Primo protocollo dell'anno", rows(register))
        e2e.type_into(e2e.child(panel, "Numeri", "text"), "0000003/2026")
        e2e.wait_for("the search of the year before", lambda: len(rows(register)) == 1)
        check("new year: 0000003/2026 finds the last of 2026", rows(register)[0][6] == "Auguri di fine anno", rows(register))
        cells = e2e.wait_for_cells(args, program.workbook, lambda c: cell(c, "Entrata", "A6") == ("number", "1"),
                                   "the first record of 2027 saved")
        # The sender's receipt of the first protocol of 2027, its barcode read back.
        e2e.type_into(e2e.child(panel, "Numeri", "text"), "2027/1")
        e2e.wait_for("the search by year", lambda: len(rows(register)) == 1)
        press_row(register, 0)
        e2e.wait_for("the record in the fields", lambda: labelled_field(panel, "Oggetto").text == "Primo protocollo dell'anno")
        e2e.press(e2e.child(panel, "Ricevuta", "push button"))
        receipt = os.path.join(program.folder, "Prot", "Entrata-0000001-2027 ricevuta.pdf")
        e2e.wait_for("the receipt in Prot", lambda: os.path.exists(receipt))
        program.kill()
    subprocess.run(["pdftoppm", "-r", "300", "-png", receipt, os.path.join(program.folder, "ricevuta")], check=True)
    page = [name for name in os.listdir(program.folder) if name.startswith("ricevuta") and name.endswith(".png")][0]
    read = subprocess.run(["zbarimg", "--quiet", "--raw", os.path.join(program.folder, page)], capture_output=True, text=True)
    check("new year: the receipt's barcode reads as the segnatura", read.stdout.strip() == "E 0000001/2027 01/01/2027", read.stdout)
    text = " ".join(subprocess.run(["pdftotext", receipt, "-"], capture_output=True, text=True).stdout.split())
    check("new year: the receipt says the protocol's number and date",
          "registrato al protocollo n. 0000001/2027 del 01/01/2027" in text, text[:400])
    check_cell("new year: registered on 1 January", cells, "Entrata", "B6", ("date", "2027-01-01"))
    check_cell("new year: the counter counts 2027", cells, "Varie", "IV2", ("number", "2027"))

    # 2026 closed: its records leave the register for their own file, which LibreOffice reads.
    environment = dict(os.environ, **clock("2027-01-02 08:00:00"))
    closing = subprocess.run([args.archivio, "chiudi-anno", program.folder, "2026", "--utente", "Rossi"],
                             capture_output=True, text=True, env=environment)
    check("new year: 2026 closed", closing.returncode == 0 and closing.stdout.startswith("Anno 2026 chiuso: 4 protocolli in Entrata"),
          closing.stdout + closing.stderr)
    closed = os.path.join(program.folder, "Archivio", "Protocollo-2026.xls")
    kept = e2e.cells(args, program.workbook)
    check("new year: the register keeps 2027 alone", cell(kept, "Entrata", "G2") == ("text", "Primo protocollo dell'anno")
          and cell(kept, "Entrata", "A3") == (None, None), [cell(kept, "Entrata", a) for a in ("A2", "G2", "A3")])
    archived = e2e.cells(args, closed)
    check("new year: the closed year's file holds the protocol of 31 December",
          cell(archived, "Entrata", "G5") == ("text", "Auguri di fine anno"), cell(archived, "Entrata", "G5"))
    ours = [line for line in subprocess.run([args.archivio, "mostra", closed], capture_output=True, text=True).stdout.splitlines()
            if line.startswith("Entrata\t")]
    theirs = [line for line in libreoffice("lo_dump.py", closed).splitlines() if line.startswith("Entrata\t")]
    check("new year: LibreOffice reads the closed year as it was written", ours == theirs and ours,
          "\n".join(sorted(set(ours) ^ set(theirs))[:10]))
    verified = subprocess.run([args.archivio, "verifica", program.workbook], capture_output=True, text=True)
    check("new year: the register verifies after the closing", verified.returncode == 0, verified.stdout + verified.stderr)

    # The closed year is still found, and only read.
    with e2e.Program(args, "new-year", fresh=False, env=clock("2027-01-02 09:00:00")) as program:
        main = log_in(program, "Rossi", "alfa")
        menu(program, main, "Quadrilo", "Gestione in Entrata")
        panel = e2e.child(main, " Prot. in Entrata", "label").parent
        register = register_list(panel)
        e2e.press(e2e.child(panel, "Anni precedenti", "check box"))
        e2e.type_into(e2e.child(panel, "Cerca", "text"), "auguri")
        e2e.wait_for("the record of 31 December found", lambda: [r[6] for r in rows(register)] == ["Auguri di fine anno"])
        press_row(register, 0)
        e2e.wait_for("the closed record in the fields", lambda: labelled_field(panel, "Oggetto").text == "Auguri di fine anno")
        e2e.press(e2e.child(panel, "Modifica", "push button"))
        program.answer(" ERRORE- Il protocollo 0000003/2026 in Entrata è di un anno chiuso: si consulta in "
                       "Archivio/Protocollo-2026.xls ma non si modifica né si elimina !", "OK")
        program.kill()

    # A desk whose clock still says 2026 registers one more after the closing ...
    with e2e.Program(args, "new-year", fresh=False, env=clock("2026-12-31 18:00:00")) as program:
        main = log_in(program, "Rossi", "alfa")
        menu(program, main, "Quadrilo", "Gestione in Entrata")
        panel = e2e.child(main, " Prot. in Entrata", "label").parent
        enter_protocol(program, panel, "COMUNE DI PROVA", "Arrivato tardi")
        e2e.wait_for_cells(args, program.workbook, lambda c: cell(c, "Entrata", "G3") == ("text", "Arrivato tardi"),
                           "the late record saved")
        program.kill()
    # ... which the next January start offers to close, into the same file.
    with e2e.Program(args, "new-year", fresh=False, env=clock("2027-01-03 08:30:00")) as program:
        log_in_offered_closing(program, "Sì")
        answer_input(program, "Digita  la Password  di Accesso Area Utenti", "area", role="password text")
        program.answer("Anno 2026 chiuso: 1 protocollo in Entrata e 0 in Uscita spostati in Archivio/Protocollo-2026.xls.", "OK")
        program.window(MAIN_TITLE, prefix=True)
        program.kill()
    archived = e2e.cells(args, closed)
    check("new year: the late record joined the closed year's file",
          cell(archived, "Entrata", "G5") == ("text", "Auguri di fine anno") and cell(archived, "Entrata", "G6") == ("text", "Arrivato tardi"),
          [cell(archived, "Entrata", a) for a in ("G5", "G6")])
    kept = e2e.cells(args, program.workbook)
    check("new year: and left the register", cell(kept, "Entrata", "A3") == (None, None), cell(kept, "Entrata", "G3"))
    verified = subprocess.run([args.archivio, "verifica", closed], capture_output=True, text=True)
    check("new year: the closed year's file verifies", verified.returncode == 0, verified.stdout + verified.stderr)


class PrivatePrinter:
    """A cupsd of its own (tests/printing/cups_test.py) with one default printer whose
    backend keeps each job, as the program sent it, in a folder."""

    def __enter__(self):
        sys.path.insert(0, os.path.join(HERE, "..", "printing"))
        import cups_test
        self.cups = cups_test
        self.root = tempfile.mkdtemp(prefix="quadrilo-cups-")   # short: a socket's path is limited
        cups_test.private_cups(self.root)
        socket = os.path.join(self.root, "cups.sock")
        self.env = {"CUPS_SERVER": socket}
        self.cupsd = subprocess.Popen([cups_test.tool("cupsd"), "-f", "-c", os.path.join(self.root, "cupsd.conf"),
                                       "-s", os.path.join(self.root, "cups-files.conf")])
        e2e.wait_for("the private cupsd", lambda: os.path.exists(socket) or self.cupsd.poll() is not None)
        self.out = os.path.join(self.root, "out", "Etichette")
        os.makedirs(self.out)
        os.chmod(self.out, 0o777)
        environment = dict(os.environ, **self.env)
        subprocess.run([cups_test.tool("lpadmin"), "-p", "Etichette", "-E", "-v", "quadrilo:" + self.out], env=environment, check=True)
        subprocess.run([cups_test.tool("lpadmin"), "-d", "Etichette"], env=environment, check=True)
        return self

    def jobs(self, count):
        """The first count jobs, once the scheduler has passed them on."""
        return e2e.wait_for("%d print jobs" % count, lambda: (lambda found: found if len(found) >= count else None)(
            self.cups.jobs_of(self.out)))

    def __exit__(self, *exc):
        self.cupsd.terminate()
        self.cupsd.wait()
        shutil.rmtree(self.root, ignore_errors=True)
        return False


def labels(args):
    """Labels on an A4 sheet of 3 x 8 through a real print service: the sheet chosen in the
    settings, the position asked and the next one proposed, also after a restart; the last label of
    the sheet, in its corner, printed whole with a barcode that reads as the segnatura."""
    position = "Posizione dell'etichetta sul foglio A4 di 24 etichette (da 1 a 24, da sinistra a destra e dall'alto in basso):"

    def open_label_box(program, main):
        menu(program, main, "Quadrilo", "Gestione in Entrata")
        panel = e2e.child(main, " Prot. in Entrata", "label").parent
        register = register_list(panel)
        press_row(register, 0)
        e2e.wait_for("the record in the fields", lambda: labelled_field(panel, "Oggetto").text == rows(register)[0][6])
        # The label prints the form's fields: a sector and an assignee for it.
        e2e.type_into(labelled_field(panel, "Settore di appartenenza"), "Ragioneria")
        e2e.type_into(labelled_field(panel, "Assegnata a:"), "Rossi")
        e2e.press(e2e.child(panel, "StampaEtichetta", "push button"))
        _, box = program.message_box(position)
        return rows(register)[0], box

    with PrivatePrinter() as printer, e2e.Program(args, "labels", env=printer.env) as program:
        main = log_in(program, "Rossi", "alfa")
        e2e.press(e2e.child(main, "Impostazioni", "menu item"))
        e2e.press(e2e.child(main, "su una stampante di etichette", "combo box"))
        e2e.press(e2e.wait_for("the A4 sheet offered", lambda: program.app.findChild(
            lambda n: n.name == "su fogli A4 di 3 x 8 etichette (70 x 37 mm)" and n.showing, retry=False, requireResult=False)))
        record, box = open_label_box(program, main)
        check("labels: the first label of the sheet proposed", e2e.child(box, role="text").text == "1")
        e2e.press(e2e.button_of(box, "Annulla"))
        e2e.press(e2e.child(e2e.child(main, " Prot. in Entrata", "label").parent, "StampaEtichetta", "push button"))
        answer_input(program, position, "24")
        corner = os.path.join(args.workdir, "corner.pdf")
        shutil.copy(printer.jobs(1)[0], corner)
        e2e.press(e2e.child(e2e.child(main, " Prot. in Entrata", "label").parent, "StampaEtichetta", "push button"))
        answer_input(program, position, "5")
        printer.jobs(2)
        e2e.press(e2e.child(main, "Esci dal programma", "menu item"))
        e2e.wait_for("the program to end", lambda: not program.running())

    boxes = subprocess.run(["pdftotext", "-bbox", corner, "-"], capture_output=True, text=True).stdout
    pages = boxes.count("<page ")
    first = next((line for line in boxes.splitlines() if ">N.Prot/Entrata<" in line), "")
    x = float(first.split('xMin="')[1].split('"')[0]) if first else 0
    y = float(first.split('yMin="')[1].split('"')[0]) if first else 0
    check("labels: position 24 is the bottom right label of one A4 page", pages == 1 and x > 595 * 2 / 3 and y > 842 * 7 / 8,
          (pages, x, y))
    image = os.path.join(args.workdir, "corner")
    subprocess.run(["pdftoppm", "-r", "300", "-png", "-singlefile", corner, image], check=True)
    read = subprocess.run(["zbarimg", "--quiet", "--raw", image + ".png"], capture_output=True, text=True).stdout.strip()
    number, date = record[0], record[1]
    check("labels: its barcode reads as the segnatura", read == "E %07d/%s %s" % (int(number), date[-4:], date), (read, record[:2]))

    with e2e.Program(args, "labels", fresh=False) as program:
        main = log_in(program, "Rossi", "alfa")
        _, box = open_label_box(program, main)
        proposed = e2e.child(box, role="text").text
        check("labels: after a restart the label after the last printed is proposed", proposed == "6", proposed)
        e2e.press(e2e.button_of(box, "Annulla"))
        program.kill()


def open_shared_register(program):
    """Rossi logs in on the shared archive and opens Entrata; its panel."""
    main = log_in(program, "Rossi", "alfa")
    menu(program, main, "Quadrilo", "Gestione in Entrata")
    return e2e.child(main, " Prot. in Entrata", "label").parent


def shared_desks(args):
    """Two workstations on one shared archive (a private PostgreSQL cluster): both log in with the
    server's user; a protocol registered at one shows in the other's list within moments and moves
    its next number on; both register at once, each answering its own box; the numbers are
    distinct and consecutive, the workbook window is off, saying so, a receipt
    is kept on the server, and leaving the address book or the printing panel goes on."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    from private_postgres import PrivatePostgres
    with PrivatePostgres() as server:
        uri = server.create_database("ufficio")
        subprocess.run([args.archivio, "crea-database", uri, "--utente", "Rossi", "--password", "alfa",
                        "--password-utenti", "area"], check=True, capture_output=True, timeout=60)
        with e2e.Program(args, "shared-one", database=uri) as one:
            panels = [open_shared_register(one)]
            settings = os.path.join(one.folder, "config", "quadrilo", "quadrilo.conf")
            kept = open(settings, encoding="utf-8").read() if os.path.exists(settings) else ""
            check("shared: the address kept in ~/.config/quadrilo, without a password",
                  "archivio_condiviso=" in kept and "password" not in kept, settings)
            with e2e.Program(args, "shared-two", database=uri) as two:
                panels.append(open_shared_register(two))
                today = time.strftime("%d/%m/%Y")
                e2e.bring_forward(one, MAIN_TITLE)
                e2e.type_into(labelled_field(panels[0], "Data"), today)
                enter_protocol(one, panels[0], "REGIONE", "Circolare sulla posta")
                started = time.monotonic()
                shown = e2e.within("the record in the other list",
                                   lambda: any("Circolare sulla posta" in row for row in rows(register_list(panels[1]))), timeout=5)
                check("shared: the other desk's record in the list", shown, "%.2f s" % (time.monotonic() - started))
                check("shared: the other desk's next number",
                      e2e.within("the number 2", lambda: labelled_field(panels[1], "Num.Prot.").text == "2"),
                      labelled_field(panels[1], "Num.Prot.").text)

                # Both at once: each form typed and sent, both asked, then both answered.
                for program, panel, subject in zip((one, two), panels, ("Domanda di Anna", "Domanda di Bruno")):
                    e2e.bring_forward(program, MAIN_TITLE)
                    e2e.type_into(labelled_field(panel, "Data"), today)
                    e2e.type_into(labelled_field(panel, "Contatto/Mittente/Destinatario"), "COMUNE")
                    e2e.type_into(labelled_field(panel, "Oggetto"), subject)
                    e2e.press(e2e.child(panel, "Protocolla", "push button"))
                    program.message_box(" Vuoi Inserire questo Protocollo in Entrata ?")
                for program in (one, two):
                    e2e.bring_forward(program, "^ ?Quadrilo$")
                    program.answer(" Vuoi Inserire questo Protocollo in Entrata ?", "Sì")
                for program in (one, two):
                    e2e.bring_forward(program, "^ ?Quadrilo$")
                    program.answer(" Protocollo inserito ", "OK")
                numbers = server.query("ufficio", "SELECT number, subject FROM protocols ORDER BY number")
                check("shared: three distinct consecutive numbers", [row[0] for row in numbers] == ["1", "2", "3"], numbers)
                excel = e2e.child(one.window(MAIN_TITLE, prefix=True), "Excel", "menu item")
                check("shared: the workbook window is off, saying why", not excel.sensitive, excel.description)

                # A receipt made at one desk is kept on the server, where every desk finds it.
                e2e.bring_forward(two, MAIN_TITLE)
                press_row(register_list(panels[1]), 0)
                e2e.wait_for("a record in the fields", lambda: labelled_field(panels[1], "Oggetto").text != "")
                e2e.press(e2e.child(panels[1], "Ricevuta", "push button"))
                receipts = "SELECT name FROM attachments WHERE name LIKE 'Entrata-% ricevuta.pdf'"
                kept = e2e.within("the receipt on the server", lambda: server.query("ufficio", receipts), timeout=10)
                check("shared: the receipt kept on the server", kept, server.query("ufficio", receipts))

                # Leaving the address book and the printing panel: nothing to save, the program goes on.
                # No PDF reader here: the box saying so is answered first.
                for _, text, box in two.boxes():
                    if text.startswith("La ricevuta"):
                        e2e.press(e2e.button_of(box, "OK"))
                main = two.window(MAIN_TITLE, prefix=True)
                for entry, title in (("Gestione Contatti", "Gestione Contatto"), ("Stampe", "Stampe")):
                    e2e.press(e2e.child(main, entry, "menu item"))
                    e2e.press(e2e.child(e2e.child(main, title, "panel"), "Esci", "push button"))
                    time.sleep(0.5)
                    check("shared: leaving %s keeps the program running" % title, two.running(), title)


SCENARIOS = {
    "header-row": header_row,
    "case-name": case_differing_name,
    "kill-after-insert": kill_after_insert,
    "repeated-number": repeated_number,
    "file-too-large": file_too_large,
    "last-user": last_user,
    "fits-screen": fits_screen,
    "search": search_scenario,
    "large-login": large_login,
    "enter-login": enter_in_user_field,
    "lock-office": libreoffice_lock,
    "no-printer": no_printer,
    "daily": daily_register,
    "delete-both": delete_across_registers,
    "legal": legal_register,
    "desk": desk_day,
    "mail": mail_intake,
    "new-year": new_year,
    "labels": labels,
    "shared-desks": shared_desks,
}


def main():
    args = e2e.arguments()
    chosen = args.scenarios or list(SCENARIOS)
    e2e.watchdog()
    with e2e.Desktop():
        for name in chosen:
            print("-- %s" % name, flush=True)
            e2e.watchdog()
            try:
                SCENARIOS[name](args)
            except Exception as error:  # the scenario could not go on
                traceback.print_exc()
                check("%s: ran to the end" % name, False, error)
        e2e.watchdog(0)
    return e2e.finish()


if __name__ == "__main__":
    sys.exit(main())
