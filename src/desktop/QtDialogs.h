/*
 * Declares the Qt implementation of the Dialogs interface, so panels can show message, yes/no,
 * text, password and file dialogs through one seam.
 */
#pragma once

#include "desktop/Dialogs.h"

namespace quadrilo {

// Dialogs with Qt's message box, input dialog and file dialog, in Italian.
class QtDialogs final : public Dialogs {
public:
    void message(QWidget* parent, const QString& title, const QString& text, MessageIcon icon) override;
    // Defaults: no icon, and Yes is preselected.
    bool askYesNo(QWidget* parent, const QString& title, const QString& text, MessageIcon icon = MessageIcon::None,
                  DefaultAnswer preset = DefaultAnswer::Yes) override;
    std::optional<QString> inputBox(QWidget* parent, const QString& title, const QString& prompt,
                                    const QString& initialText) override;
    std::optional<QString> passwordBox(QWidget* parent, const QString& title, const QString& prompt) override;
    QString openFileName(QWidget* parent, const QString& title, const QString& folder, const QString& filter) override;
    QStringList openFileNames(QWidget* parent, const QString& title, const QString& folder, const QString& filter) override;
};

} // namespace quadrilo
