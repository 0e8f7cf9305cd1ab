#pragma once

// A main window over a workbook of the test's own, as a successful login
// leaves it: the session open, the window shown and activated once. On the
// server the same workbook is first moved into a shared archive of a private
// PostgreSQL, and the window works there.

#include "app/Form1.h"
#include "app/Form4.h"
#include "archive/DatabaseArchive.h"
#include "archive/WorkbookArchive.h"
#include "archive/WorkbookTransfer.h"
#include "support/PrivatePostgres.h"
#include "store/Layout.h"
#include "store/Sheet.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QEvent>

#include <algorithm>

#include <gtest/gtest.h>

namespace quadrilo::testsupport {

// Whether a message says that a command is done.
inline bool isSuccessText(const QString& text)
{
    static const QStringList beginnings{
        QStringLiteral(" Protocollo inserito "), QStringLiteral("Protocollo  Modificato"), QStringLiteral("Operazione eseguita"),
        QStringLiteral(" Operazione eseguita"),  QStringLiteral(" Contatto aggiunto"),    QStringLiteral("Cliente modificato"),
        QStringLiteral("Contatto eliminato"),
    };
    return std::any_of(beginnings.begin(), beginnings.end(), [&](const QString& b) { return text.startsWith(b); });
}

enum class ArchiveKind { Workbook, Server };

class MainWindowTest : public testing::Test {
protected:
    // Writes the workbook as Protocollo.xls of the folder and opens the window
    // on it; on the server, on the shared archive it is moved into, Prot too.
    void open(const store::Workbook& workbook)
    {
        ASSERT_TRUE(folder.isValid());
        workbookPath = folder.filePath(QStringLiteral("Protocollo.xls"));
        writeArchive(workbook, workbookPath);
        if (kind == ArchiveKind::Server)
            moveToServer();
        reopen();
    }
    // Closes the window and opens a new one over the archive as it was saved.
    void reopen()
    {
        TearDown();
        if (kind == ArchiveKind::Workbook) {
            session = openArchive(workbookPath);
            ASSERT_NE(session, nullptr);
            // Whatever a box says is done is on disk while the box shows.
            dialogs.onMessage = [this](const RecordedBox& box) {
                if (box.icon != MessageIcon::Stop && isSuccessText(box.text))
                    expectSavedAsShown();
            };
        }
        ASSERT_TRUE(session || database);
        notes = std::make_unique<Form4>();
        form = std::make_unique<Form1>(Form1Setup{session.get(), database ? &*database : nullptr, dialogs, desktop, clock, printers,
                                                  scanner, folder.path(), *notes, [this] { ++ended; }, loggedInUser});
        form->show();
    }
    void openDefault() { open(makeArchive()); }
    bool onWorkbook() const { return kind == ArchiveKind::Workbook; }

    void TearDown() override
    {
        dialogs.onMessage = nullptr;
        form.reset();
        notes.reset();
        session.reset();
    }

    void trigger(const char* actionName)
    {
        QAction* action = form->findChild<QAction*>(QString::fromLatin1(actionName));
        ASSERT_NE(action, nullptr) << actionName;
        action->trigger();
        // The panels shown are laid out before the next click, as for a person.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    // As when another window of the program had the focus and the main window
    // gets it back.
    void returnFrom(QWidget& window)
    {
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&window, &activate);
        QEvent back(QEvent::WindowActivate);
        QApplication::sendEvent(form.get(), &back);
    }

    // A sheet as the archive holds it now: the window's workbook, or the
    // server's archive laid out as a workbook (every password "password").
    store::Sheet sheet(const QString& name)
    {
        if (session)
            return *session->workbook().sheet(name);
        snapshots.push_back(std::make_unique<store::Workbook>(saved()));
        return *snapshots.back()->sheet(name);
    }
    // The records, the history and the settings the window works on.
    std::unique_ptr<archive::Archive> records()
    {
        if (session)
            return std::make_unique<archive::WorkbookArchive>(session->workbook());
        return std::make_unique<archive::DatabaseArchive>(*database);
    }
    // The archive as a new start would find it.
    store::Workbook saved()
    {
        if (kind == ArchiveKind::Workbook)
            return readArchive(workbookPath);
        archive::Transferred counted;
        QString problem;
        auto workbook = archive::workbookOfDatabase(*database, QStringLiteral("password"), counted, problem);
        EXPECT_TRUE(workbook) << problem.toStdString();
        return workbook ? std::move(*workbook) : store::Workbook();
    }

    // The file on disk holds every cell as the window's workbook holds it:
    // the last command saved all of its work.
    void expectSavedAsShown()
    {
        if (!session)
            return;  // the server commits each command
        store::Workbook saved = readArchive(workbookPath);
        store::Workbook& shown = session->workbook();
        ASSERT_EQ(saved.sheetCount(), shown.sheetCount());
        int differences = 0;
        for (int index = 0; index < shown.sheetCount() && differences < 5; ++index) {
            const store::Sheet mine = *shown.sheetAt(index);
            const store::Sheet onDisk = *saved.sheetAt(index);
            EXPECT_EQ(onDisk.name(), mine.name());
            const int rows = std::max(mine.lastUsedRow(), onDisk.lastUsedRow());
            const int columns = std::max(mine.lastUsedColumn(), onDisk.lastUsedColumn());
            for (int row = 1; row <= rows && differences < 5; ++row)
                for (int column = 1; column <= columns; ++column)
                    if (!(mine.value(row, column) == onDisk.value(row, column))) {
                        ADD_FAILURE() << "not saved: " << mine.name().toStdString() << " row " << row << " column "
                                      << column << ": " << testing::PrintToString(mine.value(row, column)) << " on disk "
                                      << testing::PrintToString(onDisk.value(row, column));
                        if (++differences == 5)
                            break;
                    }
        }
    }

    void moveToServer()
    {
        store::Workbook workbook = readArchive(workbookPath);
        server = std::make_unique<PrivatePostgres>();
        ASSERT_TRUE(server->problem().isEmpty()) << server->problem().toStdString();
        QString problem;
        database = archive::Database::connect(server->createDatabase(QStringLiteral("ufficio")), problem);
        ASSERT_TRUE(database) << problem.toStdString();
        ASSERT_TRUE(archive::moveIntoDatabase(*database, workbook, folder.filePath(QStringLiteral("Prot")), problem)) << problem.toStdString();
    }

    ArchiveKind kind = ArchiveKind::Workbook;
    // What sheet() showed of the server, kept while the test looks at it.
    std::vector<std::unique_ptr<store::Workbook>> snapshots;
    std::unique_ptr<PrivatePostgres> server;
    std::optional<archive::Database> database;
    TempDir folder;
    QString workbookPath;
    ScriptedDialogs dialogs;
    RecordingDesktop desktop;
    PdfPrinters printers;
    FakeScanner scanner;
    FixedClock clock{QDateTime(QDate(2026, 12, 8), QTime(9, 5, 7))};
    std::unique_ptr<store::WorkbookSession> session;
    std::unique_ptr<Form4> notes;
    std::unique_ptr<Form1> form;
    int ended = 0;
    QString loggedInUser = QStringLiteral("mario");
};

// A window test run once on each kind of archive: TEST_P on it, and
// QUADRILO_ON_EITHER_ARCHIVE(Fixture) once in the file.
template <class Fixture>
class OnEitherArchive : public Fixture, public testing::WithParamInterface<ArchiveKind> {
protected:
    void SetUp() override
    {
        this->kind = this->GetParam();
        Fixture::SetUp();
    }
};

inline std::string archiveKindName(const testing::TestParamInfo<ArchiveKind>& info)
{
    return info.param == ArchiveKind::Workbook ? "Workbook" : "Server";
}

#define QUADRILO_ON_EITHER_ARCHIVE(fixture)                                                                                   \
    INSTANTIATE_TEST_SUITE_P(, fixture, testing::Values(quadrilo::testsupport::ArchiveKind::Workbook,                        \
                                                        quadrilo::testsupport::ArchiveKind::Server),                          \
                             quadrilo::testsupport::archiveKindName)

} // namespace quadrilo::testsupport
