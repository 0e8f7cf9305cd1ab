#pragma once

// The label of the protocol shown on the protocol panel, printed on the
// current printer (the one chosen in the printer window during the run, else
// the default) from the scratch cell AU1 of sheet Entrata.

#include "desktop/PanelContext.h"
#include "store/Layout.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quadrilo::printing {

struct LabelFields {
    QString number;
    QString date;
    QString correspondent;
    QString sector;
    QString assignee;
    QString segnatura;   // drawn as a barcode under the lines; none when empty
};

// Whether the label has every field it prints.
bool hasEveryLabelField(const LabelFields& fields);

// The five lines of the label.
QString labelText(store::layout::RegisterKind kind, const LabelFields& fields);

// An A4 sheet of labels, columns by rows ("3x8": 70 x 37 mm each), and the
// label to print on, counted from 1 left to right, top to bottom.
struct LabelSheet {
    int columns = 3;
    int rows = 8;
    int count() const { return columns * rows; }
};
// "3x8" as Varie Z2 holds it; nullopt for none (a label printer) or nonsense.
std::optional<LabelSheet> labelSheetOf(const QString& text);
// The sheets offered in the settings, as stored.
QStringList labelSheetChoices();
struct LabelSlot {
    LabelSheet sheet;
    int position = 1;
};

enum class LabelOutcome { Printed, MissingField, PrintFailed };

// Formats AU1 of Entrata as a label, writes the text, prints that cell alone
// on the current printer, then empties it and gives row 1 its height of 14
// points back. A missing field (nothing changed) and a failed print are told
// to the user. With a slot, the label goes where it lies on an A4 sheet of
// labels, as tall as the labels of that sheet.
LabelOutcome printProtocolLabel(PanelContext& context, QWidget* parent, store::layout::RegisterKind kind, const LabelFields& fields,
                                const std::optional<LabelSlot>& slot = std::nullopt);

} // namespace quadrilo::printing
