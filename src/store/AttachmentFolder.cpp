/*
 * Builds and reads the note lines that name files kept in the attachment folder and their SHA-256
 * fingerprints, and picks file names for new copies there. attachmentLine and fingerprintLine
 * write the two prefixed lines, and attachmentsNamedIn reads them back from a note in order,
 * pairing each fingerprint line with the attachment line before it. safeAttachmentName cleans a
 * name, then numbers it until the folder, or the given test, reports it free.
 */
#include "store/AttachmentFolder.h"

#include <QFileInfo>

namespace quadrilo::store {

namespace {
const QString kAttachmentPrefix = QStringLiteral("Allegato:-");
const QString kFingerprintPrefix = QStringLiteral("Impronta SHA-256: ");
} // namespace

QString attachmentLine(const QString& fileName)
{
    return kAttachmentPrefix + fileName;
}


QString fingerprintLine(const QString& sha256)
{
    return kFingerprintPrefix + sha256;
}

std::vector<NamedAttachment> attachmentsNamedIn(const QString& note)
{
    std::vector<NamedAttachment> named;
    const QStringList lines = note.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // A bare prefix with nothing after it names no file and is skipped. A fingerprint line
        // goes only to the last named file, and only while that file has none, so a second
        // fingerprint line, or one before any name, is ignored.
        if (line.startsWith(kAttachmentPrefix) && line.size() > kAttachmentPrefix.size())
            named.push_back({line.mid(kAttachmentPrefix.size()), {}});
        else if (line.startsWith(kFingerprintPrefix) && !named.empty() && named.back().sha256.isEmpty())
            named.back().sha256 = line.mid(kFingerprintPrefix.size()).trimmed();
    }
    return named;
}

QString safeAttachmentName(const QString& original, const QDir& folder)
{
    return safeAttachmentName(original, [&folder](const QString& name) { return QFileInfo::exists(folder.filePath(name)); });
}

QString safeAttachmentName(const QString& original, const std::function<bool(const QString&)>& taken)
{
    // The directory part is dropped first, so "a/b.txt" gives "b.txt".
    QString name = QFileInfo(original).fileName();
    // What no file system of the office's computers takes, nor a shared folder
    // of Windows: control characters and <>:"/\|?*.
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    for (QChar& c : name) {
        const QChar::Category category = c.category();
        if (forbidden.contains(c) || category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Other_NotAssigned || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            c = QLatin1Char('_');
    }
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);   // no hidden files, no "..": the name stays in the folder
    if (name.isEmpty())
        name = QStringLiteral("allegato");
    const QFileInfo parts(name);
    // "report.tar.gz" gives base "report.tar" and suffix ".gz", so its second try is "report.tar
    // (2).gz". A name with no extension gets no suffix.
    const QString base = parts.completeBaseName().isEmpty() ? name : parts.completeBaseName();
    const QString suffix = parts.suffix().isEmpty() ? QString() : QLatin1Char('.') + parts.suffix();
    QString candidate = name;
    // The cleaned name itself is tried first, then numbers from 2 upward. The loop ends only when
    // taken returns false.
    for (int n = 2; taken(candidate); ++n)
        candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
    return candidate;
}

} // namespace quadrilo::store
