/*
 * Builds the libpq address of a shared archive and keeps its server password in the libpq password
 * file. uri() writes either an ordinary URL or, for a socket folder, a query-string form.
 * keepServerPassword reads the file, drops the earlier line for the same host, port, database and
 * user, appends the new line and replaces the whole file in one step.
 */
#include "app/ServerPassword.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace quadrilo {

namespace {

// A field of the password file: ':' and '\' escaped.
QString escaped(QString field)
{
    // Backslashes are doubled before colons are escaped; in the other order, "a:b" would become
    // "a\:b" and then "a\\:b".
    field.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    field.replace(QLatin1Char(':'), QStringLiteral("\\:"));
    return field;
}

} // namespace

QString SharedArchiveAddress::uri() const
{
    // A host starting with '/' is the folder of a server's socket, such as /tmp.
    if (host.startsWith(QLatin1Char('/'))) {
        // A socket's folder has no place in the authority: postgresql:///database?host=...
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("host"), host);
        query.addQueryItem(QStringLiteral("port"), QString::number(port));
        query.addQueryItem(QStringLiteral("user"), user);
        // The database name is percent-encoded here by hand because, in this form, it does not go
        // through QUrl's path.
        return QStringLiteral("postgresql:///") + QString::fromLatin1(QUrl::toPercentEncoding(database)) + QLatin1Char('?')
            + query.toString(QUrl::FullyEncoded);
    }
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setHost(host);
    url.setPort(port);
    url.setUserName(user);
    // The database name is the path's only segment.
    url.setPath(QLatin1Char('/') + database);
    return url.toString(QUrl::FullyEncoded);
}

QString passwordFilePath()
{
    const QString given = qEnvironmentVariable("PGPASSFILE");
    // PGPASSFILE, when set, takes the place of ~/.pgpass, as it does for libpq.
    return given.isEmpty() ? QDir::home().filePath(QStringLiteral(".pgpass")) : given;
}

bool keepServerPassword(const SharedArchiveAddress& address, const QString& password, QString& error)
{
    const QString path = passwordFilePath();
    // The key is host:port:database:user in the file's own format, so it can match an earlier line
    // for the same address.
    const QString key = QStringList{escaped(address.host), QString::number(address.port), escaped(address.database), escaped(address.user)}
                            .join(QLatin1Char(':'));
    QStringList lines;
    if (QFile existing(path); existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly)) {
            error = existing.errorString();
            return false;
        }
        // Lines starting with the key and a ':' are the earlier entries for this address and are
        // dropped; every other non-empty line is kept as it stands.
        for (const QString& line : QString::fromUtf8(existing.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!line.startsWith(key + QLatin1Char(':')))
                lines << line;
    }
    lines << key + QLatin1Char(':') + escaped(password);
    // QSaveFile writes to a temporary file and replaces the real one only on commit, so a failed
    // step leaves the old file as it was.
    QSaveFile file(path);
    // Owner read and write only: libpq ignores a password file that group or others can read.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0 || !file.commit()) {
        // Any of the four steps failing reports the file's error and returns false.
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace quadrilo
