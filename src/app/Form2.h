#pragma once

// The login window, first window of the program: the startup checks, the
// opening of Protocollo.xls, the user list and the login check. It holds the
// workbook session for the whole run.

#include "desktop/Desktop.h"
#include "desktop/Dialogs.h"
#include "desktop/Printers.h"
#include "desktop/Scanner.h"
#include "archive/Archive.h"
#include "archive/Database.h"
#include "archive/Settings.h"
#include "archive/UserTable.h"
#include "store/Session.h"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace quadrilo {

class Form1;
class Form4;

struct ProgramSetup {
    Dialogs& dialogs;
    Desktop& desktop;
    Clock& clock;
    Printers& printers;
    Scanner& scanner;
    // The folder of Protocollo.xls, Prot and Guida.pdf.
    QString programFolder;
    // Ends the program at once.
    std::function<void()> endProgram;
    // The password of the workbook; the program's own unless a test says otherwise.
    QString workbookPassword;
    // Saved messages to register in Entrata once the user is in.
    QStringList messages;
    // The shared archive's address (a libpq URI); empty: Protocollo.xls.
    QString databaseUri;
};

class Form2 final : public QWidget {
    Q_OBJECT
public:
    explicit Form2(ProgramSetup setup, QWidget* parent = nullptr);
    ~Form2() override;

    // The startup sequence: the attachment folder, the in-use and readable
    // tests, the opening of the workbook, the user list. False when the
    // program must end (the user has been told why); nothing was written.
    bool Form_Load();

    QString workbookPath() const;
    store::WorkbookSession* session() const { return m_session.get(); }
    Form1* mainWindow() const { return m_main.get(); }
    // Messages handed over by a later start: into the main window, or kept
    // for it until the user is in.
    void takeMessages(const QStringList& paths);
    Form4& notesWindow() const { return *m_notes; }

protected:
    // The title-bar close does nothing.
    void closeEvent(QCloseEvent* event) override;

private:
    void FillUserList();
    // The users who may log in, the settings and the records, in the open
    // workbook or on the shared archive.
    archive::UserTable& users();
    archive::Settings& settings();
    archive::Archive& records();
    // The start on the shared archive: connected, the archive checked (and
    // brought up to date), the user list. False when the program must end
    // (the user has been told why).
    bool connectToSharedArchive();
    void Command1_Click();
    void Command2_Click();
    // After the login, the records against their history: differences made
    // outside the program named, and accepted into the history by a user
    // with the users area's password.
    void checkHistory(const QString& login);
    // A register past nine tenths of its sheet is told, with the rows left.
    // Whether a register was told nearly full.
    bool warnOfFullRegisters();
    // A past year still in the registers may be closed, with the users
    // area's password.
    void offerYearClosing(const QString& login);
    // Asks the users area's password; false (the user told when wrong) unless given right.
    bool usersAreaPasswordGiven();
    void Check1_Click();
    // Alerts off, host quit without saving: the session closes, the program ends.
    void endWithoutSaving();

    ProgramSetup m_setup;
    // The workbook opened, or the shared archive connected to.
    std::unique_ptr<store::WorkbookSession> m_session;
    std::optional<archive::Database> m_database;
    std::unique_ptr<archive::UserTable> m_users;
    std::unique_ptr<archive::Settings> m_settings;
    std::unique_ptr<archive::Archive> m_records;
    bool m_firstStartOfDay = false;   // this start made the day's backup
    std::unique_ptr<Form4> m_notes;
    std::unique_ptr<Form1> m_main;
    QComboBox* m_user = nullptr;      // Combo1
    QLineEdit* m_password = nullptr;  // Text1
    QPushButton* m_enter = nullptr;   // Command1
    QPushButton* m_cancel = nullptr;  // Command2
    QCheckBox* m_notesBox = nullptr;  // Check1
};

} // namespace quadrilo
