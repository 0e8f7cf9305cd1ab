/*
 * Implements the Dialogs seam with modal Qt dialogs in Italian. Each box gets an icon from boxIcon
 * and a title from boxTitle, so an empty title shows the product name. The button labels are set
 * by hand so they read in Italian whatever Qt's own translation is. Input boxes return nullopt on
 * cancel, which callers can tell apart from an empty answer.
 */
#include "desktop/QtDialogs.h"

#include "desktop/PanelContext.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace quadrilo {

namespace {

QMessageBox::Icon boxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::None: return QMessageBox::NoIcon;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Stop: return QMessageBox::Critical;
    }
    // Reached only by a value outside the enum's four cases; that value shows no icon.
    return QMessageBox::NoIcon;
}

QString boxTitle(const QString& title)
{
    return title.isEmpty() ? kProductName : title;
}

} // namespace

void QtDialogs::message(QWidget* parent, const QString& title, const QString& text, MessageIcon icon)
{
    QMessageBox box(boxIcon(icon), boxTitle(title), text, QMessageBox::Ok, parent);
    // The label is set explicitly, so it does not depend on the translation Qt has loaded.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
}

bool QtDialogs::askYesNo(QWidget* parent, const QString& title, const QString& text, MessageIcon icon, DefaultAnswer preset)
{
    QMessageBox box(boxIcon(icon), boxTitle(title), text, QMessageBox::Yes | QMessageBox::No, parent);
    // The ampersands make Alt+S and Alt+N keyboard shortcuts.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Sì"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&No"));
    // Any preset other than No makes Yes the default, so Enter answers Yes.
    box.setDefaultButton(preset == DefaultAnswer::No ? QMessageBox::No : QMessageBox::Yes);
    // Any way of closing the box other than Yes counts as no.
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::inputBox(QWidget* parent, const QString& title, const QString& prompt,
                                           const QString& initialText)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(boxTitle(title));
    dialog.setLabelText(prompt);
    dialog.setTextValue(initialText);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Annulla"));
    // Cancel or closing the window gives nullopt; OK with an empty field gives an empty string,
    // not nullopt.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

std::optional<QString> QtDialogs::passwordBox(QWidget* parent, const QString& title, const QString& prompt)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(boxTitle(title));
    dialog.setLabelText(prompt);
    // Echo mode only masks the typed characters; the text is returned as typed.
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Annulla"));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

QString QtDialogs::openFileName(QWidget* parent, const QString& title, const QString& folder, const QString& filter)
{
    // Qt returns an empty string when the user cancels.
    return QFileDialog::getOpenFileName(parent, boxTitle(title), folder, filter);
}

QStringList QtDialogs::openFileNames(QWidget* parent, const QString& title, const QString& folder, const QString& filter)
{
    // The list is empty when the user cancels.
    return QFileDialog::getOpenFileNames(parent, boxTitle(title), folder, filter);
}

} // namespace quadrilo
