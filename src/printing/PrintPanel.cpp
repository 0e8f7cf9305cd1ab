/*
 * Builds the "Stampe" group box as one row of buttons: the two register lists, the daily register,
 * the year summary, a stretch, then Esci at the far right. Only the two list buttons are wired
 * here, and each emits printRequested with its register's code. The other three are reached
 * through the getters, for the owner to connect.
 */
#include "printing/PrintPanel.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace quadrilo::printing {

PrintPanel::PrintPanel(QWidget* parent)
    : QGroupBox(QStringLiteral("Stampe"), parent)
{
    setObjectName(QStringLiteral("Frame5"));
    auto* layout = new QHBoxLayout(this);
    m_exit = new QPushButton(QStringLiteral("&Esci"));
    m_exit->setObjectName(QStringLiteral("Command5"));
    auto* entrata = new QPushButton(QStringLiteral("Stampa Lista Progressivi in  Entrata"));
    entrata->setObjectName(QStringLiteral("Command8"));
    auto* uscita = new QPushButton(QStringLiteral("Stampa Lista Progressivi in  Uscita"));
    uscita->setObjectName(QStringLiteral("Command22"));
    connect(entrata, &QPushButton::clicked, this, [this] { emit printRequested(ListCode::Entrata); });
    connect(uscita, &QPushButton::clicked, this, [this] { emit printRequested(ListCode::Uscita); });
    m_daily = new QPushButton(QStringLiteral("Registro &giornaliero"));
    m_daily->setObjectName(QStringLiteral("dailyRegister"));
    // Adding the buttons to the panel's layout reparents them to the panel, which then owns and
    // deletes them.
    layout->addWidget(entrata);
    layout->addWidget(uscita);
    m_yearSummary = new QPushButton(QStringLiteral("&Riepilogo dell'anno"));
    m_yearSummary->setObjectName(QStringLiteral("yearSummary"));
    layout->addWidget(m_daily);
    layout->addWidget(m_yearSummary);
    layout->addStretch();
    layout->addWidget(m_exit);
}

} // namespace quadrilo::printing
