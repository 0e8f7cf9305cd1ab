#pragma once

// The users panel of the main window (Frame7): the users who may log in
// (Varie!K:P), the owner data and the two access passwords (Varie!R2:W2).

#include "desktop/PanelContext.h"

#include <QGroupBox>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quadrilo::settings {

class UsersPanel final : public QGroupBox {
    Q_OBJECT
public:
    UsersPanel(PanelContext& context, QWidget* parent = nullptr);

    // R2, S2, T2, U2, V2 and W2 of Varie into Text40, Text41, Text42, Text43,
    // Text8 and Text14.
    void showOwnerData();
    // "&Utenti/Password": asks the users-area password; the panel opens on
    // the right one.
    void openArea();
    // RefreshUsersList: ListView2 rebuilt from Varie!K:P.
    void refreshUsersList();

    QTreeWidget* usersList() const { return m_list; }  // ListView2

private:
    void ListView2_ItemClick(QTreeWidgetItem* item);
    void Command7_Click();
    void Command23_Click();
    void Command28_Click();
    void Command25_Click();
    void cmd24_Click();
    void setAddMode();

    PanelContext& m_context;
    std::array<QLineEdit*, 7> m_fields{};   // Text40 .. Text43, Codice AOO, Text8, Text14
    std::array<QLineEdit*, 4> m_user{};     // Text44 .. Text47
    QLabel* m_id = nullptr;                 // Label59
    std::optional<long long> m_chosen;      // the user chosen in the list
    QString m_chosenLogin;                  // and the login name it had
    QPushButton* m_addOrModify = nullptr;   // Command7
    QTreeWidget* m_list = nullptr;
};

} // namespace quadrilo::settings
