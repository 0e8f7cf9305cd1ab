/*
 * A dialog that lists audit history entries, either of one protocol, found through LegalRegister,
 * or of the whole register, and prints that list. The constructor fixes m_columns and m_entries
 * once. columnsOf and printableHtml both build their rows from these, so the list on screen and
 * the printed table share one column order. The whole-register view adds Registro and Numero
 * between Utente and Operazione.
 */
#include "printing/RecordHistoryWindow.h"

#include "archive/LegalRegister.h"
#include "archive/WorkbookArchive.h"
#include "printing/PrintOutcome.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPagedPaintDevice>
#include <QPushButton>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quadrilo::printing {

QStringList RecordHistoryWindow::columnsOf(const archive::HistoryEntry& entry) const
{
    QStringList texts{entry.when, entry.user};
    // Register and number are added only in whole-register mode, matching m_columns; an entry
    // without a kind leaves the register cell empty.
    if (m_wholeRegister)
        texts << (entry.kind ? archive::registerName(*entry.kind) : QString()) << entry.number;
    texts << archive::eventName(entry.event) << entry.reason << entry.changes;
    return texts;
}

RecordHistoryWindow::RecordHistoryWindow(PanelContext& context, std::optional<std::pair<archive::RegisterKind, QString>> record,
                                         QWidget* parent)
    : QDialog(parent), m_context(context), m_wholeRegister(!record)
{
    setObjectName(QStringLiteral("RecordHistory"));
    archive::Archive& store = context.records();
    m_columns = QStringList{QStringLiteral("Data e ora"), QStringLiteral("Utente")};
    if (record) {
        setWindowTitle(QStringLiteral("Storico del protocollo %1 in %2").arg(record->second, archive::registerName(record->first)));
        // The protocol's number text, second in the pair, is the key passed to historyOf.
        m_entries = archive::LegalRegister(store).historyOf(record->first, record->second);
    } else {
        setWindowTitle(QStringLiteral("Storico del registro"));
        m_entries = store.history();
        m_columns << QStringLiteral("Registro") << QStringLiteral("Numero");
    }
    m_columns << QStringLiteral("Operazione") << QStringLiteral("Motivo") << QStringLiteral("Modifiche");

    auto* layout = new QVBoxLayout(this);
    const QString empty = record ? QStringLiteral("Nessuna voce: il protocollo è stato registrato prima dell'inizio dello storico.")
                                 : QStringLiteral("Nessuna voce: lo storico comincia con la prima registrazione o modifica.");
    // With entries the caption repeats the window title; without any, it explains why the list is
    // empty, and Stampa below is disabled.
    auto* caption = new QLabel(m_entries.empty() ? empty : windowTitle() + QLatin1Char(':'));
    caption->setWordWrap(true);
    layout->addWidget(caption);
    m_list = new QTreeWidget;
    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setRootIsDecorated(false);
    m_list->setWordWrap(true);
    m_list->setHeaderLabels(m_columns);
    caption->setBuddy(m_list);
    for (const archive::HistoryEntry& entry : m_entries)
        m_list->addTopLevelItem(new QTreeWidgetItem(columnsOf(entry)));
    // Every column but the last, Modifiche, is fitted to its contents; the last one takes the
    // remaining width.
    for (int c = 0; c < m_columns.size() - 1; ++c)
        m_list->resizeColumnToContents(c);
    if (!m_entries.empty())
        m_list->scrollToBottom();   // the latest entries first in view
    layout->addWidget(m_list);

    auto* buttons = new QDialogButtonBox;
    auto* print = buttons->addButton(QStringLiteral("&Stampa"), QDialogButtonBox::ActionRole);
    print->setObjectName(QStringLiteral("historyPrint"));
    print->setEnabled(!m_entries.empty());
    auto* close = buttons->addButton(QStringLiteral("&Chiudi"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("historyClose"));
    layout->addWidget(buttons);
    connect(print, &QPushButton::clicked, this, &RecordHistoryWindow::print);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(900, 420);
}

QString RecordHistoryWindow::printableHtml() const
{
    QString html = QStringLiteral("<h3>%1</h3><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\"><tr>")
                       .arg(windowTitle().toHtmlEscaped());
    for (const QString& column : m_columns)
        html += QStringLiteral("<th>%1</th>").arg(column.toHtmlEscaped());
    html += QStringLiteral("</tr>");
    for (const archive::HistoryEntry& entry : m_entries) {
        html += QStringLiteral("<tr>");
        for (const QString& text : columnsOf(entry))
            html += QStringLiteral("<td>%1</td>").arg(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
        html += QStringLiteral("</tr>");
    }
    // The last entry's fingerprint closes the page; with no entries nothing follows the colon.
    html += QStringLiteral("</table><p><small>Impronta dell'ultima voce: %1</small></p>")
                .arg(m_entries.empty() ? QString() : m_entries.back().fingerprint);
    return html;
}

void RecordHistoryWindow::print()
{
    // An empty current printer means there is none to print on, and tellNoPrinter tells which case
    // applies.
    const QString printer = m_context.printers.currentPrinter();
    if (printer.isEmpty()) {
        tellNoPrinter(m_context.dialogs, m_context.printers, this, QStringLiteral("la stampa non è stata eseguita"));
        return;
    }
    // The document is built inside the painting callback on the device print provides; the
    // callback always returns true, since this print offers no cancel.
    const PrintJob job = m_context.printers.print(printer, windowTitle(), [this](QPagedPaintDevice& device) {
        QTextDocument document;
        document.setHtml(printableHtml());
        document.print(&device);
        return true;
    });
    // The result is not needed, because the window stays open whatever the outcome.
    tellPrintOutcome(m_context.dialogs, this, job, printer);
}

} // namespace quadrilo::printing
