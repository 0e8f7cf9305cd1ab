#pragma once

// "Storico" of the protocol panel: every entry of the history of one record
// (insertion, changes with their old and new values, cancellation, with
// time, user and reason), and its printout.

#include "archive/Records.h"
#include "desktop/PanelContext.h"

#include <QDialog>

class QTreeWidget;

namespace quadrilo::printing {

class RecordHistoryWindow final : public QDialog {
    Q_OBJECT
public:
    RecordHistoryWindow(PanelContext& context, archive::RegisterKind kind, const QString& number, QWidget* parent = nullptr);

    // The entries as a document to print: a heading, then a table.
    QString printableHtml() const;

private:
    void print();

    PanelContext& m_context;
    archive::RegisterKind m_kind;
    QString m_number;
    std::vector<archive::HistoryEntry> m_entries;
    QTreeWidget* m_list = nullptr;
};

} // namespace quadrilo::printing
