/*
 * Keeps the fixed layout of the archive workbook: the header texts of each sheet, the counter and
 * settings cells, the users table of Varie, and prepareSheets(), which rewrites row 1 and
 * reapplies text formats, column fits, frozen panes, selections and scroll areas. addUser() puts a
 * user in the first row without a first name. Its id comes from the counter cell, or from the
 * highest id present when the counter holds none usable, and it then advances the counter.
 * setUserPassword() updates a matching login or adds a user through addUser(). createArchive()
 * adds the four sheets and the first user, running prepareSheets() before and after writing that
 * user.
 */
#include "store/Layout.h"

#include "store/Sheet.h"

#include <algorithm>
#include <cmath>

namespace quadrilo::store::layout {

QString registerSheetName(RegisterKind kind) { return kind == RegisterKind::Entrata ? kEntrata : kUscita; }

// Any kind other than Entrata gets Uscita's cell: IV for Entrata, IU for Uscita.
CellLocation registerCounter(RegisterKind kind) { return kind == RegisterKind::Entrata ? kEntrataCounter : kUscitaCounter; }
CellLocation registerCounterYear(RegisterKind kind) { return kind == RegisterKind::Entrata ? kEntrataCounterYear : kUscitaCounterYear; }

QStringList registerHeaders(RegisterKind kind)
{
    // Eleven texts for A to K; only column F differs between the registers.
    return {QStringLiteral("N.Prot."),
            QStringLiteral("Data"),
            QStringLiteral("Tipo Corrispondenza"),
            QStringLiteral("Tipo Documento"),
            QStringLiteral("Data Doc."),
            kind == RegisterKind::Entrata ? QStringLiteral("Mittente") : QStringLiteral("Destinatario"),
            QStringLiteral("Oggetto"),
            QStringLiteral("Nota"),
            QStringLiteral("Allegati"),
            QStringLiteral("Settore"),
            QStringLiteral("Assegnato")};
}

QStringList contactHeaders()
{
    // Seventeen texts, written to A1 to Q1 in this order by writeRow1().
    return {QStringLiteral("ID"),
            QStringLiteral("Ragione Sociale/Cognome Nome"),
            QStringLiteral("TipoContatto"),
            QStringLiteral("Data"),
            QStringLiteral("Indirizzo"),
            QStringLiteral("CAP"),
            QStringLiteral("Località"),
            QStringLiteral("PR"),
            QStringLiteral("Telefono"),
            QStringLiteral("Fax"),
            QStringLiteral("Cellulare"),
            QStringLiteral("Email"),
            QStringLiteral("Codice Fiscale"),
            QStringLiteral("Partita IVA"),
            QStringLiteral("Referente/Rappresentante"),
            QStringLiteral("Annotazioni"),
            QStringLiteral("Nota")};
}

std::vector<HeaderCell> varieHeaders()
{
    // Each text carries its own column, so list order does not set position: "ID" lands in K
    // although it is listed after P.
    return {{1, QStringLiteral("TipoCorrispondenza")},
            {2, QStringLiteral("TipoDocumento")},
            {3, QStringLiteral("Settore")},
            {4, QStringLiteral("Assegnata")},
            {5, QStringLiteral("TipoContatto")},
            {12, QStringLiteral("Cognome")},
            {13, QStringLiteral("Nome")},
            {14, QStringLiteral("USERID")},
            {15, QStringLiteral("PWD")},
            {16, QStringLiteral("Accesso")},
            {11, QStringLiteral("ID")},
            {18, QStringLiteral("Intestatario")},
            {19, QStringLiteral("Sede")},
            {20, QStringLiteral("CodiceFiscale")},
            {21, QStringLiteral("P.IVA")},
            {22, QStringLiteral("PWD EXCEL")},
            {23, QStringLiteral("PWD UTENTI")}};
}

bool isUsersAreaPassword(Workbook& workbook, const QString& typed)
{
    const auto varie = workbook.sheet(kUsersPassword.sheet);
    const QString password = varie ? varie->text(kUsersPassword.row, kUsersPassword.column) : QString();
    // A missing Varie sheet or an empty W2 never matches. Otherwise the comparison is exact and
    // case-sensitive.
    return !password.isEmpty() && typed == password;
}

bool compliantRegister(Workbook& workbook)
{
    const auto varie = workbook.sheet(kCompliantRegister.sheet);
    // Only the exact text "Sì" counts, and a missing Varie sheet means off.
    return varie && varie->text(kCompliantRegister.row, kCompliantRegister.column) == QStringLiteral("Sì");
}

bool setCompliantRegister(Workbook& workbook, bool on)
{
    auto varie = workbook.sheet(kCompliantRegister.sheet);
    // The caption goes in the row above (X1) and then "Sì" or "No" in X2. If the sheet is missing
    // or the caption write fails, the value is not written and the result is false.
    return varie && varie->setText(kCompliantRegister.row - 1, kCompliantRegister.column, kCompliantRegisterCaption)
        && varie->setText(kCompliantRegister.row, kCompliantRegister.column, on ? QStringLiteral("Sì") : QStringLiteral("No"));
}

QStringList legalRegisterHeaders()
{
    // Five texts for M1 to Q1, in the order of reg::kCancelled through reg::kFingerprint.
    return {QStringLiteral("Annullato"), QStringLiteral("Data annullamento"), QStringLiteral("Annullato da"),
            QStringLiteral("Motivo annullamento"), QStringLiteral("Impronta")};
}

int historySheetNumber(const QString& name)
{
    // "Storico" is 1 and "Storico 3" is 3. "Storico 1" gives 0, because numbered names start at 2,
    // and "Storico x" gives 0 because toInt fails.
    if (name == kHistory)
        return 1;
    if (!name.startsWith(kHistory + QLatin1Char(' ')))
        return 0;
    bool ok = false;
    const int number = name.mid(kHistory.size() + 1).toInt(&ok);
    return ok && number >= 2 ? number : 0;
}

QStringList historyHeaders()
{
    // Twenty-four texts for A to X, matching kHistoryColumns.
    return {QStringLiteral("Data e ora"),          QStringLiteral("Utente"),
            QStringLiteral("Registro"),            QStringLiteral("Numero"),
            QStringLiteral("Operazione"),          QStringLiteral("Motivo"),
            QStringLiteral("Modifiche"),           QStringLiteral("N.Prot."),
            QStringLiteral("Data"),                QStringLiteral("TipoCorrispondenza"),
            QStringLiteral("TipoDocumento"),       QStringLiteral("DataDocumento"),
            QStringLiteral("Mittente/Destinatario"), QStringLiteral("Oggetto"),
            QStringLiteral("Note"),                QStringLiteral("Allegati"),
            QStringLiteral("Settore"),             QStringLiteral("Assegnata"),
            QStringLiteral("Annullato"),           QStringLiteral("Data annullamento"),
            QStringLiteral("Annullato da"),        QStringLiteral("Motivo annullamento"),
            QStringLiteral("Impronta precedente del protocollo"), QStringLiteral("Impronta")};
}

// createArchive() adds the sheets in this order.
QStringList sheetNames() { return {kEntrata, kUscita, kCliente, kVarie}; }

QStringList missingSheets(const QStringList& present)
{
    // The result keeps sheetNames() order; sheets of other names in the workbook are ignored.
    QStringList missing;
    for (const QString& name : sheetNames())
        if (!present.contains(name))
            missing << name;
    return missing;
}

namespace {

// "@" is the spreadsheet number format that keeps a cell's content as text.
const QString kTextFormat = QStringLiteral("@");
const CellRef kA1{1, 1};
const CellRef kA2{2, 1};

void writeRow1(Sheet& sheet, const QStringList& texts)
{
    // Texts go to row 1 from column A on; cells beyond the last text are left as they are.
    for (int i = 0; i < texts.size(); ++i)
        sheet.setText(1, i + 1, texts[i]);
}


void formatColumnsAsText(Sheet& sheet, std::initializer_list<int> columns)
{
    // Each entry formats one whole column.
    for (int column : columns)
        sheet.setNumberFormat(RangeRef::columns(column, column), kTextFormat);
}

} // namespace

QStringList prepareSheets(Workbook& workbook)
{
    QStringList missing;
    // Records each absent sheet once, although find() is called several times for the same name.
    auto find = [&](const QString& name) {
        auto sheet = workbook.sheet(name);
        if (!sheet && !missing.contains(name))
            missing << name;
        return sheet;
    };

    if (auto entrata = find(kEntrata))
        writeRow1(*entrata, registerHeaders(RegisterKind::Entrata));
    if (auto uscita = find(kUscita))
        writeRow1(*uscita, registerHeaders(RegisterKind::Uscita));
    if (auto cliente = find(kCliente)) {
        writeRow1(*cliente, contactHeaders());
        using namespace contact;
        // I, J, K, N, R, M, U, T
        formatColumnsAsText(*cliente, {kTelephone, kFax, kMobile, kVatNumber, 18, kFiscalCode, 21, 20});
        cliente->select(kA2);
    }
    if (auto varie = find(kVarie)) {
        for (const auto& header : varieHeaders())
            varie->setText(1, header.column, header.text);
        // O, N, U, T
        formatColumnsAsText(*varie, {varie::kUserPassword, varie::kUserLogin, 21, 20});
        varie->select(kA2);
    }
    // Fitted after the headers are written, so that they count and a second run
    // changes nothing.
    for (const QString& name : {kUscita, kEntrata, kCliente, kVarie}) {
        auto sheet = find(name);
        if (!sheet)
            continue;
        // Each sheet is activated before its fit and alignment reset.
        sheet->activate();
        sheet->autoFitColumns();
        sheet->resetAlignment(RangeRef::wholeSheet());
        if (name == kUscita || name == kEntrata)
            sheet->select(kA1);
    }
    // Frozen panes at A2 leave row 1 fixed while scrolling; this loop activates Uscita last.
    for (const QString& name : {kCliente, kEntrata, kVarie, kUscita}) {
        if (auto sheet = find(name)) {
            sheet->activate();
            sheet->freezePanes(kA2);
        }
    }
    if (auto uscita = workbook.sheet(kUscita))
        uscita->select(kA1);
    // The scroll areas start at row 2, so row 1 stays outside them: through N for the registers, S
    // for Cliente and G for Varie.
    for (const QString& name : {kEntrata, kUscita})
        if (auto sheet = workbook.sheet(name))
            sheet->setScrollArea(QStringLiteral("A2:N65536"));
    if (auto cliente = workbook.sheet(kCliente))
        cliente->setScrollArea(QStringLiteral("A2:S65536"));
    if (auto varie = workbook.sheet(kVarie))
        varie->setScrollArea(QStringLiteral("A2:G65536"));
    // Only names looked up through find() are reported; the scroll-area steps use sheet() and add
    // nothing.
    return missing;
}

std::optional<int> addUser(Workbook& workbook, const UserEntry& user)
{
    auto sheet = workbook.sheet(kVarie);
    if (!sheet)
        return std::nullopt;
    // A free row is one with nothing in the first-name column M; without one, no user is added.
    const auto free = sheet->firstEmptyRow(varie::kUserName);
    if (!free)
        return std::nullopt;
    const CellValue counter = sheet->value(kUserIdCounter.row, kUserIdCounter.column);
    long long id = 0;
    // The counter is used only if it is a finite number from 1 up to, but not including, 1e9. A
    // fraction is cut off, e.g. 4.7 gives id 4.
    if (counter.isNumber() && std::isfinite(counter.number()) && counter.number() >= 1 && counter.number() < 1e9)
        id = static_cast<long long>(counter.number());
    if (id < 1) {
        // Fallback: the highest numeric id in column K from row 2 on, plus one. Example: ids 1, 2
        // and 5 give 6, and no ids at all give 1.
        const int last = sheet->lastUsedRow();
        for (int row = 2; row <= last; ++row)
            if (const CellValue cell = sheet->value(row, varie::kUserId); cell.isNumber() && cell.number() < 1e9)
                id = std::max(id, static_cast<long long>(cell.number()));
        ++id;
    }
    const int row = *free;
    sheet->setNumber(row, varie::kUserId, static_cast<double>(id));
    sheet->setText(row, varie::kUserSurname, user.surname);
    sheet->setText(row, varie::kUserName, user.name);
    sheet->setText(row, varie::kUserLogin, user.login);
    sheet->setText(row, varie::kUserPassword, user.password);
    // The counter is always set past the id just used, e.g. id 6 leaves IT1 at 7.
    sheet->setNumber(kUserIdCounter.row, kUserIdCounter.column, static_cast<double>(id + 1));
    return row;
}

std::optional<bool> setUserPassword(Workbook& workbook, const QString& login, const QString& password)
{
    auto sheet = workbook.sheet(kVarie);
    if (!sheet)
        return std::nullopt;
    const int last = sheet->lastUsedRow();
    for (int row = 2; row <= last; ++row)
        if (sheet->value(row, varie::kUserLogin).equalsText(login)) {
            sheet->setText(row, varie::kUserPassword, password);
            return false;
        }
    // nullopt when addUser() finds no Varie sheet or no free row.
    if (!addUser(workbook, UserEntry{QStringLiteral("Utente"), QStringLiteral("Ripristinato"), login, password}))
        return std::nullopt;
    return true;
}

Workbook createArchive(const QString& login, const QString& password)
{
    Workbook workbook;
    for (const QString& name : sheetNames())
        workbook.addSheet(name);
    prepareSheets(workbook);
    auto varie = workbook.sheet(kVarie);
    // The first user takes row 2 with id 1, and the counter is set to 2, so the next addUser()
    // gives id 2.
    varie->setNumber(2, varie::kUserId, 1);
    varie->setText(2, varie::kUserSurname, QStringLiteral("Amministratore"));
    varie->setText(2, varie::kUserName, QStringLiteral("Archivio"));
    varie->setText(2, varie::kUserLogin, login);
    varie->setText(2, varie::kUserPassword, password);
    varie->setNumber(kUserIdCounter.row, kUserIdCounter.column, 2);
    if (auto entrata = workbook.sheet(kEntrata))
        entrata->activate();
    // The second run comes after the user row and the activation, so the column fits, frozen
    // panes, selections and scroll areas are applied again with that row present.
    prepareSheets(workbook);
    return workbook;
}

} // namespace quadrilo::store::layout
