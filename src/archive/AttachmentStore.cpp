/*
 * Keeps the files of protocols in one of two stores behind AttachmentStore: a folder on disk,
 * written whole through QSaveFile or store::writeWhole, or the attachments table of the shared
 * archive, written and listed through DatabaseArchive and looked up, hashed and removed through
 * Database directly. The base class chooses names: freeName asks store::safeAttachmentName for one
 * that contains() does not find, and keepUnderFreeName chooses again when a keep fails because the
 * name was taken meanwhile. Names sent to the database pass through QDir::cleanPath, so lookups
 * match the form storeAttachment writes.
 */
#include "archive/AttachmentStore.h"

#include "archive/DatabaseArchive.h"
#include "store/AttachmentFolder.h"
#include "store/ErrorText.h"
#include "store/SafeFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cerrno>

namespace quadrilo::archive {

QString AttachmentStore::freeName(const QString& original) const
{
    return store::safeAttachmentName(original, [this](const QString& name) { return contains(name); });
}

QString AttachmentStore::keepUnderFreeName(const QString& original, const std::function<bool(const QString&, QString&)>& keep,
                                           QString& error)
{
    // At most five names are tried; a keep that fails while its name is now taken leads to a fresh
    // choice, any other failure ends at once, and after the fifth attempt the result is "" with
    // error holding the last keep's words.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QString name = freeName(original);
        if (keep(name, error))
            return name;
        // Taken between the choice and the keeping: another name, unless the failure was another.
        if (!contains(name))
            return {};
    }
    return {};
}

namespace {

// Files live under m_folder, one file per name; replaces() is true here, so keeping under a name
// that exists overwrites that file.
class FolderAttachments final : public AttachmentStore {
public:
    explicit FolderAttachments(const QString& folder) : m_folder(folder) {}

    QString where() const override { return QStringLiteral("nella cartella Prot"); }
    bool replaces() const override { return true; }
    bool contains(const QString& name) const override { return QFileInfo::exists(m_folder.filePath(name)); }

    QStringList names(const QString& prefix) const override
    {
        QStringList found;
        // Only regular files count, and QDir lists them in name order, so the result comes sorted;
        // the prefix test is case-sensitive.
        for (const QString& name : m_folder.entryList(QDir::Files, QDir::Name))
            if (name.startsWith(prefix))
                found << name;
        return found;
    }

    bool keepFile(const QString& name, const QString& sourcePath, QString& error) override
    {
        QFile source(sourcePath);
        if (!source.open(QIODevice::ReadOnly)) {
            error = source.errorString();
            return false;
        }
        // The folder is made on first use; mkpath also succeeds when it exists already.
        if (!m_folder.mkpath(QStringLiteral("."))) {
            error = QStringLiteral("la cartella %1 non si può creare").arg(QDir::toNativeSeparators(m_folder.path()));
            return false;
        }
        // Whole or not at all: a file cut short never takes the name.
        QSaveFile target(m_folder.filePath(name));
        // The copy goes to a temporary file that commit() renames over the name, so a reader never
        // sees a half-written file.
        if (!target.open(QIODevice::WriteOnly)) {
            error = target.errorString();
            return false;
        }
        // Copied in blocks of 1 MiB (1 << 20 bytes), so a large file is never held in memory
        // whole; a short write stops the loop early.
        QByteArray block;
        while (!(block = source.read(1 << 20)).isEmpty())
            if (target.write(block) != block.size())
                break;
        // A read error, or a loop left before the end of the source, cancels the save, and the
        // name keeps whatever it held before.
        if (source.error() != QFileDevice::NoError || !source.atEnd()) {
            error = source.errorString();
            target.cancelWriting();
            return false;
        }
        if (!target.commit()) {
            error = target.errorString();
            return false;
        }
        return true;
    }

    bool keep(const QString& name, const QByteArray& content, QString& error) override
    {
        if (!m_folder.mkpath(QStringLiteral("."))) {
            error = QStringLiteral("la cartella %1 non si può creare").arg(QDir::toNativeSeparators(m_folder.absolutePath()));
            return false;
        }
        // errno is cleared first, so a failure that leaves it at zero is told as a plain write
        // error rather than with a stale system message.
        errno = 0;
        if (store::writeWhole(m_folder.filePath(name), content))
            return true;
        const int code = errno;
        error = QStringLiteral("il file %1 non si può scrivere nella cartella %2: %3")
                    .arg(name, QDir::toNativeSeparators(m_folder.absolutePath()),
                         code ? store::systemErrorText(code) : QStringLiteral("errore di scrittura"));
        return false;
    }

    // The outcome of the removal is not checked or reported.
    void discard(const QString& name) override { QFile::remove(m_folder.filePath(name)); }

    // The hash is fed from the open file as a stream; a file that cannot be opened, missing or
    // unreadable, gives nullopt.
    std::optional<QString> fingerprint(const QString& name) const override
    {
        QFile file(m_folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        return QString::fromLatin1(hash.result().toHex());
    }

    QString fileToOpen(const QString& name, QString& error) override
    {
        const QString path = m_folder.filePath(name);
        // isFile refuses both a missing name and one that names a folder.
        if (!QFileInfo(path).isFile()) {
            error = QStringLiteral("Il file %1 manca nella cartella Prot.").arg(name);
            return {};
        }
        return path;
    }

private:
    QDir m_folder;
};

// Files live in the attachments table; m_archive stores and lists them while m_database answers
// the single-row lookups, and both are built on the same Database.
class SharedAttachments final : public AttachmentStore {
public:
    explicit SharedAttachments(Database& database) : m_archive(database), m_database(database) {}

    QString where() const override { return QStringLiteral("nell'archivio condiviso"); }
    // storeAttachment inserts with ON CONFLICT DO NOTHING and refuses a name already present, so a
    // kept file is never replaced here.
    bool replaces() const override { return false; }

    bool contains(const QString& name) const override
    {
        // A failed query counts as absent, so keepUnderFreeName stops instead of choosing again
        // while the server does not answer.
        const auto rows = m_database.read("SELECT 1 FROM attachments WHERE name = $1", {QDir::cleanPath(name)});
        return rows && rows->count() > 0;
    }

    QStringList names(const QString& prefix) const override { return m_archive.attachmentNames(prefix); }

    bool keepFile(const QString& name, const QString& sourcePath, QString& error) override
    {
        QFile source(sourcePath);
        if (!source.open(QIODevice::ReadOnly)) {
            error = source.errorString();
            return false;
        }
        // Unlike the folder store, the whole file is read into memory, since it travels to the
        // server as one parameter.
        const QByteArray content = source.readAll();
        if (source.error() != QFileDevice::NoError) {
            error = source.errorString();
            return false;
        }
        return m_archive.storeAttachment(name, content, error);
    }

    bool keep(const QString& name, const QByteArray& content, QString& error) override
    {
        return m_archive.storeAttachment(name, content, error);
    }

    // The outcome of the delete is not checked.
    void discard(const QString& name) override { m_database.run("DELETE FROM attachments WHERE name = $1", {QDir::cleanPath(name)}); }

    std::optional<QString> fingerprint(const QString& name) const override
    {
        // The hash is computed by the server, so the content never travels back; anything but
        // exactly one row gives nullopt.
        const auto rows = m_database.read("SELECT encode(sha256(content), 'hex') FROM attachments WHERE name = $1", {QDir::cleanPath(name)});
        if (!rows || rows->count() != 1)
            return std::nullopt;
        return rows->text(0, 0);
    }

    QString fileToOpen(const QString& name, QString& error) override
    {
        // The private folder is made together with the store; when that failed, every request for
        // a file to open fails with its reason.
        if (!m_copies.isValid()) {
            error = QStringLiteral("la cartella per le copie da leggere non si può creare: %1").arg(m_copies.errorString());
            return {};
        }
        return m_archive.attachmentCopy(QDir::cleanPath(name), m_copies.path(), error);
    }

private:
    DatabaseArchive m_archive;
    Database& m_database;
    // Readable by this user only (QTemporaryDir makes it so), gone at the end.
    QTemporaryDir m_copies{QDir::temp().filePath(QStringLiteral("quadrilo-allegati-XXXXXX"))};
};

} // namespace

std::unique_ptr<AttachmentStore> folderAttachments(const QString& folder)
{
    return std::make_unique<FolderAttachments>(folder);
}

std::unique_ptr<AttachmentStore> sharedAttachments(Database& database)
{
    return std::make_unique<SharedAttachments>(database);
}

} // namespace quadrilo::archive
