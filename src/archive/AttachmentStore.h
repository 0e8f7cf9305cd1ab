#pragma once

// Where the files of the protocols are kept: the folder Prot beside the
// workbook, or the shared archive, where every desk finds them.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quadrilo::archive {

class Database;

class AttachmentStore {
public:
    virtual ~AttachmentStore() = default;

    // Where the files are, as a message says it: "nella cartella Prot".
    virtual QString where() const = 0;
    // Whether a file kept under name may be replaced (never on the shared archive).
    virtual bool replaces() const = 0;
    virtual bool contains(const QString& name) const = 0;
    // The files kept whose names begin with prefix, in order of name.
    virtual QStringList names(const QString& prefix = {}) const = 0;
    // A name for a copy of the file named original that replaces nothing
    // (store::safeAttachmentName's rules).
    QString freeName(const QString& original) const;
    // Keeps a new file under freeName(original) with keep(name, error),
    // choosing again while another desk takes the name meanwhile; the name
    // kept, or "" with why in error.
    QString keepUnderFreeName(const QString& original, const std::function<bool(const QString&, QString&)>& keep, QString& error);
    // The file at sourcePath kept under name, whole or not at all; false
    // with why in error.
    virtual bool keepFile(const QString& name, const QString& sourcePath, QString& error) = 0;
    // content kept under name, whole or not at all; false with why in error.
    virtual bool keep(const QString& name, const QByteArray& content, QString& error) = 0;
    // A file kept moments ago that no record came to name, taken back.
    virtual void discard(const QString& name) = 0;
    // The SHA-256 of the file kept under name, in hexadecimal; none when
    // there is no such file.
    virtual std::optional<QString> fingerprint(const QString& name) const = 0;
    // A file a viewer may open: the kept file itself, or a copy that only
    // this user can read. "" with why in error.
    virtual QString fileToOpen(const QString& name, QString& error) = 0;
};

// The files of folder (Prot beside the workbook).
std::unique_ptr<AttachmentStore> folderAttachments(const QString& folder);
// The files of the shared archive on database, which must outlive them; the
// copies for viewers go to a private folder removed with the store.
std::unique_ptr<AttachmentStore> sharedAttachments(Database& database);

} // namespace quadrilo::archive
