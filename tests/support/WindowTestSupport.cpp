/*
 * Implements the test doubles and helpers for window tests. ScriptedDialogs records every box and
 * then answers from per-kind queues filled in advance by the test. PdfPrinters draws each accepted
 * job into a numbered PDF in its own temporary folder. FakeScanner logs each request and returns a
 * small grey page. The archive helpers always use the program's workbook password. The widget
 * lookups and withinASecond support checks on live, offscreen widgets.
 */
#include "support/WindowTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "store/Layout.h"
#include "xls/Reader.h"

#include <QImage>
#include <QPdfWriter>
#include <QProcess>

#include <gtest/gtest.h>

namespace quadrilo::testsupport {

void ScriptedDialogs::message(QWidget*, const QString& title, const QString& text, MessageIcon icon)
{
    // The box is recorded before the callback, so onMessage already sees it in boxes().
    m_boxes.push_back({RecordedBox::Kind::Message, title, text, icon});
    if (onMessage)
        onMessage(m_boxes.back());
}

bool ScriptedDialogs::askYesNo(QWidget*, const QString& title, const QString& text, MessageIcon icon, DefaultAnswer preset)
{
    // An unexpected question is still recorded and is answered No.
    m_boxes.push_back({RecordedBox::Kind::YesNo, title, text, icon, preset});
    if (m_answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << text.toStdString();
        return false;
    }
    const bool answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::inputBox(QWidget*, const QString& title, const QString& prompt, const QString& initialText)
{
    // The prompt is stored as the box text, and the offered text is kept apart in m_initialTexts.
    m_boxes.push_back({RecordedBox::Kind::Input, title, prompt, MessageIcon::None});
    m_initialTexts.push_back(initialText);
    if (m_inputs.empty()) {
        ADD_FAILURE() << "unexpected input box: " << prompt.toStdString();
        return std::nullopt;
    }
    // A queued nullopt plays a cancel, which differs from an empty queued text.
    const bool given = m_inputs.front().has_value();
    const QString text = m_inputs.front().value_or(QString());
    m_inputs.pop_front();
    if (!given)
        return std::nullopt;
    return text;
}

QString ScriptedDialogs::openFileName(QWidget*, const QString& title, const QString&, const QString&)
{
    // Only the title is recorded; the folder and filter are ignored.
    m_boxes.push_back({RecordedBox::Kind::OpenFile, title, QString(), MessageIcon::None});
    if (m_files.empty()) {
        ADD_FAILURE() << "unexpected file dialog: " << title.toStdString();
        return {};
    }
    QString answer = m_files.front();
    m_files.pop_front();
    return answer;
}

QStringList ScriptedDialogs::texts() const
{
    QStringList list;
    for (const RecordedBox& box : m_boxes)
        list << box.text;
    return list;
}

PrintJob PdfPrinters::print(const QString& printer, const QString& jobName, const DrawPages& draw)
{
    PrintJob job;
    // A refusal wins over the printer check. Otherwise an unknown name, such as "Casa", gets the
    // "not installed" reason. The outcome is left at the PrintJob default.
    if (!names.contains(printer) || !refusal.isEmpty()) {
        job.problem = refusal.isEmpty() ? QStringLiteral("la stampante %1 non è installata").arg(printer) : refusal;
        return job;
    }
    // Files are numbered from the jobs already sent, so the first is job1.pdf. A cancelled job is
    // not counted, and the next job writes to the same name.
    const QString path = m_folder.filePath(QStringLiteral("job%1.pdf").arg(jobs.size() + 1));
    {
        QPdfWriter writer(path);
        writer.setResolution(300);
        if (!draw(writer)) {
            job.outcome = PrintJob::Outcome::Cancelled;
            return job;
        }
    }
    jobs.push_back({printer, jobName, path});
    job.outcome = PrintJob::Outcome::Sent;
    return job;
}

ScannedPage FakeScanner::scan(const QString& device, const ScanSettings& settings, const ScanProgress& progress)
{
    // The settings and device are logged even when the scan then fails or is cancelled.
    asked.push_back(settings);
    used << device;
    ScannedPage page;
    if (!failure.isEmpty()) {
        page.problem = failure;
        return page;
    }
    // Progress is reported once, at 100%; a false answer cancels the scan.
    if (progress && !progress(1.0)) {
        page.cancelled = true;
        return page;
    }
    page.image = QImage(40, 30, QImage::Format_Grayscale8);
    page.image.fill(200);
    page.dpi = settings.dpi;
    // Dots per metre is dpi / 0.0254, e.g. 300 dpi gives 11811.
    page.image.setDotsPerMeterX(qRound(settings.dpi / 0.0254));
    page.image.setDotsPerMeterY(qRound(settings.dpi / 0.0254));
    return page;
}

store::Workbook makeArchive()
{
    return store::layout::createArchive(QStringLiteral("mario"), QStringLiteral("segreta"));
}

void writeArchive(const store::Workbook& workbook, const QString& path)
{
    store::SessionOptions options;
    options.password = store::layout::kWorkbookPassword;
    auto written = store::saveWorkbookFile(workbook.data(), path, options);
    // ASSERT_TRUE in a void function returns only from this helper, so the calling test goes on.
    ASSERT_TRUE(written) << "cannot write " << path.toStdString();
}

store::Workbook readArchive(const QString& path)
{
    xls::ReadOptions options;
    options.password = store::layout::kWorkbookPassword;
    auto read = xls::readWorkbookFile(path, options);
    // The failure is recorded, and the test receives an empty workbook.
    EXPECT_TRUE(read) << "cannot read " << path.toStdString();
    if (!read)
        return store::Workbook();
    return store::Workbook(std::move(read->workbook));
}

std::unique_ptr<store::WorkbookSession> openArchive(const QString& path)
{
    store::SessionOptions options;
    options.password = store::layout::kWorkbookPassword;
    auto opened = store::WorkbookSession::open(path, options);
    EXPECT_TRUE(opened) << "cannot open " << path.toStdString();
    if (!opened)
        return nullptr;
    return std::move(*opened);
}

QLabel* captionOf(const QWidget& root, const QWidget* field)
{
    // findChildren searches the whole subtree, and the first label whose buddy is the field wins.
    for (QLabel* label : root.findChildren<QLabel*>())
        if (label->buddy() == field)
            return label;
    return nullptr;
}

QRect rectIn(const QWidget& ancestor, const QWidget& widget)
{
    // Maps the widget's top-left corner through its parents, so ancestor must be one of them.
    return QRect(widget.mapTo(&ancestor, QPoint(0, 0)), widget.size());
}

bool withinASecond(const std::function<bool()>& done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    // Runs events for up to 10 ms per round, then sleeps 2 ms. The final done() call lets a
    // condition met right at the deadline still count.
    while (!done() && waited.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return done();
}

} // namespace quadrilo::testsupport
