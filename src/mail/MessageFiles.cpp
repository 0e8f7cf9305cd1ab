/*
 * Stores a registered message's raw bytes and each decoded attachment in an AttachmentStore. Names
 * are built from a prefix and a cleaned-up attachment name, and the store picks a free one. Each
 * stored file's SHA-256 is recorded. If any file fails, those already stored are removed again, so
 * the caller gets either every file or none. storedFileLines turns the result into note lines.
 */
#include "mail/MessageFiles.h"

#include "store/AttachmentFolder.h"

#include <QCryptographicHash>

namespace quadrilo::mail {

namespace {

// The sender's name of an attachment as part of one file name: no folders,
// and short enough for any file system.
QString ownName(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    // 160 bytes is measured in UTF-8, so accented or non-Latin names are cut after fewer
    // characters.
    constexpr qsizetype kLongestBytes = 160;   // of 255, leaving room for the prefix and " (2)"
    if (name.toUtf8().size() <= kLongestBytes)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A suffix is kept only if its dot is not the first character and it is at most 10 chars
    // including the dot. For a 200-byte "….pdf", ".pdf" is kept and the base is chopped one char
    // at a time until base plus ".pdf" fits in 160 bytes.
    const QString suffix = dot > 0 && name.size() - dot <= 10 ? name.mid(dot) : QString();
    QString base = name.left(name.size() - suffix.size());
    while ((base + suffix).toUtf8().size() > kLongestBytes)
        base.chop(1);
    return base + suffix;
}

} // namespace

StoreResult storeMessageFiles(const QByteArray& raw, const Message& message, archive::AttachmentStore& store, const QString& prefix)
{
    StoreResult result;
    // The raw message always comes first, so files[0] is the message itself.
    std::vector<std::pair<QString, const QByteArray*>> wanted{{prefix + QStringLiteral("messaggio.eml"), &raw}};
    for (const Attachment& attachment : message.attachments)
        wanted.emplace_back(prefix + ownName(attachment.name), &attachment.content);
    for (const auto& [original, content] : wanted) {
        QString error;
        const QString name = store.keepUnderFreeName(
            original, [&, content = content](const QString& free, QString& why) { return store.keep(free, *content, why); }, error);
        if (name.isEmpty()) {
            // Rollback: every file stored so far is discarded, and the result carries only the
            // store's error.
            removeStoredFiles(result.files, store);
            result.files.clear();
            result.problem = error;
            return result;
        }
        // toHex gives lower-case hex, as StoredFile documents.
        result.files.push_back({name, QString::fromLatin1(QCryptographicHash::hash(*content, QCryptographicHash::Sha256).toHex())});
    }
    return result;
}

void removeStoredFiles(const std::vector<StoredFile>& files, archive::AttachmentStore& store)
{
    for (const StoredFile& file : files)
        store.discard(file.name);
}

QStringList storedFileLines(const std::vector<StoredFile>& files)
{
    QStringList lines;
    for (const StoredFile& file : files)
        lines << store::attachmentLine(file.name) << store::fingerprintLine(file.sha256);
    return lines;
}

} // namespace quadrilo::mail
