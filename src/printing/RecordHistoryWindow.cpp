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

namespace {

const QStringList kColumns{QStringLiteral("Data e ora"), QStringLiteral("Utente"), QStringLiteral("Operazione"),
                           QStringLiteral("Motivo"), QStringLiteral("Modifiche")};

QStringList columnsOf(const archive::HistoryEntry& entry)
{
    return {entry.when, entry.user, archive::eventName(entry.event), entry.reason, entry.changes};
}

} // namespace

RecordHistoryWindow::RecordHistoryWindow(PanelContext& context, archive::RegisterKind kind, const QString& number, QWidget* parent)
    : QDialog(parent), m_context(context), m_kind(kind), m_number(number)
{
    setObjectName(QStringLiteral("RecordHistory"));
    setWindowTitle(QStringLiteral("Storico del protocollo %1 in %2").arg(number, archive::registerName(kind)));
    archive::WorkbookArchive store(context.workbook());
    m_entries = archive::LegalRegister(store).historyOf(kind, number);

    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(m_entries.empty() ? QStringLiteral("Nessuna voce: il protocollo è stato registrato prima dell'inizio dello storico.")
                                                 : windowTitle() + QLatin1Char(':'));
    caption->setWordWrap(true);
    layout->addWidget(caption);
    m_list = new QTreeWidget;
    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setRootIsDecorated(false);
    m_list->setWordWrap(true);
    m_list->setHeaderLabels(kColumns);
    caption->setBuddy(m_list);
    for (const archive::HistoryEntry& entry : m_entries)
        m_list->addTopLevelItem(new QTreeWidgetItem(columnsOf(entry)));
    for (int c = 0; c < kColumns.size() - 1; ++c)
        m_list->resizeColumnToContents(c);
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
    for (const QString& column : kColumns)
        html += QStringLiteral("<th>%1</th>").arg(column.toHtmlEscaped());
    html += QStringLiteral("</tr>");
    for (const archive::HistoryEntry& entry : m_entries) {
        html += QStringLiteral("<tr>");
        for (const QString& text : columnsOf(entry))
            html += QStringLiteral("<td>%1</td>").arg(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table><p><small>Impronta dell'ultima voce: %1</small></p>")
                .arg(m_entries.empty() ? QString() : m_entries.back().fingerprint);
    return html;
}

void RecordHistoryWindow::print()
{
    const QString printer = m_context.printers.currentPrinter();
    if (printer.isEmpty()) {
        tellNoPrinter(m_context.dialogs, m_context.printers, this, QStringLiteral("la stampa non è stata eseguita"));
        return;
    }
    const PrintJob job = m_context.printers.print(printer, windowTitle(), [this](QPagedPaintDevice& device) {
        QTextDocument document;
        document.setHtml(printableHtml());
        document.print(&device);
        return true;
    });
    tellPrintOutcome(m_context.dialogs, this, job, printer);
}

} // namespace quadrilo::printing
