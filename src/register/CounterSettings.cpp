/*
 * The settings section that sets by hand the counter from which each register, Entrata or Uscita,
 * numbers its next protocol. Each button sends its own field and register to setCounterFrom, which
 * checks the text, refuses in a compliant register any value below what has been given, asks for
 * confirmation and then for a second one when later numbers would repeat stored ones, and only
 * then has RegisterStore set the counter and the workbook saved. highestNumber is the scan of a
 * register's sheet for its highest stored number.
 */
#include "register/CounterSettings.h"

#include "desktop/Controls.h"
#include "register/Protocols.h"
#include "register/RegisterStore.h"
#include "store/Sheet.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace quadrilo::protocol {

namespace layout = store::layout;

CounterSettings::CounterSettings(PanelContext& context, RegisterStore& registers, QWidget* parent)
    : QGroupBox(QStringLiteral("Utilità"), parent)
    , m_context(context)
    , m_registers(registers)
{
    setObjectName(QStringLiteral("Utilita"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("ID  Protocollo")), 0, 0, 1, 2);
    m_entrata = makeLineEdit("Text33", 5, true);
    m_uscita = makeLineEdit("Text27", 5, true);
    auto* setEntrata = makeButton("Command27", QStringLiteral("&Esegui"));
    auto* setUscita = makeButton("Command14", QStringLiteral("&Esegui"));
    addCaptionedField(grid, 1, 0, QStringLiteral("Inserisci Nuovo Progressivo in Entrata"), m_entrata);
    grid->addWidget(setEntrata, 2, 1);
    addCaptionedField(grid, 3, 0, QStringLiteral("Inserisci Nuovo Progressivo in Uscita"), m_uscita);
    grid->addWidget(setUscita, 4, 1);
    setEntrata->setAccessibleName(QStringLiteral("Esegui: nuovo progressivo in Entrata"));
    setUscita->setAccessibleName(QStringLiteral("Esegui: nuovo progressivo in Uscita"));
    connect(setEntrata, &QPushButton::clicked, this, &CounterSettings::Command27_Click);
    connect(setUscita, &QPushButton::clicked, this, &CounterSettings::Command14_Click);
}

void CounterSettings::Command27_Click()
{
    setCounterFrom(m_entrata, RegisterKind::Entrata);
}

void CounterSettings::Command14_Click()
{
    setCounterFrom(m_uscita, RegisterKind::Uscita);
}

void CounterSettings::setCounterFrom(QLineEdit* box, RegisterKind kind)
{
    Dialogs& dialogs = m_context.dialogs;
    const QString text = box->text();
    // Only a field with nothing in it stops here; spaces alone pass and are refused below as not a
    // number.
    if (text.isEmpty()) {
        dialogs.message(this, kProductName,
                        QStringLiteral(" ERRORE :Il campo    numero ID progressivo del Protocollo deve essere compilato ! "),
                        MessageIcon::None);
        box->setFocus();
        return;
    }
    // The counter is a number the next entry adds one to: a whole one, that
    // leaves the next number within five digits.
    bool isNumber = false;
    const long long value = text.trimmed().toLongLong(&isNumber);
    // From 0 to kMaxProtocolNumber − 1, so the next number, one higher, is at most
    // kMaxProtocolNumber.
    if (!isNumber || value < 0 || value >= kMaxProtocolNumber) {
        dialogs.message(this, kProductName,
                        QStringLiteral(" ERRORE :Il numero ID progressivo del Protocollo deve essere un numero intero da 0 a %1 ! ")
                            .arg(kMaxProtocolNumber - 1),
                        MessageIcon::None);
        box->setFocus();
        return;
    }
    const QString registerWord = kind == RegisterKind::Entrata ? QStringLiteral("ENTRATA") : QStringLiteral("USCITA");
    const QDate today = m_context.clock.now().date();
    const long long counter = m_registers.counter(kind, today);
    // Lowering the counter makes No the proposed answer of the confirmation.
    const bool lowering = value < counter;
    // A number once given is never given again in a compliant register.
    if (const long long floor = std::max(counter, m_registers.highestNumber(kind, today)); m_registers.compliant() && value < floor) {
        dialogs.message(this, kProductName,
                        QStringLiteral(" ERRORE- Nel registro conforme al DPR 445/2000 i numeri già dati non si assegnano di nuovo: "
                                       "il progressivo in %1 non può essere minore di %2 !")
                            .arg(kind == RegisterKind::Entrata ? QStringLiteral("Entrata") : QStringLiteral("Uscita"))
                            .arg(floor),
                        MessageIcon::Stop);
        box->setFocus();
        return;
    }
    if (!dialogs.askYesNo(this, kProductName,
                          QStringLiteral("Vuoi  modificare  il numero ID progressivo del Protocollo in %1  ?").arg(registerWord),
                          MessageIcon::None, lowering ? DefaultAnswer::No : DefaultAnswer::Yes)) {
        // Refusing clears the field; the counter stays as it was.
        box->clear();
        return;
    }
    // Setting the counter back is how a new year starts again from 1, but it
    // makes later numbers repeat stored ones: said before it is done.
    const long long highest = m_registers.highestNumber(kind, today);
    // Reached only outside a compliant register or when value is not below the floor; a value
    // below the highest stored number asks once more, No proposed.
    if (value < highest
        && !dialogs.askYesNo(this, kProductName,
                             QStringLiteral("Attenzione: nel registro in %1 c'è già il protocollo numero %2: i prossimi protocolli "
                                            "ripeteranno numeri già usati. Vuoi continuare ?")
                                 .arg(kind == RegisterKind::Entrata ? QStringLiteral("Entrata") : QStringLiteral("Uscita"))
                                 .arg(highest),
                             MessageIcon::None, DefaultAnswer::No)) {
        box->clear();
        return;
    }
    // The store records who set it and when; on failure its error is shown and the field keeps its
    // text.
    if (QString error; !m_registers.setCounter(kind, value, today, m_context.loggedInUser, m_context.clock.now(), error)) {
        dialogs.message(this, kProductName, error, MessageIcon::Stop);
        return;
    }
    // The confirmation repeats the text as typed, not the parsed value.
    saveThenTell(m_context, this, kProductName,
                 QStringLiteral(" Operazione eseguita il nuovo numero ID progressivo del Protocollo   è ") + text,
                 MessageIcon::Information);
    box->clear();
}

long long highestNumber(store::Workbook& workbook, RegisterKind kind, QDate today)
{
    const auto sheet = workbook.sheet(layout::registerSheetName(kind));
    if (!sheet)
        return 0;
    const bool yearly = yearlyNumbering(workbook);
    double highest = 0;
    const int last = sheet->lastUsedRow();
    // Rows are read from 2 to the last used one.
    for (int row = 2; row <= last; ++row) {
        if (yearly) {
            const store::CellValue date = sheet->value(row, layout::reg::kDate);
            // With yearly numbering only rows dated in today's year count; rows without a date
            // cell are skipped.
            if (!date.isDate() || date.date().year() != today.year())
                continue;
        }
        const store::CellValue value = sheet->value(row, layout::reg::kNumber);
        // Cells that are not finite numbers are skipped; since highest starts at 0, negative
        // numbers never count.
        if (value.isNumber() && std::isfinite(value.number()))
            highest = std::max(highest, value.number());
    }
    // Capped at 1e15 so that the conversion to long long always fits.
    return static_cast<long long>(std::min(highest, 1e15));
}

} // namespace quadrilo::protocol
