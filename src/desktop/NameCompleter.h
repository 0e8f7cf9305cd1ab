#pragma once

// Names offered under a line edit as the user types: the names in which each
// typed word begins a word (case and accents do not count). Arrows and Enter,
// or a click, take one; until then the field keeps what was typed.

#include "desktop/TextSearch.h"

#include <QObject>

#include <functional>

class QCompleter;
class QLineEdit;
class QStringListModel;

namespace quadrilo {

class NameCompleter final : public QObject {
    Q_OBJECT
public:
    // names is asked again each time the field takes the focus.
    NameCompleter(QLineEdit* field, std::function<QStringList()> names);

    QCompleter* completer() const { return m_completer; }

signals:
    // A name was taken into the field.
    void taken(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void typed(const QString& text);

    QLineEdit* m_field;
    std::function<QStringList()> m_names;
    NameFinder m_finder;
    QStringListModel* m_shown;
    QCompleter* m_completer;
};

} // namespace quadrilo
