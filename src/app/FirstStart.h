#pragma once

// The first start of an installed program whose folder holds no workbook yet:
// the user creates a new archive, brings an existing Protocollo.xls with its
// Prot folder (copied, never moved), or connects to a shared archive on a
// PostgreSQL server (its password kept in libpq's password file).

#include "desktop/Dialogs.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace quadrilo {

class FirstStart final : public QDialog {
    Q_OBJECT
public:
    FirstStart(Dialogs& dialogs, QString programFolder, QWidget* parent = nullptr);

    // The login name of the new archive's first user; empty for a brought one.
    QString firstUser() const;
    // The shared archive connected to (a libpq URI, without its password); empty for a workbook.
    QString sharedArchive() const { return m_sharedArchive; }

private:
    void chooseFile();
    void proceed();
    bool create();
    bool bring();
    bool connectToServer();
    void showChoice();

    Dialogs& m_dialogs;
    QString m_folder;
    QRadioButton* m_create = nullptr;
    QRadioButton* m_bring = nullptr;
    QRadioButton* m_connect = nullptr;
    QWidget* m_connectFields = nullptr;
    QLineEdit* m_server = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_database = nullptr;
    QLineEdit* m_serverUser = nullptr;
    QLineEdit* m_serverPassword = nullptr;
    QString m_sharedArchive;
    QWidget* m_createFields = nullptr;
    QWidget* m_bringFields = nullptr;
    QLineEdit* m_login = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_repeated = nullptr;
    QLineEdit* m_areaPassword = nullptr;
    QLineEdit* m_excelPassword = nullptr;
    QCheckBox* m_compliant = nullptr;
    QLineEdit* m_file = nullptr;
};

} // namespace quadrilo
