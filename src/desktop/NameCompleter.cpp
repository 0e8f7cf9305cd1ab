#include "desktop/NameCompleter.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QLineEdit>
#include <QStringListModel>

namespace quadrilo {

NameCompleter::NameCompleter(QLineEdit* field, std::function<QStringList()> names)
    : QObject(field)
    , m_field(field)
    , m_names(std::move(names))
    , m_shown(new QStringListModel(this))
    , m_completer(new QCompleter(m_shown, this))
{
    // Not the field's own completer: that one writes each name the arrows
    // pass over into the field.
    m_completer->setWidget(field);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setMaxVisibleItems(10);
    m_completer->popup()->setObjectName(field->objectName() + QStringLiteral("Names"));
    m_completer->popup()->setAccessibleName(QStringLiteral("Contatti trovati"));
    field->installEventFilter(this);
    connect(field, &QLineEdit::textEdited, this, &NameCompleter::typed);
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& name) {
        m_field->setText(name);
        emit taken(name);
    });
}

bool NameCompleter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::FocusIn)
        m_finder.setNames(m_names());
    return QObject::eventFilter(watched, event);
}

void NameCompleter::typed(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        m_completer->popup()->hide();
        return;
    }
    if (m_finder.names().isEmpty())
        m_finder.setNames(m_names());
    QStringList found;
    for (const int i : m_finder.find(text))
        found << m_finder.names()[i];
    m_shown->setStringList(found);
    if (found.isEmpty() || (found.size() == 1 && found.front() == text)) {
        m_completer->popup()->hide();
        return;
    }
    m_completer->complete();
}

} // namespace quadrilo
