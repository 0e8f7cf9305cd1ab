/*
 * Lets the user pick a day in a calendar dialog and writes that day's register as a PDF in the
 * "Registri" folder under the program folder, then opens it. dailyRegisterOf chooses where the
 * records come from. makeDailyRegister asks before overwriting, gathers the records, creates the
 * folder, writes the file and reports any failure. The dialog closes only when makeDailyRegister
 * returns a path.
 */
#include "printing/DailyRegisterWindow.h"

#include "archive/DatabaseArchive.h"
#include "archive/YearClosing.h"
#include "printing/DailyRegister.h"
#include "store/SafeFiles.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quadrilo::printing {

namespace {

// The day's records where the archive keeps them: the shared archive, or the
// workbook and, for a day of a closed year, its own file. None, with why in
// problem, when they could not all be read.
std::optional<DailyRegister> dailyRegisterOf(PanelContext& context, QDate day, QString& problem)
{
    if (context.onSharedArchive()) {
        auto daily = collectDailyRegister(archive::DatabaseArchive(*context.parts.database), day, problem);
        // The server's own reason is kept and given an Italian preamble, only when nothing came
        // back.
        if (!daily)
            problem = QStringLiteral("l'archivio condiviso non ha risposto: %1").arg(problem);
        return daily;
    }
    std::optional<store::Workbook> closed;
    // Only an unreadable closed-year file stops here; for a year that is not closed, closed stays
    // empty and the workbook alone is read.
    if (archive::readClosedYear(context.session->path(), day.year(), closed) == archive::ClosedYearRead::Unreadable) {
        problem = QStringLiteral("l'anno %1 è chiuso e il suo file %2 non si può leggere")
                      .arg(day.year())
                      .arg(QDir::toNativeSeparators(archive::closedYearFile(context.session->path(), day.year())));
        return std::nullopt;
    }
    return collectDailyRegister(context.workbook(), day, closed ? &*closed : nullptr);
}

} // namespace

// Returns the written path, or an empty string when the user declines to overwrite or the register
// could not be written.
QString makeDailyRegister(PanelContext& context, QWidget* parent, QDate day)
{
    const QDir folder(QDir(context.programFolder).filePath(QStringLiteral("Registri")));
    const QString path = folder.filePath(dailyRegisterFileName(day));
    // The question defaults to No, so an accidental Enter keeps the existing register.
    if (QFileInfo::exists(path)
        && !context.dialogs.askYesNo(parent, kProductName,
                                     QStringLiteral("Il registro giornaliero del %1 esiste già: vuoi crearlo di nuovo ?")
                                         .arg(day.toString(kDateFormat)),
                                     MessageIcon::None, DefaultAnswer::No)) {
        return {};
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);   // a busy day takes a second or two
    QString problem;
    const std::optional<DailyRegister> daily = dailyRegisterOf(context, day, problem);
    // writeDailyRegister returns "" on success, so an empty problem afterwards means the file
    // exists. The folder is created only after the records were read.
    if (daily)
        problem = store::makePrivateFolder(folder.path()) ? writeDailyRegister(*daily, path)
                                                          : QStringLiteral("la cartella %1 non si può creare").arg(folder.path());
    // The cursor is restored before any message box, whatever the outcome.
    QGuiApplication::restoreOverrideCursor();
    if (!problem.isEmpty()) {
        context.dialogs.message(parent, kProductName, QStringLiteral("ERRORE: Il registro giornaliero non è stato scritto: %1.").arg(problem),
                                MessageIcon::Stop);
        return {};
    }
    // A missing PDF reader is not a failure: the register stays written and its path is still
    // returned.
    if (!context.desktop.openDocument(path))
        context.dialogs.message(parent, kProductName,
                                QStringLiteral("Il registro giornaliero è stato scritto in %1, ma su questo computer manca un "
                                               "programma per leggere i file PDF.")
                                    .arg(QDir::toNativeSeparators(path)),
                                MessageIcon::Information);
    return path;
}

DailyRegisterWindow::DailyRegisterWindow(PanelContext& context, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("DailyRegister"));
    setWindowTitle(QStringLiteral("Registro giornaliero"));
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("Scegliere il giorno del registro:"));
    m_calendar = new QCalendarWidget;
    m_calendar->setObjectName(QStringLiteral("dailyRegisterDay"));
    m_calendar->setLocale(QLocale(QLocale::Italian, QLocale::Italy));
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    // The calendar opens on today's date by the context's clock, not the system's.
    m_calendar->setSelectedDate(context.clock.now().date());
    caption->setBuddy(m_calendar);
    layout->addWidget(caption);
    layout->addWidget(m_calendar);
    auto* buttons = new QDialogButtonBox;
    auto* make = buttons->addButton(QStringLiteral("&Crea"), QDialogButtonBox::AcceptRole);
    make->setObjectName(QStringLiteral("makeDailyRegister"));
    buttons->addButton(QStringLiteral("&Annulla"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cancelDailyRegister"));
    layout->addWidget(buttons);
    // On refusal or error the dialog stays open, so another day can be tried.
    connect(make, &QPushButton::clicked, this, [this] {
        if (!makeDailyRegister(m_context, this, m_calendar->selectedDate()).isEmpty())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

} // namespace quadrilo::printing
