/*
 * Provides file helpers for tests, which read, write and copy whole files and report permission
 * bits, along with helpers that run the Poppler tools pdftotext and pdfinfo and return their
 * output. It also holds the parts of TempDir not defined inline. Read failures and tool failures
 * are recorded as non-fatal gtest failures, so the calling test goes on with an empty or partial
 * result.
 */
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quadrilo::testsupport {

QString fixturePath(const QString& relativePath)
{
    // QUADRILO_FIXTURES_DIR is a build-time string macro.
    return QString::fromUtf8(QUADRILO_FIXTURES_DIR) + QLatin1Char('/') + relativePath;
}

QByteArray readFileBytes(const QString& path)
{
    QFile file(path);
    // The failure is recorded, but the test continues with empty bytes.
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString() << ": " << file.errorString().toStdString();
        return {};
    }
    return file.readAll();
}

bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Success requires that every byte was written and that the flush worked.
    return file.write(bytes) == bytes.size() && file.flush();
}

bool copyFile(const QString& from, const QString& to)
{
    QFile file(from);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The whole source is held in memory, and the target is truncated before it is written.
    return writeFileBytes(to, file.readAll());
}

namespace {

QString runPoppler(const char* tool, const QStringList& arguments)
{
    QProcess process;
    process.start(QString::fromLatin1(tool), arguments);
    const bool done = process.waitForFinished(30000);
    // A timeout or a non-zero exit fails the test, yet whatever reached stdout is still returned.
    EXPECT_TRUE(done && process.exitCode() == 0) << tool << " failed on " << arguments.join(QLatin1Char(' ')).toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

int fileMode(const QString& path)
{
    struct stat info {};
    // The 07777 mask keeps the setuid, setgid and sticky bits along with the permissions and drops
    // the file type bits.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

QString pdfText(const QString& path)
{
    // "-" sends the text to stdout instead of a file.
    return runPoppler("pdftotext", {QStringLiteral("-layout"), path, QStringLiteral("-")});
}

QStringList pdfWordBoxes(const QString& path)
{
    // Captures xMin, yMin and the word's text; <word xMin="72.0" yMin="90.5" …>Totale</word>
    // becomes "Totale 72.0 90.5".
    static const QRegularExpression word(QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>(.*)</word>)re"));
    QStringList words;
    for (const auto& match : word.globalMatch(runPoppler("pdftotext", {QStringLiteral("-bbox"), path, QStringLiteral("-")})))
        words << match.captured(3) + QLatin1Char(' ') + match.captured(1) + QLatin1Char(' ') + match.captured(2);
    return words;
}

QString pdfMetadata(const QString& path)
{
    return runPoppler("pdfinfo", {QStringLiteral("-meta"), path});
}

TempDir::TempDir()
{
    // A folder that could not be made fails the test without stopping it.
    EXPECT_TRUE(m_dir.isValid()) << m_dir.errorString().toStdString();
}

QStringList TempDir::entries() const
{
    // Hidden and system entries are listed, "." and ".." are not.
    return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace quadrilo::testsupport
