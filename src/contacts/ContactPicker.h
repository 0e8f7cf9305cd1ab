#pragma once

// The contact picker over the protocol panel (Frame8): the list of contact
// names (ListView3), from which a click hands a name to the protocol panel.
// Typing over the list narrows it to the names whose words begin so.

#include "desktop/PanelContext.h"
#include "desktop/TextSearch.h"

#include <QGroupBox>

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace quadrilo::contacts {

class ContactPicker final : public QGroupBox {
    Q_OBJECT
public:
    ContactPicker(PanelContext& context, QWidget* parent = nullptr);

    // "&Seleziona Contatto": shows the picker with the contacts, or says
    // there are none and stays hidden.
    void open();

    QTreeWidget* list() const { return m_list; }        // ListView3
    QPushButton* exitButton() const { return m_exit; }  // Command6
    QLineEdit* searchField() const { return m_search; } // pickerSearch

signals:
    // A contact of the list was clicked.
    void contactChosen(const QString& name);
    // Enter took the contact chosen: the picker has done its work.
    void contactTaken();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void narrow(const QString& typed);

    PanelContext& m_context;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_exit = nullptr;
    QLineEdit* m_search = nullptr;
    NameFinder m_finder;
};

} // namespace quadrilo::contacts
