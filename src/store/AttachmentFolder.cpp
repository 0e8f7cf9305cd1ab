#include "store/AttachmentFolder.h"

#include <QFileInfo>

namespace quadrilo::store {

QString attachmentLine(const QString& fileName)
{
    return QStringLiteral("Allegato:-") + fileName;
}

QString safeAttachmentName(const QString& original, const QDir& folder)
{
    QString name = QFileInfo(original).fileName();
    for (QChar& c : name)
        if (!c.isLetterOrNumber() && c != QLatin1Char(' ') && c != QLatin1Char('.') && c != QLatin1Char('-')
            && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);   // no hidden files, no "..": the name stays in the folder
    if (name.isEmpty())
        name = QStringLiteral("allegato");
    const QFileInfo parts(name);
    const QString base = parts.completeBaseName().isEmpty() ? name : parts.completeBaseName();
    const QString suffix = parts.suffix().isEmpty() ? QString() : QLatin1Char('.') + parts.suffix();
    QString candidate = name;
    for (int n = 2; QFileInfo::exists(folder.filePath(candidate)); ++n)
        candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
    return candidate;
}

} // namespace quadrilo::store
