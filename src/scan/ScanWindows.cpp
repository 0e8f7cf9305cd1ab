/*
 * Two windows over the panel context's attachment store. Form5 takes a scanner, resolution, colour
 * mode and area from its drop-down lists and asks for a file name. It then scans pages through
 * runInBackground, writes them to a temporary folder as one BMP or one PDF, hands that file to the
 * store and appends the attachment line to the note through its callback. Form3 lists the files a
 * note names, each with its SHA-256 state, plus further names from the store, and opens one on
 * activation. Its button either lists every file of the shared archive or browses the attachment
 * folder.
 */
#include "scan/ScanWindows.h"

#include "scan/ScanPdf.h"

#include "desktop/Controls.h"
#include "scan/Background.h"
#include "store/Layout.h"

#include <QComboBox>
#include <QTreeWidget>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace quadrilo::scan {

namespace {

const QString kScannerTitle = QStringLiteral("Scanner");

// A bare file name: no folder, nothing that leads out of the attachment folder.
bool isPlainFileName(const QString& name)
{
    // Rejects either kind of separator and the two dot names, so a name like "a/b.pdf" or ".." is
    // refused. An empty name passes here; Command1_Click turns empty names away before this check.
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && name != QLatin1String(".")
        && name != QLatin1String("..");
}

// Case-insensitive, so "Verbale.PDF" also selects the multi-page PDF path.
bool isPdfName(const QString& name) { return name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive); }

// The object name lets the control be found by name; the caller adds the box to a layout, which
// then owns it.
QComboBox* makeChoice(const char* name)
{
    auto* combo = new QComboBox;
    combo->setObjectName(QString::fromLatin1(name));
    return combo;
}

} // namespace

Form5::Form5(PanelContext& context, Scanner& scanner, std::function<void(const QString&)> appendToNote, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_context(context)
    , m_scanner(scanner)
    , m_appendToNote(std::move(appendToNote))
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(kScannerTitle);
    auto* layout = new QVBoxLayout(this);
    auto* picture = new QLabel;
    // Falls back to the style's standard file icon when the icon theme has no "scanner" icon.
    picture->setPixmap(QIcon::fromTheme(QStringLiteral("scanner"), style()->standardIcon(QStyle::SP_FileIcon)).pixmap(48, 48));
    picture->setAlignment(Qt::AlignCenter);
    auto* select = makeButton("Command2", QStringLiteral("Seleziona  Scanner"));
    auto* scan = makeButton("Command1", QStringLiteral("&Scanner"));
    m_fileName = makeLineEdit("Text1");
    m_fileName->setReadOnly(true);
    m_fileName->setAccessibleName(QStringLiteral("Nome del file"));

    m_device = makeChoice("scannerDevice");
    // Item 0 carries an empty device name, which scanPage passes on as is; Command2_Click keeps
    // this item and replaces only the ones after it.
    m_device->addItem(QStringLiteral("Il primo scanner trovato"), QString());
    m_resolution = makeChoice("resolution");
    for (int dpi : {100, 150, 200, 300, 400, 600})
        m_resolution->addItem(QStringLiteral("%1 punti per pollice").arg(dpi), dpi);
    // Chosen by its data, not its position, so 200 dots per inch stays the default even if the
    // list of resolutions changes.
    m_resolution->setCurrentIndex(m_resolution->findData(200));
    m_colours = makeChoice("colours");
    m_colours->addItem(QStringLiteral("Bianco e nero"), static_cast<int>(ColourMode::BlackAndWhite));
    m_colours->addItem(QStringLiteral("Toni di grigio"), static_cast<int>(ColourMode::Grey));
    m_colours->addItem(QStringLiteral("Colori"), static_cast<int>(ColourMode::Colour));
    // Index 1 is the grey entry added just above.
    m_colours->setCurrentIndex(1);
    m_area = makeChoice("area");
    m_area->addItem(QStringLiteral("A4 (210 x 297 mm)"), QSizeF(210, 297));
    m_area->addItem(QStringLiteral("A5 (148 x 210 mm)"), QSizeF(148, 210));
    m_area->addItem(QStringLiteral("Lettera USA (216 x 279 mm)"), QSizeF(215.9, 279.4));
    // The only entry whose size is empty; settings() passes it to the scanner unchanged as
    // areaMillimetres.
    m_area->addItem(QStringLiteral("Tutto il piano dello scanner"), QSizeF());

    auto* grid = new QGridLayout;
    addCaptionedField(grid, 0, 0, QStringLiteral("Scanner"), m_device);
    grid->addWidget(select, 1, 1);
    addCaptionedField(grid, 2, 0, QStringLiteral("Risoluzione"), m_resolution);
    addCaptionedField(grid, 2, 1, QStringLiteral("Colori"), m_colours);
    addCaptionedField(grid, 4, 0, QStringLiteral("Area"), m_area);
    layout->addWidget(picture);
    layout->addLayout(grid);
    layout->addWidget(scan);
    layout->addWidget(m_fileName);
    layout->addWidget(new QLabel(QStringLiteral("Un nome che finisce in .pdf raccoglie più pagine in un solo file.")));
    connect(select, &QPushButton::clicked, this, &Form5::Command2_Click);
    connect(scan, &QPushButton::clicked, this, &Form5::Command1_Click);
}

void Form5::open()
{
    m_fileName->clear();
    show();
    raise();
    activateWindow();
}

ScanSettings Form5::settings() const
{
    ScanSettings chosen;
    // Values come from the item data stored in the constructor, never from the shown texts.
    chosen.dpi = m_resolution->currentData().toInt();
    chosen.mode = static_cast<ColourMode>(m_colours->currentData().toInt());
    chosen.areaMillimetres = m_area->currentData().toSizeF();
    return chosen;
}

void Form5::Command2_Click()
{
    // The search runs through runInBackground with its own progress text; the list it returns
    // replaces the device entries.
    const QList<ScannerDevice> found = runInBackground<QList<ScannerDevice>>(
        this, QStringLiteral("Ricerca degli scanner collegati..."), [this](const ScanProgress&) { return m_scanner.findScanners(); },
        false);
    // Remembered before the list is rebuilt, so the same scanner can be chosen again afterwards.
    const QString chosen = m_device->currentData().toString();
    // Drops every entry but item 0, the one with an empty device name.
    while (m_device->count() > 1)
        m_device->removeItem(1);
    for (const ScannerDevice& device : found)
        m_device->addItem(device.label, device.name);
    // With nothing found only item 0 remains, and the previous device choice is gone.
    if (found.isEmpty()) {
        m_context.dialogs.message(this, kScannerTitle,
                                  QStringLiteral("Nessuno scanner trovato: controllare che sia acceso e collegato a questo computer."),
                                  MessageIcon::Information);
        return;
    }
    // A device still present is chosen again. findData gives 0 for the empty-named item 0 and -1
    // for a device that has vanished, and both cases land on index 1, the first scanner found.
    const int keep = m_device->findData(chosen);
    m_device->setCurrentIndex(keep > 0 ? keep : 1);
}

ScannedPage Form5::scanPage(int number)
{
    // Device and settings are read here on the window's thread, so the background work uses these
    // copies and never touches the widgets.
    const QString device = m_device->currentData().toString();
    const ScanSettings chosen = settings();
    return runInBackground<ScannedPage>(this, QStringLiteral("Scansione della pagina %1 in corso...").arg(number),
                                        [&](const ScanProgress& progress) { return m_scanner.scan(device, chosen, progress); });
}

void Form5::Command1_Click()
{
    Dialogs& dialogs = m_context.dialogs;
    // The box starts with ".bmp"; an empty optional (the dialog cancelled) becomes an empty name.
    const QString name = dialogs
                             .inputBox(this, kScannerTitle,
                                       QStringLiteral("Digita il nome del documento, l'estensione del file è : TuoNomeFile.bmp"),
                                       QStringLiteral(".bmp"))
                             .value_or(QString());
    // Four characters counts as no name, so the untouched ".bmp" default is turned away with the
    // same message as an empty answer.
    if (name.isEmpty() || name.size() == 4) {
        dialogs.message(this, QString(), QStringLiteral("Non Hai Inserito il nome del File "), MessageIcon::None);
        return;
    }
    // Names of one to three characters end the click with no message.
    if (name.size() < 4)
        return;
    if (!isPlainFileName(name)) {
        dialogs.message(this, kScannerTitle,
                        QStringLiteral("ERRORE : Il nome del file non può contenere cartelle ( / o \\ ) !"), MessageIcon::Information);
        return;
    }
    dialogs.message(this, QString(), QStringLiteral("Hai  immesso: '") + name, MessageIcon::None);
    m_fileName->setText(name);
    archive::AttachmentStore& attachments = m_context.attachments();
    // Another protocol's document may have this name: it is not lost unasked,
    // and never on the shared archive, where every desk relies on it.
    if (attachments.contains(name)) {
        // When the store does not replace files, an existing name can only be answered with
        // another name.
        if (!attachments.replaces()) {
            dialogs.message(this, kScannerTitle,
                            QStringLiteral("Il file %1 esiste già %2: scegliere un altro nome.").arg(name, attachments.where()),
                            MessageIcon::Information);
            return;
        }
        // Replacing needs an explicit yes; the default answer is No.
        if (!dialogs.askYesNo(this, kScannerTitle,
                              QStringLiteral("Il file %1 esiste già %2: vuoi sostituirlo ?").arg(name, attachments.where()),
                              MessageIcon::None, DefaultAnswer::No))
            return;
    }

    // A PDF gathers as many pages as the user scans; any other name is one bitmap.
    std::vector<ScannedPage> pages;
    // Page numbers start at 1 (pages.size() + 1). A cancelled or failed page abandons the whole
    // document, including pages scanned earlier, and nothing is stored.
    for (;;) {
        ScannedPage page = scanPage(static_cast<int>(pages.size()) + 1);
        if (page.cancelled) {
            dialogs.message(this, kScannerTitle, QStringLiteral("Scansione annullata: il documento non è stato allegato."),
                            MessageIcon::Information);
            return;
        }
        // A page with no image counts as failed; the scanner's own problem text is shown when it
        // gave one.
        if (page.image.isNull()) {
            dialogs.message(this, kScannerTitle,
                            QStringLiteral("ERRORE : La scansione non è riuscita: ")
                                + (page.problem.isEmpty() ? QStringLiteral("lo scanner non ha dato un'immagine") : page.problem)
                                + QStringLiteral(". Il documento non è stato allegato."),
                            MessageIcon::Information);
            return;
        }
        pages.push_back(std::move(page));
        // A non-PDF name always stops after one page. A PDF name keeps asking, so "verbale.pdf"
        // with three yes answers collects four pages.
        if (!isPdfName(name)
            || !dialogs.askYesNo(this, kScannerTitle,
                                 QStringLiteral("Pagina %1 acquisita. Acquisire un'altra pagina ?").arg(pages.size())))
            break;
    }
    // Written aside first, then kept whole under its name.
    QTemporaryDir aside;
    // The temporary folder and the file in it are removed when aside goes out of scope at the end
    // of the method.
    const QString written = aside.filePath(QStringLiteral("documento"));
    QString error;
    // The checks short-circuit in order: temporary folder, writing, then keepFile, and any failure
    // gives the same message. Only pages.front() is saved as BMP, which for a non-PDF name is the
    // single page collected.
    if (!aside.isValid() || !(isPdfName(name) ? writePdf(written, pages) : pages.front().image.save(written, "BMP"))
        || !attachments.keepFile(name, written, error)) {
        dialogs.message(this, kScannerTitle,
                        QStringLiteral("ERRORE : Il file %1 non si può scrivere %2. Il documento non è stato allegato.")
                                .arg(name, attachments.where())
                            + (error.isEmpty() || attachments.replaces() ? QString() : QLatin1Char('\n') + error),
                        MessageIcon::Information);
        return;
    }
    m_appendToNote(attachmentLine(m_fileName->text()));
    // Notices are collected only after the file is kept, and duplicates are dropped, so three
    // pages with the same notice show it once.
    QStringList notices;
    for (const ScannedPage& page : pages)
        if (!page.notice.isEmpty() && !notices.contains(page.notice))
            notices << page.notice;
    if (!notices.isEmpty())
        dialogs.message(this, kScannerTitle, notices.join(QLatin1Char('\n')), MessageIcon::Information);
}

Form3::Form3(PanelContext& context, const QString& note, const QString& alsoListed, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_context(context)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Visualizza Allegati "));
    // Closing the window deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    m_caption = new QLabel(QStringLiteral("&Allegati del protocollo (doppio clic per aprire):"));
    m_files = new QTreeWidget;
    m_files->setObjectName(QStringLiteral("ListaAllegati"));
    m_files->setAccessibleName(QStringLiteral("Allegati del protocollo"));
    m_files->setRootIsDecorated(false);
    m_files->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Stato"), QStringLiteral("Impronta SHA-256")});
    m_caption->setBuddy(m_files);
    layout->addWidget(m_caption);
    layout->addWidget(m_files);
    // Opens by the text of column 0, the file name, whichever row is activated.
    connect(m_files, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { openKeptAttachment(item->text(0)); });

    // The protocol's own files, each against the fingerprint recorded with
    // it, then those named after it (its receipts).
    archive::AttachmentStore& attachments = m_context.attachments();
    QStringList listed;
    // Each file the note names gets a state: "mancante" when the store has no fingerprint for it,
    // empty when the note recorded no hash, and otherwise integro or MODIFICATO.
    for (const store::NamedAttachment& attachment : store::attachmentsNamedIn(note)) {
        const auto fingerprint = attachments.fingerprint(attachment.name);
        QString state;
        if (!fingerprint)
            state = QStringLiteral("mancante");
        else if (!attachment.sha256.isEmpty())
            state = *fingerprint == attachment.sha256.toLower() ? QStringLiteral("integro") : QStringLiteral("MODIFICATO dopo la registrazione");
        new QTreeWidgetItem(m_files, {attachment.name, state, attachment.sha256});
        listed << attachment.name;
    }
    // Names already listed from the note are skipped; these extra rows have no state and no hash.
    if (!alsoListed.isEmpty())
        for (const QString& name : attachments.names(alsoListed))
            if (!listed.contains(name))
                new QTreeWidgetItem(m_files, {name});
    m_files->resizeColumnToContents(0);
    // With no rows, caption and list are hidden and the window is sized for the button alone.
    m_caption->setVisible(m_files->topLevelItemCount() > 0);
    m_files->setVisible(m_files->topLevelItemCount() > 0);

    auto* choose = makeButton("Command1", QStringLiteral("&Seleziona Allegato Pratica"));
    layout->addWidget(choose);
    connect(choose, &QPushButton::clicked, this, &Form3::Command1_Click);
    resize(m_files->isVisible() ? QSize(760, 300) : QSize(320, 90));
}

void Form3::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the window, and closing deletes it.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Form3::openAttachment(const QString& path)
{
    // A false from openDocument is reported as a missing program for that file type.
    if (!m_context.desktop.openDocument(path))
        m_context.dialogs.message(this, kScannerTitle,
                                  QStringLiteral("Il file %1 non si può aprire: su questo computer manca un programma per questo tipo di file.")
                                      .arg(QDir::toNativeSeparators(path)),
                                  MessageIcon::Information);
}

void Form3::openKeptAttachment(const QString& name)
{
    QString error;
    // An empty path means failure, and error then holds the store's reason shown in the message.
    const QString path = m_context.attachments().fileToOpen(name, error);
    if (path.isEmpty()) {
        m_context.dialogs.message(this, kScannerTitle, QStringLiteral("ERRORE : L'allegato %1 non si può aprire.\n%2").arg(name, error),
                                  MessageIcon::Information);
        return;
    }
    openAttachment(path);
}

void Form3::Command1_Click()
{
    // The shared archive has no folder to browse: every file it keeps is listed instead.
    if (m_context.onSharedArchive()) {
        // Replaces the note's rows with every file the archive keeps; these rows carry no state or
        // hash.
        m_files->clear();
        for (const QString& name : m_context.attachments().names())
            new QTreeWidgetItem(m_files, {name});
        m_files->resizeColumnToContents(0);
        m_caption->setText(QStringLiteral("&Tutti gli allegati dell'archivio condiviso (doppio clic per aprire):"));
        m_caption->show();
        m_files->show();
        m_files->setFocus();
        resize(760, 400);
        return;
    }
    // Browsing starts in the attachment folder under the program folder.
    const QString folder = QDir(m_context.programFolder).filePath(store::layout::kAttachmentFolder);
    const QString chosen = m_context.dialogs.openFileName(
        this, QStringLiteral("Seleziona il file da caricare"), folder,
        QStringLiteral("Tutti gli allegati (*);;Bitmaps(*.bmp);;Documenti PDF (*.pdf)"));
    if (!chosen.isEmpty())
        openAttachment(chosen);
    // Runs whether or not a file was chosen, so cancelling the dialog also closes (and deletes)
    // the window.
    close();
}

} // namespace quadrilo::scan
