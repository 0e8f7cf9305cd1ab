// The Qt dialogs as the user meets them: titles kept as given, Italian
// buttons, the answer of the button pressed.

#include "support/TestSupport.h"
#include "desktop/QtDialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace quadrilo;

namespace {

using quadrilo::testsupport::s;

// What the timer callback read off the modal box. It is filled while the dialog call blocks and is
// checked only after that call returns.
struct SeenBox {
    QString title;
    QString text;
    QStringList buttons;
    QString defaultButton;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Once the modal box is up, records it and presses the button with that text.
void pressWhenShown(const QString& buttonText, SeenBox& seen)
{
    // A zero-delay single shot runs only once an event loop turns, which first happens inside the
    // modal box's own loop, so the active modal widget is the box itself. The lambda holds seen by
    // reference, which works because the dialog call does not return before the box closes.
    QTimer::singleShot(0, [buttonText, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        // A box can have no default button, so the pointer is checked before its text is read.
        if (box->defaultButton())
            seen.defaultButton = box->defaultButton()->text();
        // Every button's text is collected, not only the one pressed, so the count and contents
        // can be checked afterwards. Texts keep the ampersand that marks the shortcut letter, as
        // in "&Sì".
        for (QAbstractButton* button : box->buttons()) {
            seen.buttons << button->text();
            if (button->text() == buttonText)
                button->click();
        }
    });
}

} // namespace

TEST(QtDialogs, AYesNoBoxKeepsItsTitleAndAnswersThePressedButton)
{
    QtDialogs dialogs;
    SeenBox seen;
    // The text must match the caption exactly, ampersand included, or no button is clicked.
    pressWhenShown(s("&Sì"), seen);
    // The title and text begin with a space; the checks below expect the box to show them
    // unchanged.
    EXPECT_TRUE(dialogs.askYesNo(nullptr, s(" Quadrilo"), s(" Vuoi Inserire questo Protocollo in Entrata ?"), MessageIcon::None));
    EXPECT_EQ(seen.title, s(" Quadrilo"));
    EXPECT_EQ(seen.text, s(" Vuoi Inserire questo Protocollo in Entrata ?"));
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons.size(), 2);
    EXPECT_TRUE(seen.buttons.contains(s("&No")));
    EXPECT_EQ(seen.defaultButton, s("&Sì"));

    // A question that deletes has No as the button Enter presses.
    SeenBox second;
    pressWhenShown(s("&No"), second);
    // With DefaultAnswer::No, No becomes the default button, and pressing it makes askYesNo return
    // false.
    EXPECT_FALSE(dialogs.askYesNo(nullptr, s("Quadrilo"), s("?"), MessageIcon::None, DefaultAnswer::No));
    EXPECT_EQ(second.defaultButton, s("&No"));
}

TEST(QtDialogs, AMessageHasOneOkButtonAndItsIcon)
{
    QtDialogs dialogs;
    // Stop is expected to appear as QMessageBox::Critical; the other two keep their own names.
    const std::pair<MessageIcon, QMessageBox::Icon> icons[] = {{MessageIcon::Information, QMessageBox::Information},
                                                               {MessageIcon::Stop, QMessageBox::Critical},
                                                               {MessageIcon::None, QMessageBox::NoIcon}};
    for (const auto& [icon, expected] : icons) {
        SeenBox seen;
        // A new timer is armed on each pass, because each message call blocks until its own box is
        // closed.
        pressWhenShown(s("OK"), seen);
        dialogs.message(nullptr, s("Quadrilo"), s(" Protocollo inserito "), icon);
        EXPECT_EQ(seen.buttons, QStringList{s("OK")});
        EXPECT_EQ(seen.icon, expected);
        EXPECT_EQ(seen.text, s(" Protocollo inserito "));
    }
    // A box without a title of its own shows the program's name.
    SeenBox untitled;
    pressWhenShown(s("OK"), untitled);
    // An empty QString title is expected to be replaced by "Quadrilo".
    dialogs.message(nullptr, QString(), s("Impossibile eseguire il programma"), MessageIcon::None);
    EXPECT_EQ(untitled.title, s("Quadrilo"));
}

TEST(QtDialogs, AnInputBoxGivesTheTextOrNothingWhenCancelled)
{
    QtDialogs dialogs;
    QTimer::singleShot(0, [] {
        auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->windowTitle(), s("Quadrilo"));
        // The line edit is found as a child of the dialog; accepting it makes inputBox return that
        // text.
        input->findChild<QLineEdit*>()->setText(s("segreta"));
        input->accept();
    });
    EXPECT_EQ(dialogs.inputBox(nullptr, s("Quadrilo"), s("Password:"), QString()), std::optional<QString>(s("segreta")));

    // Rejecting the dialog must give an empty optional, not an empty string. The captions are read
    // first to confirm the Italian "Annulla".
    QTimer::singleShot(0, [] {
        auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(input, nullptr);
        QStringList buttons;
        for (QPushButton* button : input->findChildren<QPushButton*>())
            buttons << button->text();
        EXPECT_TRUE(buttons.contains(s("Annulla")));
        input->reject();
    });
    EXPECT_EQ(dialogs.inputBox(nullptr, s("Quadrilo"), s("Password:"), QString()), std::nullopt);
}
