#pragma once

// Names offered under a line edit as the user types: the names in which each
// typed word begins a word (case and accents do not count). The list takes
// neither the focus nor the mouse from the rest of the window: the typing
// goes on in the field, a click elsewhere lands where it was aimed. Down and
// Up choose a name, Enter or a click takes it, Escape closes the list; until
// a name is taken the field keeps what was typed.

#include "desktop/TextSearch.h"

#include <QObject>

#include <functional>

class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace quadrilo {

class NameCompleter final : public QObject {
    Q_OBJECT
public:
    // names is asked again each time the field takes the focus.
    NameCompleter(QLineEdit* field, std::function<QStringList()> names);
    ~NameCompleter() override;

    QListWidget* list() const { return m_list; }

signals:
    // A name was taken into the field.
    void taken(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void typed(const QString& text);
    void take(QListWidgetItem* item);
    // Down (+1), Up (-1), a page: the chosen name moves, from none to the first.
    void move(int by);

    QLineEdit* m_field;
    std::function<QStringList()> m_names;
    NameFinder m_finder;
    QListWidget* m_list;
};

} // namespace quadrilo
