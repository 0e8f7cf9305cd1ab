#pragma once

// "Storico" of the protocol panel: every entry of the history of one record
// (insertion, changes with their old and new values, cancellation, with
// time, user and reason), or of the whole register when no record is
// chosen (deleted records and settings too), and its printout.

#include "archive/Records.h"
#include "desktop/PanelContext.h"

#include <QDialog>

class QTreeWidget;

namespace quadrilo::printing {

class RecordHistoryWindow final : public QDialog {
    Q_OBJECT
public:
    // With no record, the whole history.
    RecordHistoryWindow(PanelContext& context, std::optional<std::pair<archive::RegisterKind, QString>> record,
                        QWidget* parent = nullptr);

    // The entries as a document to print: a heading, then a table.
    QString printableHtml() const;

private:
    void print();

    QStringList columnsOf(const archive::HistoryEntry& entry) const;

    PanelContext& m_context;
    bool m_wholeRegister = false;
    QStringList m_columns;
    std::vector<archive::HistoryEntry> m_entries;
    QTreeWidget* m_list = nullptr;
};

} // namespace quadrilo::printing
