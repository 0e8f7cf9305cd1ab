// Makes what the documentation shows, from the program itself: the icon at
// the sizes of the icon theme, the screenshots of the windows on a sample
// archive, and the guide Guida.pdf from guida.md with those screenshots,
// its table of contents and its bookmarks.
//
//   quadrilo-documentazione GUIDA.md OUTDIR
//
// Runs on the offscreen platform: no display is needed.

#include "PdfOutline.h"

#include "desktop/NullDevices.h"
#include "app/FirstStart.h"
#include "app/Form1.h"
#include "app/Form2.h"
#include "app/Logo.h"
#include "desktop/Desktop.h"
#include "desktop/Dialogs.h"
#include "desktop/Printers.h"
#include "desktop/Scanner.h"
#include "store/Layout.h"
#include "store/Session.h"
#include "store/Sheet.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quadrilo;
namespace layout = store::layout;

namespace {

// Every question answered Sì, every input box answered with the next text.
class AnsweringDialogs final : public Dialogs {
public:
    QStringList inputs;
    void message(QWidget*, const QString&, const QString&, MessageIcon) override {}
    bool askYesNo(QWidget*, const QString&, const QString&, MessageIcon, DefaultAnswer) override { return true; }
    std::optional<QString> inputBox(QWidget*, const QString&, const QString&, const QString&) override
    {
        // Each call takes the first queued text and removes it, so texts answer the input boxes in
        // the order they were queued; once the list is empty the answer is an empty string that is
        // still present, not a missing answer.
        return inputs.isEmpty() ? QString() : inputs.takeFirst();
    }
    // No file is ever picked: the empty name comes back for every request.
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
};

// Returns the same moment on every call, so whatever the windows show as the current date or time
// does not change from one run to the next.
class FixedClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 12, 9), QTime(9, 30, 0)); }
};

// An office's archive after a few days of work.
store::Workbook sampleArchive()
{
    store::Workbook book = layout::createArchive(QStringLiteral("anna"), QStringLiteral("anna"));
    auto varie = book.sheet(layout::kVarie);
    namespace v = layout::varie;
    // Five lists of four entries each, indexed as lists[column][row]; the loop below writes each
    // list down one column of the sheet.
    const char* lists[5][4] = {
        {"Posta ordinaria", "Raccomandata A/R", "PEC", "Consegna a mano"},
        {"Lettera", "Fattura", "Richiesta", "Determina"},
        {"Segreteria", "Ragioneria", "Ufficio tecnico", "Anagrafe"},
        {"Rossi Anna", "Bianchi Marco", "Verdi Laura", "Sindaco"},
        {"Ente pubblico", "Ditta", "Privato", "Professionista"},
    };
    // Column index 0 to 4 goes to sheet column 1 to 5, row index 0 to 3 to sheet row 2 to 5:
    // lists[4][3] lands at row 5, column 5.
    for (int column = 0; column < 5; ++column)
        for (int row = 0; row < 4; ++row)
            varie->setText(row + 2, column + 1, QString::fromUtf8(lists[column][row]));
    varie->setText(layout::kOwnerName.row, layout::kOwnerName.column, QStringLiteral("Comune di Castelnuovo"));
    varie->setText(layout::kOwnerSeat.row, layout::kOwnerSeat.column, QStringLiteral("Piazza Garibaldi 1, Castelnuovo"));
    // The users password written here is the same text queued for the input box before the users
    // window is opened in takeScreenshots.
    varie->setText(layout::kUsersPassword.row, layout::kUsersPassword.column, QStringLiteral("area"));
    varie->setText(layout::kHostPassword.row, layout::kHostPassword.column, QStringLiteral("excel"));

    auto entrata = book.sheet(layout::kEntrata);
    namespace r = layout::reg;
    // Each letter gives, in order, correspondence type, document type, correspondent, subject,
    // sector and assignee; the loop below puts them in the register columns named by layout::reg.
    const char* letters[][6] = {
        {"Posta ordinaria", "Lettera", "REGIONE EMILIA-ROMAGNA", "Contributi per la manutenzione delle strade comunali", "Ufficio tecnico", "Verdi Laura"},
        {"PEC", "Fattura", "EDILSTRADE SRL", "Fattura n. 118 lavori di asfaltatura", "Ragioneria", "Bianchi Marco"},
        {"Raccomandata A/R", "Richiesta", "STUDIO LEGALE FERRI", "Richiesta di accesso agli atti", "Segreteria", "Rossi Anna"},
        {"Consegna a mano", "Richiesta", "MARINI GIULIA", "Domanda di residenza", "Anagrafe", "Rossi Anna"},
        {"PEC", "Lettera", "PREFETTURA DI BOLOGNA", "Convocazione conferenza dei servizi", "Segreteria", "Sindaco"},
    };
    // Letter i goes to row i + 2 with number i + 1: the first at row 2 as number 1, the last at
    // row 6 as number 5.
    for (int i = 0; i < 5; ++i) {
        const int row = i + 2;
        entrata->setNumber(row, r::kNumber, i + 1);
        // Registration days are two apart, on the 1st, 3rd, 5th, 7th and 9th of the month.
        entrata->setDate(row, r::kDate, QDate(2026, 12, 1 + 2 * i));
        entrata->setText(row, r::kCorrespondenceType, QString::fromUtf8(letters[i][0]));
        entrata->setText(row, r::kDocumentType, QString::fromUtf8(letters[i][1]));
        // Document days cycle through 27 + i % 3: 27, 28, 29, 27, 28.
        entrata->setDate(row, r::kDocumentDate, QDate(2026, 11, 27 + i % 3));
        entrata->setText(row, r::kCorrespondent, QString::fromUtf8(letters[i][2]));
        entrata->setText(row, r::kSubject, QString::fromUtf8(letters[i][3]));
        // Attachment counts are stored as text, cycling 0, 1, 2, 0, 1.
        entrata->setText(row, r::kAttachments, QString::number(i % 3));
        entrata->setText(row, r::kSector, QString::fromUtf8(letters[i][4]));
        entrata->setText(row, r::kAssignee, QString::fromUtf8(letters[i][5]));
        entrata->setText(row, r::kMarker, QStringLiteral("E"));
    }
    // The counter is set to 5, the highest number written above, so it agrees with the five rows
    // just filled.
    varie->setNumber(layout::kEntrataCounter.row, layout::kEntrataCounter.column, 5);

    auto cliente = book.sheet(layout::kCliente);
    // Each contact gives name, type and town, written to the columns named by layout::contact.
    const char* contacts[][3] = {{"EDILSTRADE SRL", "Ditta", "Bologna"},
                                 {"MARINI GIULIA", "Privato", "Castelnuovo"},
                                 {"PREFETTURA DI BOLOGNA", "Ente pubblico", "Bologna"},
                                 {"REGIONE EMILIA-ROMAGNA", "Ente pubblico", "Bologna"},
                                 {"STUDIO LEGALE FERRI", "Professionista", "Modena"}};
    for (int i = 0; i < 5; ++i) {
        // Contact i takes row i + 2 and id i + 1, so ids run from 1 to 5 on rows 2 to 6.
        cliente->setNumber(i + 2, layout::contact::kId, i + 1);
        cliente->setText(i + 2, layout::contact::kName, QString::fromUtf8(contacts[i][0]));
        cliente->setText(i + 2, layout::contact::kType, QString::fromUtf8(contacts[i][1]));
        cliente->setText(i + 2, layout::contact::kTown, QString::fromUtf8(contacts[i][2]));
    }
    // The counter is 6, one more than the last id written.
    cliente->setNumber(layout::kContactIdCounter.row, layout::kContactIdCounter.column, 6);
    layout::prepareSheets(book);
    return book;
}

// Reports a failed write on stderr and returns false; callers fold the result into their own flag
// with &&.
bool save(const QImage& image, const QString& path)
{
    if (image.save(path))
        return true;
    std::fprintf(stderr, "quadrilo-documentazione: cannot write %s\n", qPrintable(path));
    return false;
}

bool shoot(QWidget& window, const QString& path)
{
    // Pending events are handled first, so layout changes and repaints queued by the last action
    // show in the grabbed picture.
    QApplication::processEvents();
    return save(window.grab().toImage(), path);
}

void trigger(QWidget& window, const char* action)
{
    // The action is looked up by object name; if no child has that name nothing is triggered, but
    // events are still processed.
    if (auto* found = window.findChild<QAction*>(QString::fromLatin1(action)))
        found->trigger();
    QApplication::processEvents();
}

bool takeScreenshots(const QString& out)
{
    // The directory and the workbook written into it are removed when this function returns.
    QTemporaryDir work;
    const QString workbookPath = QDir(work.path()).filePath(layout::kWorkbookFileName);
    store::SessionOptions options;
    options.password = layout::kWorkbookPassword;
    // If the sample workbook cannot be written, no screenshot is taken and the run fails.
    if (!store::saveWorkbookFile(sampleArchive().data(), workbookPath, options))
        return false;
    QDir(work.path()).mkpath(layout::kAttachmentFolder);

    AnsweringDialogs dialogs;
    NoDesktop desktop;
    FixedClock clock;
    NoPrinters printers;
    NoScanner scanner;

    FirstStart first(dialogs, QDir::home().filePath(QStringLiteral("Documenti/Quadrilo")));
    first.show();
    // Each picture's result is folded into ok, but setup failures below return false at once.
    bool ok = shoot(first, QDir(out).filePath(QStringLiteral("primo-avvio.png")));
    first.hide();

    Form2 login(ProgramSetup{dialogs, desktop, clock, printers, scanner, work.path(), [] {}, {}, {}, {}});
    // A failed load stops here, so neither the login picture nor any later one is taken.
    if (!login.Form_Load())
        return false;
    login.show();
    login.findChild<QComboBox*>(QStringLiteral("Combo1"))->setEditText(QStringLiteral("anna"));
    // shoot comes before && ok, so it runs even after an earlier picture failed; with ok first, a
    // single failure would skip every later shot.
    ok = shoot(login, QDir(out).filePath(QStringLiteral("login.png"))) && ok;
    login.findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QStringLiteral("anna"));
    // Clicking the button is what should produce the main window; if mainWindow() gives nothing
    // back, the run stops.
    login.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    Form1* main = login.mainWindow();
    if (!main)
        return false;
    // The window is un-maximised and given a fixed size, so every picture of it has the same 1280
    // × 720 dimensions.
    main->showNormal();
    main->resize(1280, 720);
    QApplication::processEvents();

    // Each menu action is triggered, and then the window is shot as that action left it.
    trigger(*main, "MenuClienti");
    ok = shoot(*main, QDir(out).filePath(QStringLiteral("protocollo.png"))) && ok;
    trigger(*main, "MnContatti");
    ok = shoot(*main, QDir(out).filePath(QStringLiteral("contatti.png"))) && ok;
    trigger(*main, "MnImpostazioni");
    ok = shoot(*main, QDir(out).filePath(QStringLiteral("impostazioni.png"))) && ok;
    trigger(*main, "MnCoopertina");
    ok = shoot(*main, QDir(out).filePath(QStringLiteral("stampe.png"))) && ok;
    // The text is queued before the action, because the input box that action opens is answered
    // from the list at that moment.
    dialogs.inputs << QStringLiteral("area");
    trigger(*main, "MnUtente");
    ok = shoot(*main, QDir(out).filePath(QStringLiteral("utenti.png"))) && ok;
    // The session is closed before the temporary directory holding its workbook is removed on
    // return.
    login.session()->close();
    return ok;
}

// Writes one picture per size into out, for example quadrilo-48.png; a failed size does not stop
// the others.
bool makeIcons(const QString& out)
{
    bool ok = true;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        ok = save(drawIcon(size), QDir(out).filePath(QStringLiteral("quadrilo-%1.png").arg(size))) && ok;
    return ok;
}

// The guide as an A4 PDF: its pictures as wide as the text at most, each
// chapter on a new page, a table of contents after the introduction, page
// numbers, and bookmarks for the PDF viewer's side panel.
class Guide {
public:
    // The writer's resolution must be set before construction, because the footer height and page
    // size are measured in its dots here.
    explicit Guide(QPdfWriter& writer) : m_writer(writer)
    {
        // Laid out in the writer's own units, the dots of its resolution.
        m_document.documentLayout()->setPaintDevice(&writer);
        m_document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        m_document.setDocumentMargin(0);
        // The footer band is two and a half lines of the footer font; the page given to the
        // document leaves it out, so text stops above it.
        m_footer = QFontMetricsF(footerFont(), &writer).height() * 2.5;
        m_page = QSizeF(writer.width(), writer.height() - m_footer);
        m_document.setPageSize(m_page);
    }

    // Loads the markdown, places its pictures, makes each chapter start a new page, records every
    // chapter and section, and then inserts a table of contents whose page numbers match the final
    // layout.
    bool load(const QString& markdown, const QString& pictures)
    {
        m_document.setMarkdown(markdown);
        if (!placePictures(markdown, pictures))
            return false;
        for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
            const int level = block.blockFormat().headingLevel();
            if (level != 2 && level != 3)
                continue;
            if (level == 2) {
                QTextBlockFormat format;
                format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
                QTextCursor(block).mergeBlockFormat(format);
            }
            // The contents line of each heading is not known yet; writeContents fills it in.
            m_headings.push_back({level, block.text().trimmed(), block.position(), {}});
        }
        if (m_headings.empty()) {
            std::fprintf(stderr, "quadrilo-documentazione: the guide has no chapters\n");
            return false;
        }
        // The contents take pages too: laid out again until their numbers hold.
        for (int round = 0; round < 5; ++round) {
            const std::vector<int> before = headingPages();
            writeContents(before);
            if (headingPages() == before)
                return true;
        }
        std::fprintf(stderr, "quadrilo-documentazione: the table of contents does not settle\n");
        return false;
    }

    // The laid-out document is one tall strip; each page paints the slice of that strip between
    // pageTop(page) and pageTop(page + 1), then draws its own footer.
    void paint(QPainter& painter) const
    {
        const int pages = m_document.pageCount();
        for (int page = 0; page < pages; ++page) {
            // A new page is started only between pages, because the writer already has the first
            // one open.
            if (page > 0)
                m_writer.newPage();
            painter.save();
            // With a page height H, the first slice is H − 2 tall and each later one exactly H,
            // from H − 2 to 2H − 2 and so on.
            const QRectF view(0, pageTop(page), m_page.width(), pageTop(page + 1) - pageTop(page));
            painter.translate(0, -view.top());
            painter.setClipRect(view);
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = view;
            context.palette.setColor(QPalette::Text, Qt::black);
            m_document.documentLayout()->draw(&painter, context);
            painter.restore();
            painter.setFont(footerFont());
            painter.setPen(QColor(90, 90, 90));
            // The footer sits in the lower half of the band below the text area, aligned to its
            // bottom.
            painter.drawText(QRectF(0, m_page.height() + m_footer / 2, m_page.width(), m_footer / 2),
                             Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("Pagina %1 di %2").arg(page + 1).arg(pages));
        }
    }

    // The chapters and sections as bookmarks, the lines of the contents as
    // links to them; in the PDF's points.
    void outline(std::vector<doc::PdfBookmark>& bookmarks, std::vector<doc::PdfLink>& links) const
    {
        for (const Heading& heading : m_headings) {
            const QTextBlock block = m_document.findBlock(heading.position);
            // Level 2 headings become top-level bookmarks and level 3 headings their children,
            // because the PDF level is the heading level minus one.
            bookmarks.push_back({heading.title, heading.level - 1, place(lineTop(block))});
            const QTextBlock entry = m_document.findBlock(heading.contentsEntry);
            if (!entry.isValid())
                continue;
            const QRectF area = m_document.documentLayout()->blockBoundingRect(entry);
            const doc::PdfPlace from = place(area.top());
            const doc::PdfPlace to = place(area.bottom());
            if (from.page != to.page)
                continue;   // a line of the contents across two pages: no link
            // PDF heights grow upward, so the bottom of the line gives the smaller height and the
            // rectangle runs from the bottom-left corner to the top-right one.
            links.push_back({from.page, QRectF(QPointF(toPoints(area.left()) + left(), to.top),
                                               QPointF(toPoints(area.right()) + left(), from.top)),
                             place(lineTop(block))});
        }
    }

private:
    struct Heading {
        int level;
        QString title;
        int position;       // of its block
        int contentsEntry;  // of its line in the contents
    };

    // The constructor and paint use the same footer font, so the band measured in one matches the
    // text drawn in the other.
    static QFont footerFont() { return QFont(QStringLiteral("DejaVu Sans"), 8); }

    // Images are named by file; each is scaled to fit the text width and the page.
    bool placePictures(const QString& markdown, const QString& pictures)
    {
        // Captures the file name of each markdown image ending in .png: in ![Accesso](login.png)
        // it captures login.png.
        static const QRegularExpression image(QStringLiteral(R"(!\[[^\]]*\]\(([^)]+\.png)\))"));
        for (auto it = image.globalMatch(markdown); it.hasNext();) {
            const QString name = it.next().captured(1);
            QImage picture(QDir(pictures).filePath(name));
            // A picture named in the guide but missing from the folder stops the whole guide.
            if (picture.isNull()) {
                std::fprintf(stderr, "quadrilo-documentazione: the guide shows %s, which was not made\n", qPrintable(name));
                return false;
            }
            // The resource is keyed by the very name the markdown uses, so the document finds the
            // loaded image instead of reading the file again.
            m_document.addResource(QTextDocument::ImageResource, QUrl(name), picture);
        }
        // Sizes in the document are given in pixels of 1/96 inch, which the
        // layout scales to the writer's dots. Small windows are shown at three
        // quarters of their size on the screen, large ones as wide as the text.
        for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next())
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
                QTextImageFormat format = fragment.fragment().charFormat().toImageFormat();
                if (!format.isValid())
                    continue;
                const QImage picture = m_document.resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>();
                // Using max(1, width) keeps an empty image from dividing by zero.
                const double ratio = double(picture.height()) / std::max(1, picture.width());
                // A 400-pixel-wide picture is shown at 300 pixels; a 1280-pixel one would be 960,
                // more than the roughly 658-pixel text width of an A4 page with these margins, so
                // it is cut down to that width.
                double width = std::min(picture.width() * 0.75, pixels(m_page.width()));
                // A tall picture is narrowed further, so that its height stays within 0.8 of the
                // page height.
                width = std::min(width, pixels(m_page.height()) * 0.8 / ratio);
                format.setWidth(width);
                format.setHeight(width * ratio);
                // The selection covers exactly the image fragment, so only its size changes.
                QTextCursor cursor(&m_document);
                cursor.setPosition(fragment.fragment().position());
                cursor.setPosition(fragment.fragment().position() + fragment.fragment().length(), QTextCursor::KeepAnchor);
                cursor.setCharFormat(format);
            }
        return true;
    }

    // The contents after the introduction, one line a chapter or section,
    // its page at the right margin; written over the previous ones.
    void writeContents(const std::vector<int>& pages)
    {
        QTextCursor cursor(&m_document);
        // On the first call both ends are 0, so nothing is removed; on later calls the previous
        // contents are deleted and the recorded headings move back by their length.
        if (m_contentsEnd > m_contentsStart) {
            cursor.setPosition(m_contentsStart);
            cursor.setPosition(m_contentsEnd, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            for (Heading& heading : m_headings)
                heading.position -= m_contentsEnd - m_contentsStart;
        }
        // The contents go at the end of the block before the first chapter, so they follow the
        // introduction.
        m_contentsStart = m_headings.front().position - 1;   // the end of the block before the first chapter
        cursor.setPosition(m_contentsStart);

        QTextBlockFormat titleFormat;
        // At 150 dots per inch, this gives 30 dots above the title and about 9 below it.
        titleFormat.setTopMargin(m_writer.resolution() / 5.0);
        titleFormat.setBottomMargin(m_writer.resolution() / 16.0);
        QTextCharFormat titleText;
        titleText.setFontWeight(QFont::Bold);
        titleText.setFontPointSize(14);
        cursor.insertBlock(titleFormat, titleText);
        cursor.insertText(QStringLiteral("Indice"));
        for (size_t i = 0; i < m_headings.size(); ++i) {
            Heading& heading = m_headings[i];
            const bool chapter = heading.level == 2;
            // Margins are in the writer's dots; a tab stop is in pixels and
            // counts from where the indented line starts.
            const double indent = chapter ? 0 : m_writer.resolution() / 6.0;
            QTextBlockFormat line;
            line.setLeftMargin(indent);
            // A right tab at the end of the line, just inside the margin, pushes the page number
            // against the right margin. For a section on a page about 1028 dots wide, it sits at
            // about 642 pixels from the indented start.
            line.setTabPositions({QTextOption::Tab(pixels(m_page.width() - indent) - 1, QTextOption::RightTab)});
            line.setTopMargin(chapter ? m_writer.resolution() / 16.0 : 0);
            QTextCharFormat text;
            text.setFontWeight(chapter ? QFont::Bold : QFont::Normal);
            cursor.insertBlock(line, text);
            // The position lies inside the new line's block, which is how outline finds that line
            // again.
            heading.contentsEntry = cursor.position();
            // With no page list, each line shows 0.
            cursor.insertText(heading.title + QLatin1Char('\t') + QString::number(pages.empty() ? 0 : pages[i]));
        }
        // The headings all follow the contents, so each moves forward by the length just inserted.
        m_contentsEnd = cursor.position();
        for (Heading& heading : m_headings)
            heading.position += m_contentsEnd - m_contentsStart;
    }

    // The page (from 1) of each heading as laid out now.
    std::vector<int> headingPages() const
    {
        std::vector<int> pages;
        for (const Heading& heading : m_headings)
            pages.push_back(pageOf(lineTop(m_document.findBlock(heading.position))) + 1);
        return pages;
    }

    double lineTop(const QTextBlock& block) const
    {
        const QRectF area = m_document.documentLayout()->blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        // The first line's offset inside its layout is added to the block's top, giving the height
        // where the text of the block starts; a block with no lines uses the block's top.
        return area.top() + (layout && layout->lineCount() > 0 ? layout->lineAt(0).y() : 0);
    }

    // Where a page starts in the laid out document, and the page (from 0) a
    // height is on. The layout's rounding may put what starts a page a
    // fraction of a dot before its boundary: each page starts a little
    // earlier, so that nothing of it shows at the foot of the page before.
    static constexpr double kRounding = 2;
    // With H = 1500, page 2 starts at 2998 instead of 3000.
    double pageTop(int page) const { return page * m_page.height() - (page > 0 ? kRounding : 0); }
    // With H = 1500, y = 2997 gives 2999 / 1500, which is page 1, and y = 2998 gives 3000 / 1500,
    // which is page 2; a negative result becomes page 0.
    int pageOf(double y) const { return std::max(0, int((y + kRounding) / m_page.height())); }

    // The writer's dots as pixels of 1/96 inch, the unit of the document's sizes.
    double pixels(double dots) const { return dots * 96.0 / m_writer.resolution(); }

    // Dots to PDF points: at 150 dots per inch, 150 dots are 72 points.
    double toPoints(double units) const { return units * 72.0 / m_writer.resolution(); }
    // The left margin in points, 18 mm being about 51; link rectangles are shifted by it because
    // the layout's x starts at the margin.
    double left() const { return m_writer.pageLayout().paintRect(QPageLayout::Point).left(); }

    // A height of the laid out document as a page and a PDF height on it.
    doc::PdfPlace place(double y) const
    {
        // The page is found first, and the height is then measured from that page's own start.
        const int page = pageOf(y);
        const QRectF paper = m_writer.pageLayout().fullRect(QPageLayout::Point);
        const double top = m_writer.pageLayout().paintRect(QPageLayout::Point).top();
        // The PDF height counts up from the bottom of the paper, so the top of the text area is
        // paper height minus top margin, about 842 − 51 = 791 points, and lower text has smaller
        // values.
        return {page, paper.height() - top - toPoints(std::max(0.0, y - pageTop(page)))};
    }

    QPdfWriter& m_writer;
    QTextDocument m_document;
    // The text area of one page, in dots, with the footer band left out.
    QSizeF m_page;
    double m_footer = 0;
    std::vector<Heading> m_headings;
    // Start and end positions of the inserted contents, kept so the next round can remove them.
    int m_contentsStart = 0;
    int m_contentsEnd = 0;
};

// The pictures are read from out, so this must run after the screenshots are written there.
bool makeGuide(const QString& markdownPath, const QString& out)
{
    QFile source(markdownPath);
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "quadrilo-documentazione: cannot read %s\n", qPrintable(markdownPath));
        return false;
    }
    // The PDF is built in memory so the bookmarks can be added before anything is written to disk.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    QPdfWriter writer(&pdf);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter));
    writer.setTitle(QStringLiteral("Quadrilo: guida per l'ufficio"));
    writer.setCreator(QStringLiteral("Quadrilo"));
    // Set before the Guide is built, since its constructor measures in the writer's dots.
    writer.setResolution(150);
    Guide guide(writer);
    if (!guide.load(QString::fromUtf8(source.readAll()), out))
        return false;
    QPainter painter(&writer);
    guide.paint(painter);
    // Ending the painter finishes the PDF in the buffer, so pdf.data() below holds the complete
    // file.
    painter.end();

    std::vector<doc::PdfBookmark> bookmarks;
    std::vector<doc::PdfLink> links;
    guide.outline(bookmarks, links);
    QByteArray bytes = pdf.data();
    if (!doc::addOutline(bytes, bookmarks, links)) {
        std::fprintf(stderr, "quadrilo-documentazione: the PDF written by Qt could not be given its bookmarks\n");
        return false;
    }
    // QSaveFile replaces the file only on commit, so a failed write leaves any earlier Guida.pdf
    // as it was.
    QSaveFile file(QDir(out).filePath(QStringLiteral("Guida.pdf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        std::fprintf(stderr, "quadrilo-documentazione: cannot write %s\n", qPrintable(file.fileName()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    // The variable must be set before QApplication is built, because the platform is chosen then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The default locale is Italian, so dates and numbers shown in the windows are formatted the
    // Italian way.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    if (argc != 3) {
        std::fprintf(stderr, "usage: quadrilo-documentazione GUIDA.md OUTDIR\n");
        // Wrong usage exits with 2, kept apart from the 1 returned when a step fails.
        return 2;
    }
    const QString markdown = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    // The steps run in order and && stops at the first failure; the guide comes last because it
    // shows the screenshots.
    const bool ok = makeIcons(out) && takeScreenshots(out) && makeGuide(markdown, out);
    return ok ? 0 : 1;
}
