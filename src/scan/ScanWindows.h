#pragma once

// The scanner window (Form5), which scans documents into the attachment
// folder and names them in the protocol's note, and the attachment viewer
// (Form3).

#include "desktop/PanelContext.h"
#include "desktop/Scanner.h"
#include "store/AttachmentFolder.h"

#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QTreeWidget;
class QLineEdit;

namespace quadrilo::scan {

using store::attachmentLine;


class Form5 final : public QWidget {
    Q_OBJECT
public:
    // appendToNote adds a line to the note field of the protocol panel.
    Form5(PanelContext& context, Scanner& scanner, std::function<void(const QString&)> appendToNote, QWidget* parent = nullptr);

    // Shown for a new document: the file name emptied.
    void open();
    // The resolution, colours and area chosen.
    ScanSettings settings() const;

private:
    void Command2_Click();
    void Command1_Click();
    // One page with the chosen scanner and settings, the window drawing on.
    ScannedPage scanPage(int number);

    PanelContext& m_context;
    Scanner& m_scanner;
    std::function<void(const QString&)> m_appendToNote;
    QLineEdit* m_fileName = nullptr;   // Text1
    QComboBox* m_device = nullptr;     // the scanners found
    QComboBox* m_resolution = nullptr;
    QComboBox* m_colours = nullptr;
    QComboBox* m_area = nullptr;
};

class Form3 final : public QWidget {
    Q_OBJECT
public:
    // note: the protocol's note; the files it names are listed with their
    // state against the fingerprints recorded there, then those whose names
    // begin with alsoListed (the protocol's receipts).
    explicit Form3(PanelContext& context, const QString& note = {}, const QString& alsoListed = {}, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Command1_Click();
    void openAttachment(const QString& path);
    // A file of the protocol, by its name where the files are kept.
    void openKeptAttachment(const QString& name);

    PanelContext& m_context;
    QLabel* m_caption = nullptr;
    QTreeWidget* m_files = nullptr;   // ListaAllegati
};

} // namespace quadrilo::scan
