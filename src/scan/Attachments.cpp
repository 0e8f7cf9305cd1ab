/*
 * Lets the user pick a file, then copies it into the attachment store under a free name. The user
 * is told when the copy fails and when the name had to change. The function returns the kept name,
 * or "" on cancel or failure.
 */
#include "scan/Attachments.h"

#include "store/AttachmentFolder.h"

#include <QFile>
#include <QFileInfo>

namespace quadrilo::scan {

QString attachExistingFile(PanelContext& context, QWidget* parent)
{
    const QString chosen = context.dialogs.openFileName(parent, QStringLiteral("Scegli il file da allegare al protocollo"),
                                                        QDir::homePath(), QStringLiteral("Tutti i file (*)"));
    if (chosen.isEmpty())
        return {};
    archive::AttachmentStore& attachments = context.attachments();
    QString error;
    // Only a regular file is copied. Anything else gives an empty name and the error dialog.
    // keepUnderFreeName chooses a free name and calls keepFile to copy the file into it.
    const QString name = QFileInfo(chosen).isFile()
        ? attachments.keepUnderFreeName(chosen, [&](const QString& free, QString& why) { return attachments.keepFile(free, chosen, why); }, error)
        : QString();
    if (name.isEmpty()) {
        context.dialogs.message(parent, QStringLiteral("Scanner"),
                                QStringLiteral("ERRORE : Il file %1 non si può copiare %2. Non è stato allegato.")
                                        .arg(QDir::toNativeSeparators(chosen), attachments.where())
                                    + (error.isEmpty() ? QString() : QLatin1Char('\n') + error),
                                MessageIcon::Information);
        return {};
    }
    // A kept name that differs from the chosen file's name means the original name was taken, so
    // the user is told the new one.
    if (name != QFileInfo(chosen).fileName())
        context.dialogs.message(parent, kProductName,
                                QStringLiteral("Il file è stato copiato %1 con il nome %2.").arg(attachments.where(), name),
                                MessageIcon::Information);
    return name;
}

} // namespace quadrilo::scan
