/*
 * Shows a drop-down of matching names under a line edit while the user types, without taking the
 * focus from the field. The names come from the names callback. They are loaded into m_finder each
 * time the field gains focus, or on the first typing if none are loaded yet. Each edit lists at
 * most kMostNames matches. Arrow, page and Enter keys reach the list through the field's event
 * filter. A click, or Enter on a selected name, writes that name into the field and emits taken.
 */
#include "desktop/NameCompleter.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>

#include <algorithm>

namespace quadrilo {

namespace {
constexpr int kRowsShown = 10;
constexpr int kMostNames = 200;   // more would only be scrolled past: typing narrows faster
} // namespace

// The completer is a child of the field and dies with it. The list is a parentless popup, so the
// destructor deletes it.
NameCompleter::NameCompleter(QLineEdit* field, std::function<QStringList()> names)
    : QObject(field)
    , m_field(field)
    , m_names(std::move(names))
    , m_list(new QListWidget)
{
    // A window of its own that never takes the focus: the field keeps it.
    m_list->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    m_list->setAttribute(Qt::WA_ShowWithoutActivating);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setObjectName(field->objectName() + QStringLiteral("Names"));
    m_list->setAccessibleName(QStringLiteral("Contatti trovati"));
    m_list->setUniformItemSizes(true);
    field->installEventFilter(this);
    connect(field, &QLineEdit::textEdited, this, &NameCompleter::typed);
    connect(m_list, &QListWidget::itemClicked, this, &NameCompleter::take);
}

NameCompleter::~NameCompleter()
{
    delete m_list;
}

bool NameCompleter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_field)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        // Names are reloaded on every focus in, so contacts added since the last visit are found.
        m_finder.setNames(m_names());
        break;
    case QEvent::FocusOut:
    // Losing focus or hiding the field closes the list.
    case QEvent::Hide:
        m_list->hide();
        break;
    case QEvent::KeyPress: {
        // With the list closed, keys reach the field untouched.
        if (!m_list->isVisible())
            break;
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Down: move(1); return true;
        case Qt::Key_Up: move(-1); return true;
        case Qt::Key_PageDown: move(kRowsShown); return true;
        case Qt::Key_PageUp: move(-kRowsShown); return true;
        case Qt::Key_Escape: m_list->hide(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Only a name chosen is taken: Enter alone leaves the typing as it is.
            if (QListWidgetItem* chosen = m_list->currentItem(); chosen && chosen->isSelected()) {
                take(chosen);
                return true;
            }
            m_list->hide();
            break;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void NameCompleter::move(int by)
{
    const int count = m_list->count();
    if (count == 0)
        return;
    const QListWidgetItem* chosen = m_list->currentItem();
    // With no selected row, the move starts just outside the list, so Down reaches row 0 and Up
    // the last row. With 5 names and none selected, Up goes from 5 to clamp(4, 0, 4) = 4.
    const int from = chosen && chosen->isSelected() ? m_list->row(chosen) : (by > 0 ? -1 : count);
    // Moves stop at either end rather than wrapping. PageDown from row 8 of 12 gives clamp(18, 0,
    // 11) = 11.
    const int to = std::clamp(from + by, 0, count - 1);
    m_list->setCurrentRow(to, QItemSelectionModel::ClearAndSelect);
    m_list->scrollToItem(m_list->item(to));
}

void NameCompleter::take(QListWidgetItem* item)
{
    if (!item)
        return;
    const QString name = item->text();
    m_list->hide();
    // setText does not emit textEdited, so writing the taken name does not reopen the list.
    m_field->setText(name);
    emit taken(name);
}

void NameCompleter::typed(const QString& text)
{
    // A blank or all-space text offers nothing and closes the list.
    if (text.trimmed().isEmpty()) {
        m_list->hide();
        return;
    }
    if (m_finder.names().isEmpty())
        m_finder.setNames(m_names());
    QStringList found;
    for (const int i : m_finder.find(text)) {
        if (found.size() == kMostNames)
            break;
        found << m_finder.names()[i];
    }
    // A single match equal to the typed text has nothing to offer, so the list stays closed.
    if (found.isEmpty() || (found.size() == 1 && found.front() == text)) {
        m_list->hide();
        return;
    }
    m_list->clear();
    m_list->addItems(found);
    // No row starts selected, so Enter keeps the typed text until an arrow picks a name.
    m_list->setCurrentRow(-1);
    m_list->clearSelection();
    // Under the field, as wide, at most kRowsShown names high.
    const int rowHeight = m_list->sizeHintForRow(0);
    // The height is the first row's height times the rows shown, plus the frame twice. For 3
    // names, 20-pixel rows and a 1-pixel frame, that gives 62 pixels.
    const int rows = std::min(kRowsShown, static_cast<int>(found.size()));
    m_list->setGeometry(QRect(m_field->mapToGlobal(QPoint(0, m_field->height())),
                              QSize(m_field->width(), rows * rowHeight + 2 * m_list->frameWidth())));
    m_list->show();
}

} // namespace quadrilo
