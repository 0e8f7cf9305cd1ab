/*
 * A top-level window in which the user picks the printer for one list print. openFor stores the
 * list code in a hidden line edit, and pressing Seleziona reads it back. The click then fetches
 * the workbook, checks that there are records and a listed printer, asks for a zoom and lays out
 * the page. Finally it makes that printer the run's current one, prints with a progress dialog and
 * saves the workbook. Closing the window clears the stored code.
 */
#include "printing/PrinterWindow.h"

#include "printing/PrintedWorkbook.h"
#include "desktop/Controls.h"
#include "desktop/Printers.h"
#include "printing/PrintOutcome.h"
#include "printing/SheetPrint.h"
#include "store/Sheet.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

namespace quadrilo::printing {

namespace {

const QString kChoosePrinter = QStringLiteral("Seleziona la stampante");

} // namespace

PrinterWindow::PrinterWindow(PanelContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_context(context)
{
    setObjectName(QStringLiteral("StampaP"));
    setWindowTitle(QStringLiteral("Seleziona Stampante"));
    // The window deletes itself when closed, so any pointer held to it must not be used
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    m_printer = makeEditableCombo("Combo1");
    m_printer->addItems(m_context.printers.printerNames());
    // The edit text starts as a prompt, not a printer name; left like this it is not among
    // printerNames, and Seleziona asks for a printer from the list.
    m_printer->setEditText(kChoosePrinter);
    m_printer->setAccessibleName(QStringLiteral("Stampante"));
    const bool noPrinter = m_context.printers.printerNames().isEmpty();
    const QString defaultPrinter = m_context.printers.defaultPrinter();
    m_default = new QLabel(noPrinter ? noPrinterFoundText() + QStringLiteral("\nPoi riaprire questa finestra.")
                                     : QStringLiteral("La stampante predefinita è: \r\n")
                                         + (defaultPrinter.isEmpty() ? QStringLiteral("(nessuna: sceglierne una dall'elenco)") : defaultPrinter));
    // Only the long no-printer help wraps; the default printer's name keeps its own line after the
    // line break.
    m_default->setWordWrap(noPrinter);
    m_default->setObjectName(QStringLiteral("Label1"));
    m_code = makeLineEdit("Text1");
    m_code->hide();
    auto* choose = makeButton("Command1", QStringLiteral("Seleziona"));
    layout->addWidget(m_printer);
    layout->addWidget(m_default);
    layout->addWidget(choose);
    layout->addWidget(m_code);
    connect(choose, &QPushButton::clicked, this, &PrinterWindow::Command1_Click);
    // Wide and tall enough for all of its text.
    const int width = noPrinter ? 560 : 380;
    // The height comes from heightForWidth when the layout supports it, else from the size hint,
    // and is never below 150 pixels.
    resize(width, std::max(150, hasHeightForWidth() ? heightForWidth(width) : sizeHint().height()));
}

void PrinterWindow::openFor(ListCode code)
{
    // The code is kept as the integer's text; Command1_Click parses it back and rejects anything
    // outside the list codes.
    m_code->setText(QString::number(static_cast<int>(code)));
    show();
    raise();
    activateWindow();
}

void PrinterWindow::closeEvent(QCloseEvent* event)
{
    m_code->clear();
    QWidget::closeEvent(event);
}

void PrinterWindow::Command1_Click()
{
    const int number = m_code->text().toInt();
    if (number < static_cast<int>(ListCode::Lists) || number > static_cast<int>(ListCode::Uscita))
        return;
    const auto code = static_cast<ListCode>(number);
    const ListSpec list = listSpec(code);
    // Declared here so that, on the shared archive, the copy outlives the printing below, which
    // reads it through printed and sheet.
    std::optional<store::Workbook> snapshot;
    store::Workbook* printed = workbookToPrint(m_context, this, list.sheet, snapshot);
    if (!printed)
        return;
    store::Workbook& workbook = *printed;
    auto sheet = workbook.sheet(list.sheet);
    Dialogs& dialogs = m_context.dialogs;
    // An empty cell at row 2, column 1 is taken as a list with no records under its heading row.
    if (!sheet || sheet->isEmpty(2, 1)) {
        dialogs.message(this, kProductName,
                        QStringLiteral(" La stampa non può essere eseguita in assenza di campi  inseriti .................."),
                        MessageIcon::Information);
        return;
    }
    // A printer that is not in the list would make the job go nowhere.
    const QString printer = m_printer->currentText();
    // An empty list is checked before membership, so a machine without printers gets the setup
    // help instead of a request to pick from an empty list.
    if (m_context.printers.printerNames().isEmpty()) {
        tellNoPrinter(dialogs, m_context.printers, this, QStringLiteral("la stampa non è stata eseguita"));
        return;
    }
    if (!m_context.printers.printerNames().contains(printer)) {
        dialogs.message(this, kProductName, QStringLiteral(" ERRORE: Selezionare una stampante dall'elenco !"), MessageIcon::Information);
        m_printer->setFocus();
        return;
    }
    // The suggested answer is 70; whatever is typed goes through parseZoom, and Annulla yields no
    // answer.
    const auto answer = dialogs.inputBox(this, kProductName,
                                         QStringLiteral("Digita la percentuale di Zoom della Stampa 80-90-100.................."),
                                         QStringLiteral("70"));
    if (!answer)
        return;  // Annulla: nothing printed
    const auto zoom = parseZoom(*answer);
    if (!zoom) {
        dialogs.message(this, kProductName,
                        QStringLiteral(" ERRORE: La percentuale di Zoom deve essere un numero da %1 a %2 !").arg(kMinZoom).arg(kMaxZoom),
                        MessageIcon::Information);
        return;
    }
    // On the shared archive the page layout is written into the snapshot, not into the open
    // workbook.
    applyListPageSetup(workbook, code, m_context.clock.now().date(), *zoom);
    // The printer chosen here is the one of the run: labels and the address book follow it.
    m_context.printers.choose(printer);
    // The job's name: the list's title without the header's dashes.
    const PrintJob job = printWithProgress(printer, QString(list.title).remove(QStringLiteral("---")).simplified(), *sheet);
    // A cancelled or failed job returns here with the window open and its code kept, so the user
    // can try again.
    if (!tellPrintOutcome(m_context.dialogs, this, job, printer))
        return;
    if (code == ListCode::Lists)
        sheet->activate();
    m_code->clear();
    hide();
    // Reached only after a sent job; hiding rather than closing keeps the window alive, since
    // closing deletes it.
    m_context.saveWorkbook();
}

// The dialog starts with a maximum of 1 and takes the real page total from printSheet's callback.
// After Annulla the callback returns false, printSheet reports cancelled, and the painting lambda
// returns false to print.
PrintJob PrinterWindow::printWithProgress(const QString& printer, const QString& title, const store::Sheet& sheet)
{
    // A whole register is hundreds of pages: the pages drawn are shown, the
    // cursor waits, and Annulla stops it before anything is sent.
    QProgressDialog progress(QStringLiteral("Stampa in corso: %1").arg(title), QStringLiteral("Annulla"), 0, 1, this);
    progress.setWindowTitle(kProductName);
    progress.setWindowModality(Qt::ApplicationModal);  // the sheet must not change while it is drawn
    progress.setMinimumDuration(0);
    // With autoReset off the dialog does not reset itself when the drawn count reaches the total.
    progress.setAutoReset(false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Computed once and passed to printSheet, so all pages of one print get the same facts.
    const PageFacts facts = pageFacts(m_context.clock.now(), printedFileName(m_context));
    const PrintJob job = m_context.printers.print(printer, title, [&](QPagedPaintDevice& device) {
        return !printSheet(device, sheet, std::nullopt, [&](int drawn, int total) {
                    progress.setMaximum(total);
                    progress.setLabelText(QStringLiteral("Stampa in corso: %1\npagina %2 di %3").arg(title).arg(drawn).arg(total));
                    progress.setValue(drawn);
                    return !progress.wasCanceled();
                }, facts).cancelled;
    });
    QGuiApplication::restoreOverrideCursor();
    return job;
}

} // namespace quadrilo::printing
