// Scanning documents into the attachment folder and viewing them: the windows
// with a scripted scanner, and SANE's test backend for real acquisitions.

#include "scan/SaneScanner.h"
#include "scan/ScanPdf.h"
#include "scan/ScanWindows.h"
#include "support/MainWindowFixture.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QProgressDialog>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

using namespace quadrilo;
using namespace quadrilo::testsupport;
namespace layout = quadrilo::store::layout;
using Kind = RecordedBox::Kind;

namespace {

class ScanWindow : public MainWindowTest {
protected:
    // Returns the first visible top-level widget with that object name, or nullptr; a closed or
    // hidden window counts as absent.
    QWidget* topLevel(const char* name)
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String(name) && widget->isVisible())
                return widget;
        return nullptr;
    }
    QPlainTextEdit* note() { return child<QPlainTextEdit>(*form, "Text6"); }
    // Opens the register, puts a name in Text4 and clicks Command50. Without a name, Command50
    // shows an error and opens no Form5, as AScanNeedsAProtocolAndAName checks.
    QWidget* openScanner()
    {
        trigger("MenuClienti");
        child<QLineEdit>(*form, "Text4")->setText(s("ALFA SRL"));
        QTest::mouseClick(child<QPushButton>(*form, "Command50"), Qt::LeftButton);
        return topLevel("Form5");
    }
    // The answer to the name prompt is queued before the click, because the prompt is asked while
    // the click runs; an empty optional gives no name at all.
    void scan(QWidget* window, std::optional<QString> name)
    {
        dialogs.answerInput(std::move(name));
        QTest::mouseClick(child<QPushButton>(*window, "Command1"), Qt::LeftButton);
    }
    // Attachments go in the Prot folder under the test folder.
    QString attachment(const char* name) { return folder.filePath(s("Prot/") + s(name)); }
};

using ScanTest = OnEitherArchive<ScanWindow>;

} // namespace

TEST_F(ScanWindow, AScanWritesTheFileAndNamesItInTheNote)
{
    openDefault();
    QWidget* window = openScanner();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), s("Scanner"));
    // A scan shows two boxes: the name prompt, then a message echoing the name.
    scan(window, s("abc.bmp"));
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[0],
              (RecordedBox{Kind::Input, s("Scanner"), s("Digita il nome del documento, l'estensione del file è : TuoNomeFile.bmp"),
                           MessageIcon::None}));
    EXPECT_EQ(dialogs.boxes()[1], (RecordedBox{Kind::Message, QString(), s("Hai  immesso: 'abc.bmp"), MessageIcon::None}));
    // The scripted scanner records each request in asked. A letter is asked for at 200 dpi, in
    // grey, on an A4 area of 210 by 297 mm.
    ASSERT_EQ(scanner.asked.size(), 1u);
    EXPECT_EQ(scanner.asked[0].dpi, 200) << "letters: 200 dpi in grey, A4";
    EXPECT_EQ(scanner.asked[0].mode, ColourMode::Grey);
    EXPECT_EQ(scanner.asked[0].areaMillimetres, QSizeF(210, 297));
    const QImage written(attachment("abc.bmp"), "BMP");
    ASSERT_FALSE(written.isNull());
    // Multiplying dotsPerMeterX by 0.0254 turns dots per metre back into dpi: 200 dpi is about
    // 7874 dots per metre, and 7874 × 0.0254 ≈ 200.
    EXPECT_EQ(qRound(written.dotsPerMeterX() * 0.0254), 200) << "the file says the scan's resolution";
    // Each attachment adds a line break and then Allegato:- with the file name, so the note never
    // starts mid-line.
    EXPECT_EQ(note()->toPlainText(), s("\nAllegato:-abc.bmp")) << "the line break comes first";
    EXPECT_EQ(child<QLineEdit>(*window, "Text1")->text(), s("abc.bmp"));

    // The window stays for the next page; a name without extension is kept as typed.
    scan(window, s("scan1"));
    EXPECT_TRUE(QFileInfo::exists(attachment("scan1")));
    EXPECT_EQ(note()->toPlainText(), s("\nAllegato:-abc.bmp\nAllegato:-scan1"));

    // Entered with the protocol, the note keeps the lines.
    child<QLineEdit>(*form, "Text2")->setText(s("7/12/2026"));
    // Filling Text2 with a date and Text5, then confirming Command16, enters the protocol. The
    // note lands in column 8 of row 2 on the Entrata sheet, the first record row.
    child<QLineEdit>(*form, "Text5")->setText(s("Documenti"));
    dialogs.answerYes();
    QTest::mouseClick(child<QPushButton>(*form, "Command16"), Qt::LeftButton);
    EXPECT_EQ(sheet(layout::kEntrata).text(2, 8), s("\nAllegato:-abc.bmp\nAllegato:-scan1"));
}

TEST_P(ScanTest, AScanNeedsAProtocolAndAName)
{
    openDefault();
    trigger("MenuClienti");
    QTest::mouseClick(child<QPushButton>(*form, "Command50"), Qt::LeftButton);
    // With Text4 empty, Command50 shows one information box and opens no scanner window.
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0],
              (RecordedBox{Kind::Message, s("Scanner"),
                           s("ERRORE : Il documento deve essere associato ad un Protocollo ed a un Contatto/Mittente/Destinatario "),
                           MessageIcon::Information}));
    EXPECT_EQ(topLevel("Form5"), nullptr);

    dialogs.clear();
    QWidget* window = openScanner();
    ASSERT_NE(window, nullptr);
    // A cancelled prompt, an empty name and a bare .bmp extension all count as no name.
    for (const std::optional<QString>& name : {std::optional<QString>(), std::optional<QString>(s("")), std::optional<QString>(s(".bmp"))}) {
        dialogs.clear();
        scan(window, name);
        EXPECT_EQ(dialogs.texts().last(), s("Non Hai Inserito il nome del File "));
    }
    dialogs.clear();
    // A two-letter name is dropped without a message: only the prompt box is recorded, the scanner
    // is never asked and the note stays empty.
    scan(window, s("ab"));
    EXPECT_EQ(dialogs.boxes().size(), 1u) << "a short name does nothing";
    EXPECT_TRUE(scanner.asked.empty());
    EXPECT_TRUE(note()->toPlainText().isEmpty());
}

TEST_P(ScanTest, NamesLeavingTheFolderAndFailedScansAddNothing)
{
    openDefault();
    QWidget* window = openScanner();
    ASSERT_NE(window, nullptr);
    dialogs.clear();
    // A name with a path part is refused before scanning, so no file appears beside Prot.
    scan(window, s("../fuori.bmp"));
    EXPECT_EQ(dialogs.texts().last(), s("ERRORE : Il nome del file non può contenere cartelle ( / o \\ ) !"));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(s("fuori.bmp"))));

    // Setting failure makes the scripted scanner fail. Its text is carried into the error message,
    // and nothing is added to the note.
    scanner.failure = s("nessuno scanner collegato");
    dialogs.clear();
    scan(window, s("lettera.bmp"));
    EXPECT_EQ(dialogs.texts().last(),
              s("ERRORE : La scansione non è riuscita: nessuno scanner collegato. Il documento non è stato allegato."));
    EXPECT_TRUE(note()->toPlainText().isEmpty());
}

TEST_F(ScanWindow, AnExistingAttachmentIsReplacedOnlyWhenConfirmed)
{
    openDefault();
    // A file of the same name, holding plain text rather than a bitmap, stands for another
    // protocol's attachment already in Prot.
    QDir(folder.path()).mkpath(s("Prot"));
    ASSERT_TRUE(writeFileBytes(attachment("abc.bmp"), "other protocol"));
    QWidget* window = openScanner();
    ASSERT_NE(window, nullptr);
    // With No, the old bytes stay and the note is untouched. With Yes, the file is rewritten, and
    // the new one starts with BM as a BMP does.
    dialogs.answerNo();
    scan(window, s("abc.bmp"));
    EXPECT_EQ(dialogs.texts().last(), s("Il file abc.bmp esiste già nella cartella Prot: vuoi sostituirlo ?"));
    EXPECT_EQ(dialogs.boxes().back().preset, DefaultAnswer::No) << "replacing a document is not the default";
    EXPECT_EQ(readFileBytes(attachment("abc.bmp")), QByteArray("other protocol"));
    EXPECT_TRUE(note()->toPlainText().isEmpty());
    dialogs.answerYes();
    scan(window, s("abc.bmp"));
    EXPECT_TRUE(readFileBytes(attachment("abc.bmp")).startsWith("BM"));
    EXPECT_EQ(note()->toPlainText(), s("\nAllegato:-abc.bmp"));
}

TEST_F(ScanWindow, TheViewerOpensTheChosenAttachment)
{
    openDefault();
    trigger("MenuClienti");
    // Command51 opens the viewer Form3. Its Command1 asks for a file and hands the choice to the
    // desktop, which records it in desktop.documents.
    QTest::mouseClick(child<QPushButton>(*form, "Command51"), Qt::LeftButton);
    QWidget* viewer = topLevel("Form3");
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->windowTitle(), s("Visualizza Allegati "));
    dialogs.answerFile(attachment("abc.bmp"));
    QTest::mouseClick(child<QPushButton>(*viewer, "Command1"), Qt::LeftButton);
    EXPECT_EQ(dialogs.boxes().back(), (RecordedBox{Kind::OpenFile, s("Seleziona il file da caricare"), QString(), MessageIcon::None}));
    EXPECT_EQ(desktop.documents, QStringList{attachment("abc.bmp")});
    // The viewer is deleted later, so posted deferred deletes are run before the test checks that
    // it is gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(topLevel("Form3"), nullptr) << "unloaded after one choice";

    QTest::mouseClick(child<QPushButton>(*form, "Command51"), Qt::LeftButton);
    // An empty answer is a cancelled choice, so desktop.documents keeps its one entry.
    dialogs.answerFile(QString());
    QTest::mouseClick(child<QPushButton>(*topLevel("Form3"), "Command1"), Qt::LeftButton);
    EXPECT_EQ(desktop.documents.size(), 1) << "a cancelled choice opens nothing";
}

TEST_F(ScanWindow, APdfGathersPagesWithTheChosenSettingsAndAFileIsAttachedUnderASafeName)
{
    openDefault();
    QWidget* window = openScanner();
    ASSERT_NE(window, nullptr);
    // Command2 lists the scanners. The combo boxes are then set to 300 dpi and to colour through
    // their item data, not their positions.
    QTest::mouseClick(child<QPushButton>(*window, "Command2"), Qt::LeftButton);
    auto* device = child<QComboBox>(*window, "scannerDevice");
    EXPECT_EQ(device->currentText(), s("Noname frontend-tester (dispositivo virtuale)"));
    auto* resolution = child<QComboBox>(*window, "resolution");
    resolution->setCurrentIndex(resolution->findData(300));
    auto* colours = child<QComboBox>(*window, "colours");
    colours->setCurrentIndex(colours->findData(static_cast<int>(ColourMode::Colour)));
    // The answers are queued in order, yes to a second page and no to a third, so exactly two
    // pages are scanned.
    dialogs.answerYes();   // a second page
    dialogs.answerNo();    // no third
    scan(window, s("lettera.pdf"));
    ASSERT_EQ(scanner.asked.size(), 2u);
    // Both pages come from the device chosen in the list, test:0.
    EXPECT_EQ(scanner.used, (QStringList{s("test:0"), s("test:0")}));
    EXPECT_EQ(scanner.asked[1].dpi, 300);
    EXPECT_EQ(scanner.asked[1].mode, ColourMode::Colour);
    EXPECT_TRUE(readFileBytes(attachment("lettera.pdf")).startsWith("%PDF"));
    // The extracted text holds one form feed per page here, so a count of 2 means two pages.
    EXPECT_EQ(pdfText(attachment("lettera.pdf")).count(QLatin1Char('\f')), 2) << "two pages";
    EXPECT_EQ(note()->toPlainText(), s("\nAllegato:-lettera.pdf"));

    // A file of the computer: copied into Prot, its name made safe and new.
    TempDir mail;
    // The colon in the received name is not kept: it becomes an underscore, giving Fattura n.12_
    // marzo.pdf.
    const QString received = mail.filePath(s("Fattura n.12: marzo.pdf"));
    ASSERT_TRUE(writeFileBytes(received, "%PDF-1.4 fattura"));
    // That name is already taken in Prot, so the copy gets (2) before the extension and the older
    // file keeps its bytes.
    ASSERT_TRUE(writeFileBytes(attachment("Fattura n.12_ marzo.pdf"), "already here"));
    dialogs.answerFile(received);
    QTest::mouseClick(child<QPushButton>(*form, "Command52"), Qt::LeftButton);
    EXPECT_EQ(readFileBytes(attachment("Fattura n.12_ marzo (2).pdf")), QByteArray("%PDF-1.4 fattura"));
    EXPECT_EQ(readFileBytes(attachment("Fattura n.12_ marzo.pdf")), QByteArray("already here"));
    // The attachment line is followed by the SHA-256 of the copied bytes, in the lower-case hex
    // that toHex writes.
    EXPECT_TRUE(note()->toPlainText().endsWith(s("\nAllegato:-Fattura n.12_ marzo (2).pdf\nImpronta SHA-256: ")
                                               + QString::fromLatin1(QCryptographicHash::hash("%PDF-1.4 fattura", QCryptographicHash::Sha256).toHex())))
        << note()->toPlainText().toStdString();
    // The source file must still be in place after the copy.
    EXPECT_TRUE(QFileInfo::exists(received)) << "copied, never moved";
}

// SANE's test backend: two virtual scanners, a real acquisition.
class SaneTestBackend : public testing::Test {
protected:
    // SANE is pointed at a private folder whose dll.conf loads only the test backend. Its
    // test.conf is the system one when that exists, and otherwise a short one asking for two
    // devices.
    void SetUp() override
    {
        ASSERT_TRUE(config.isValid());
        ASSERT_TRUE(writeFileBytes(config.filePath(s("dll.conf")), "test\n"));
        QByteArray testConf = readFileBytes(s("/etc/sane.d/test.conf"));
        if (testConf.isEmpty())
            testConf = "number_of_devices 2\nmode Gray\ndepth 8\nresolution 50.0\ntest-picture \"Solid black\"\n";
        ASSERT_TRUE(writeFileBytes(config.filePath(s("test.conf")), testConf));
        // SANE_CONFIG_DIR makes SANE read this folder rather than the system's.
        qputenv("SANE_CONFIG_DIR", QFile::encodeName(config.path()));
    }
    // Unsets the variable so later tests see the default configuration.
    void TearDown() override { qunsetenv("SANE_CONFIG_DIR"); }
    TempDir config;
    TempDir output;
};

TEST_F(SaneTestBackend, FindsTheTestScannersAndScansWithTheChosenResolution)
{
    scan::SaneScanner scanner;
    const QList<ScannerDevice> devices = scanner.findScanners();
    // Without the test backend, the list is empty and the test stops here.
    ASSERT_FALSE(devices.isEmpty()) << "SANE's test backend is missing";
    EXPECT_EQ(devices.front().name, s("test:0"));
    // Two test scanners of one model: told apart by their names.
    EXPECT_EQ(devices.front().label, s("Noname frontend-tester (dispositivo virtuale) - test:0"));

    ScanSettings settings;
    settings.dpi = 150;
    settings.areaMillimetres = QSizeF(100, 50);
    double told = 0;
    // The progress callback receives the fraction done and returns true to go on; the last report
    // must be 1.0.
    const ScannedPage page = scanner.scan(s("test:0"), settings, [&](double done) {
        told = done;
        return true;
    });
    ASSERT_TRUE(page.problem.isEmpty()) << page.problem.toStdString();
    EXPECT_EQ(page.dpi, 150);
    // An area of 100 by 50 mm at 150 dpi gives 100 / 25.4 × 150 ≈ 591 by 50 / 25.4 × 150 ≈ 295
    // pixels, within 3 either way.
    EXPECT_NEAR(page.image.width(), 100 / 25.4 * 150, 3);
    EXPECT_NEAR(page.image.height(), 50 / 25.4 * 150, 3);
    EXPECT_DOUBLE_EQ(told, 1.0);
    const QString path = output.filePath(s("pagina.bmp"));
    ASSERT_TRUE(page.image.save(path, "BMP"));
    EXPECT_EQ(qRound(QImage(path, "BMP").dotsPerMeterX() * 0.0254), 150) << "the header carries the resolution";

    // A callback that answers false marks the page cancelled and leaves no image; here no device
    // name is given either.
    const ScannedPage stopped = scanner.scan(QString(), settings, [](double) { return false; });
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(stopped.image.isNull());

    // Black and white from a scanner that only gives grey; an area larger than its glass is told.
    settings.mode = ColourMode::BlackAndWhite;
    settings.areaMillimetres = QSizeF(210, 297);
    settings.dpi = 50;
    // An empty callback is passed, so the scan must complete without reporting progress.
    const ScannedPage mono = scanner.scan(s("test:0"), settings, {});
    EXPECT_EQ(mono.image.format(), QImage::Format_Mono);
    EXPECT_TRUE(mono.notice.startsWith(s("Il piano dello scanner è più piccolo dell'area scelta"))) << mono.notice.toStdString();
    // test:9 is not among the devices, so the result carries a problem.
    EXPECT_FALSE(scanner.scan(s("test:9"), settings, {}).problem.isEmpty()) << "a scanner that is not there is said";
}

// The window fixture with SANE's test backend set up as a member, so the real SaneScanner built in
// the test meets the configured devices.
class SaneWindowTest : public ScanTest {
protected:
    // Not in TearDown: the window fixture calls that when it reopens.
    void SetUp() override
    {
        // The backend is set up first. Then test.conf gets the read-limit and read-delay options
        // appended, which slow down each read.
        backend.SetUp();
        // A slow scanner: 16 KB a read, a read every 2 ms.
        QFile conf(backend.configFile(s("test.conf")));
        ASSERT_TRUE(conf.open(QIODevice::Append));
        conf.write("read-limit true\nread-limit-size 16384\nread-delay true\nread-delay-duration 2000\n");
    }
    // Runs the backend's TearDown, which unsets SANE_CONFIG_DIR, when the fixture is destroyed
    // after the test.
    ~SaneWindowTest() override { backend.TearDown(); }
    // Test is derived only to borrow its SetUp and TearDown. TestBody is defined because
    // testing::Test leaves it pure virtual, and the using lines make both methods callable from
    // the fixture.
    struct Backend : SaneTestBackend {
        void TestBody() override {}
        using SaneTestBackend::SetUp;
        using SaneTestBackend::TearDown;
        // Returns the path of a file in the backend's private configuration folder.
        QString configFile(const QString& name) const { return config.filePath(name); }
    } backend;
};

TEST_F(SaneWindowTest, TheWindowsKeepDrawingDuringAScanThatAnnullaStops)
{
    openDefault();
    scan::SaneScanner sane;
    // Form5 is built directly over the real SaneScanner, with the fixture's dialogs, desktop and
    // folder. The last callback collects the lines it would add to the note.
    PanelContext context{session.get(), dialogs, desktop, clock, printers, folder.path(), loggedInUser, [] {}, [] { return true; }, {}, {}};
    QStringList lines;
    scan::Form5 window(context, sane, [&](const QString& line) { lines << line; });
    window.open();
    // 600 dpi over the whole glass, with the third colour mode, makes a scan long enough for the
    // timers below to fire during it.
    child<QComboBox>(window, "resolution")->setCurrentIndex(child<QComboBox>(window, "resolution")->findData(600));
    child<QComboBox>(window, "colours")->setCurrentIndex(2);
    child<QComboBox>(window, "area")->setCurrentIndex(3);   // the whole glass: seconds of work

    // A 20 ms timer counts ticks. The click on Command1 returns only after the scan, so ten or
    // more ticks prove the event loop ran for at least 200 ms during the scan.
    int ticks = 0;
    QTimer clockTick;
    QObject::connect(&clockTick, &QTimer::timeout, [&] { ++ticks; });
    clockTick.start(20);
    bool sawProgress = false;
    // At 400 ms, the visible progress dialog is found among the top-level widgets and its Annulla
    // button is clicked.
    QTimer::singleShot(400, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<QProgressDialog*>(widget); progress && progress->isVisible()) {
                sawProgress = true;
                for (auto* button : progress->findChildren<QPushButton*>())
                    if (button->text() == s("Annulla"))
                        QTest::mouseClick(button, Qt::LeftButton);
            }
    });
    dialogs.answerInput(s("grande.bmp"));
    QTest::mouseClick(child<QPushButton>(window, "Command1"), Qt::LeftButton);
    EXPECT_TRUE(sawProgress);
    EXPECT_GE(ticks, 10) << "the event loop ran during the scan";
    // A cancelled scan writes no file, adds no note line and says why.
    EXPECT_EQ(dialogs.texts().last(), s("Scansione annullata: il documento non è stato allegato."));
    EXPECT_FALSE(QFileInfo::exists(attachment("grande.bmp")));
    EXPECT_TRUE(lines.isEmpty());
}

namespace {

// A letter as a scanner sees it at 200 dpi: a white A4 page, lines of dark
// "words" with grey noise around them.
QImage scannedLetter(QImage::Format format)
{
    // 1654 by 2339 pixels is A4 at 200 dpi: 210 / 25.4 × 200 ≈ 1654 and 297 / 25.4 × 200 ≈ 2339.
    QImage page(1654, 2339, QImage::Format_Grayscale8);
    page.fill(Qt::white);
    // A fixed seed gives the same noise on every run, so file sizes can be compared across
    // formats.
    quint32 seed = 7;
    for (int y = 0; y < page.height(); ++y) {
        uchar* line = page.scanLine(y);
        for (int x = 0; x < page.width(); ++x) {
            seed = seed * 1103515245 + 12345;
            // Words fill bands 30 rows high, every other band, between rows 300 and 2000 and
            // between columns 150 and 1500. Each 60-pixel block is ink, except every third block.
            const bool word = y > 300 && y < 2000 && (y / 30) % 2 == 0 && (x / 60) % 3 != 2 && x > 150 && x < 1500;
            // Ink gets 20 plus the seed's top 4 bits, giving 20 to 35. Paper gets 245 plus its top
            // 3 bits, giving 245 to 252.
            line[x] = static_cast<uchar>(word ? 20 + (seed >> 28) : 245 + (seed >> 29));
        }
    }
    if (format == QImage::Format_Mono)
        return page.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    QImage converted = page.convertToFormat(format);
    // Only the colour page gets a red stamp, in rows 2100 to 2250, so it has colour that can be
    // lost.
    if (format == QImage::Format_RGB888)   // a red stamp
        for (int y = 2100; y < 2250; ++y)
            for (int x = 1100; x < 1500; ++x)
                converted.setPixelColor(x, y, QColor(200, 30, 30));
    return converted;
}

// Runs a Poppler tool and returns what it printed. The output is read only after the process ends
// or after 60 seconds, and it is empty if the tool cannot start.
QString popplerOutput(const char* tool, const QStringList& arguments)
{
    QProcess process;
    process.start(QString::fromLatin1(tool), arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// Black and white is stored one bit a pixel, grey as grey: a page of text
// takes a fraction of what colour takes, and reads back the same.
TEST(ScanPdf, EachPageKeepsTheColoursItWasScannedIn)
{
    TempDir dir;
    qint64 sizes[3] = {};
    // Each entry gives a format, the line that pdfimages -list must print for its images, and a
    // slot in sizes. Black and white is a one-bit grey image, grey an 8-bit grey JPEG and colour
    // an RGB JPEG.
    const std::tuple<QImage::Format, const char*, int> kinds[] = {
        {QImage::Format_Mono, "gray    1   1  image", 0}, {QImage::Format_Grayscale8, "gray    1   8  jpeg", 1}, {QImage::Format_RGB888, "rgb     3   8  jpeg", 2}};
    for (const auto& [format, listed, index] : kinds) {
        const QString path = dir.filePath(QStringLiteral("pagina-%1.pdf").arg(index));
        ScannedPage page;
        page.image = scannedLetter(format);
        page.dpi = 200;
        // Each file holds two equal pages, so each expected pdfimages line appears twice.
        ASSERT_TRUE(writePdf(path, {page, page}));
        sizes[index] = QFileInfo(path).size();
        const QString images = popplerOutput("pdfimages", {s("-list"), path});
        EXPECT_EQ(images.count(s(listed)), 2) << images.toStdString();
        // The page size follows from the pixels and the dpi: 1654 / 200 × 72 = 595.44 and 2339 /
        // 200 × 72 = 842.04 points.
        EXPECT_TRUE(popplerOutput("pdfinfo", {path}).contains(s("Page size:       595.44 x 842.04 pts"))) << "A4 at 200 dpi";
        // Read back as printed: a word black, the margin white.
        const QString png = dir.filePath(QStringLiteral("pagina-%1").arg(index));
        // The first page is rendered in grey at 50 dpi, a quarter of 200, to one PNG named after
        // the file.
        popplerOutput("pdftoppm", {s("-gray"), s("-r"), s("50"), s("-f"), s("1"), s("-l"), s("1"), s("-png"), s("-singlefile"), path, png});
        const QImage rendered(png + s(".png"));
        ASSERT_FALSE(rendered.isNull());
        // Pixel (50, 80) at 50 dpi is (200, 320) at 200 dpi. Column block 200 / 60 = 3 is ink and
        // row band 320 / 30 = 10 is even, so it lies on a word. Pixel (20, 20) maps to (80, 80),
        // in the margin.
        EXPECT_LT(qGray(rendered.pixel(50, 80)), 90) << "a word is dark";
        EXPECT_GT(qGray(rendered.pixel(20, 20)), 200) << "the margin is white";
    }
    // Black and white must stay under 100 KB and under a tenth of grey, and grey must stay under
    // colour.
    EXPECT_LT(sizes[0], 100 * 1024) << "two pages of text in black and white";
    EXPECT_LT(sizes[0] * 10, sizes[1]);
    EXPECT_LT(sizes[1], sizes[2]);
}

// The TEST_P cases of ScanTest run only once the suite is instantiated here.
QUADRILO_ON_EITHER_ARCHIVE(ScanTest);
