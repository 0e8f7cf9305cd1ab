/*
 * Chooses the workbook a print reads from: the open workbook when working locally, or a snapshot
 * of one sheet fetched from the shared archive's database into caller-owned storage. The pointer
 * returned borrows one of the two, so the caller must keep snapshot alive while printing.
 */
#include "printing/PrintedWorkbook.h"

#include "archive/WorkbookTransfer.h"

#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>

namespace quadrilo::printing {

store::Workbook* workbookToPrint(PanelContext& context, QWidget* parent, const QString& sheet, std::optional<store::Workbook>& snapshot)
{
    if (!context.onSharedArchive())
        return &context.workbook();
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    QString error;
    snapshot = archive::sheetOfDatabase(*context.parts.database, sheet, error);
    QGuiApplication::restoreOverrideCursor();
    if (!snapshot) {
        context.dialogs.message(parent, kProductName, QStringLiteral("ERRORE: La stampa non è stata eseguita: %1").arg(error),
                                MessageIcon::Stop);
        return nullptr;
    }
    return &*snapshot;
}

QString printedFileName(const PanelContext& context)
{
    return context.session ? QFileInfo(context.session->path()).fileName() : QStringLiteral("Archivio condiviso");
}

} // namespace quadrilo::printing
