#include "scan/Attachments.h"

#include "store/AttachmentFolder.h"
#include "store/Layout.h"

#include <QFile>
#include <QFileInfo>

namespace quadrilo::scan {

using store::safeAttachmentName;

QString attachExistingFile(PanelContext& context, QWidget* parent)
{
    const QString chosen = context.dialogs.openFileName(parent, QStringLiteral("Scegli il file da allegare al protocollo"),
                                                        QDir::homePath(), QStringLiteral("Tutti i file (*)"));
    if (chosen.isEmpty())
        return {};
    const QDir folder(QDir(context.programFolder).filePath(store::layout::kAttachmentFolder));
    folder.mkpath(QStringLiteral("."));
    const QString name = safeAttachmentName(chosen, folder);
    if (!QFileInfo(chosen).isFile() || !QFile::copy(chosen, folder.filePath(name))) {
        context.dialogs.message(parent, QStringLiteral("Scanner"),
                                QStringLiteral("ERRORE : Il file %1 non si può copiare nella cartella Prot. Non è stato allegato.")
                                    .arg(QDir::toNativeSeparators(chosen)),
                                MessageIcon::Information);
        return {};
    }
    if (name != QFileInfo(chosen).fileName())
        context.dialogs.message(parent, kProductName,
                                QStringLiteral("Il file è stato copiato nella cartella Prot con il nome %1.").arg(name),
                                MessageIcon::Information);
    return name;
}

} // namespace quadrilo::scan
