// Timing of the shared archive on a PostgreSQL server: a register of a
// million records listed a page at a time and searched by the server, and a
// registration at that size. Starts a private cluster of its own.
//
//     quadrilo-bench-archive [--records N] [--runs N]

#include "archive/DatabaseArchive.h"
#include "support/PrivatePostgres.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace quadrilo;

namespace {

// Texts an office's register holds, accents and all; row g gets one of each
// list in turns that do not line up, so that words are common or rare.
constexpr const char* kFill = R"sql(
INSERT INTO protocols (register, row, number_text, date_text, number, registered, correspondence_type, correspondent,
                       subject, note, sector)
SELECT 'Entrata', g + 1, g::text, to_char(d, 'DD/MM/YYYY'), g, d,
       (ARRAY['Posta ordinaria', 'PEC', 'Raccomandata', 'A mano'])[1 + g % 4],
       (ARRAY['Comune di Forlì', 'Regione Emilia-Romagna', 'Ditta Àlfa S.r.l.', 'Studio Bianchi', 'Mario Rossi',
              'Agenzia delle Entrate', 'INPS', 'Università di Bologna'])[1 + (g * 7) % 8] || ' ' || (g % 997),
       (ARRAY['Richiesta di accesso agli atti', 'Fattura', 'Domanda di contributo', 'Comunicazione',
              'Sollecito di pagamento', 'Invito alla riunione', 'Certificato', 'Preventivo'])[1 + (g / 11) % 8] || ' n. ' || g,
       CASE WHEN g % 1000 = 0 THEN 'pratica perequazione' ELSE '' END,
       (ARRAY['Ragioneria', 'Segreteria', 'Tecnico', 'Anagrafe'])[1 + (g * 3) % 4]
FROM generate_series(1, $1::integer) AS g,
     LATERAL (SELECT DATE '2001-01-01' + (g::bigint * 9000 / $1::integer)::integer AS d) AS day
)sql";

// Takes the samples by value so sorting leaves the caller's Timing untouched, then returns the
// element at size/2. With an even count this is the upper of the two middle values: for 4 sorted
// samples a, b, c, d it returns c. runs is clamped to at least 1, so each Timing here has at least
// one sample.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One row of the printed table: the per-run milliseconds and the result text of the last run,
// which each run overwrites.
struct Timing {
    std::string name;
    std::vector<double> ms;
    std::string result;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Defaults of one million rows and five runs. The loop stops at size minus one, so a flag
    // given last without a value is ignored, and unknown arguments are skipped. A --records value
    // that does not parse becomes 0, and --runs is raised to at least 1.
    long long records = 1000000;
    int runs = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--records"))
            records = args[++i].toLongLong();
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[++i].toInt());
    }
    // A non-empty problem() means the cluster did not come up; the benchmark then exits with 1
    // before any database is touched.
    testsupport::PrivatePostgres server;
    if (!server.problem().isEmpty()) {
        std::fprintf(stderr, "quadrilo-bench-archive: %s\n", qPrintable(server.problem()));
        return 1;
    }
    QString problem;
    auto database = archive::Database::connect(server.createDatabase(QStringLiteral("benchmark")), problem);
    // create is reached only when connect returned a database, and both failures report through
    // the same problem string.
    if (!database || !archive::DatabaseArchive::create(*database, QStringLiteral("mario"), QStringLiteral("segreta"),
                                                       QStringLiteral("area"), problem)) {
        std::fprintf(stderr, "quadrilo-bench-archive: %s\n", qPrintable(problem));
        return 1;
    }
    // The timed span covers the generated insert, the counter update and VACUUM ANALYZE together,
    // and it is reported as the fill time in seconds.
    QElapsedTimer clock;
    clock.start();
    // kFill binds $1 to N and spreads rows over 9000 days from 2001-01-01. For N = 1,000,000, row
    // 500,000 lands 4500 days in. The counter update sets last_number and records to N, so the
    // Entrata counter matches the rows just inserted.
    if (!database->run(kFill, {QString::number(records)})
        || !database->run("UPDATE counters SET last_number = $1, records = $1, year = 2026 WHERE register = 'Entrata'",
                          {QString::number(records)})
        || !database->runScript("VACUUM ANALYZE protocols")) {
        std::fprintf(stderr, "quadrilo-bench-archive: %s\n", qPrintable(database->lastError()));
        return 1;
    }
    const double fillMs = static_cast<double>(clock.elapsed());

    archive::DatabaseArchive shared(*database);
    const int kPage = 60;   // about what the register's list shows at once
    std::vector<Timing> timings;
    // Runs the step runs times and converts nsecsElapsed to fractional milliseconds. Only the last
    // run's result text is kept, and timings keep the order in which steps are measured, which is
    // the printing order.
    const auto measure = [&](const std::string& name, const std::function<std::string()>& step) {
        Timing timing{name, {}, {}};
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer watch;
            watch.start();
            timing.result = step();
            timing.ms.push_back(static_cast<double>(watch.nsecsElapsed()) / 1e6);
        }
        timings.push_back(timing);
    };
    // A search as the list runs it at each keystroke: how many (told as
    // "more than 1000" beyond), and the last page, where the list opens.
    const auto listed = [&](const archive::ProtocolQuery& query) {
        // The query is copied into the closure, so later reassignments of query do not reach it.
        // The count is capped at 1000, and a larger count prints as "over 1000". A failed count
        // shows as -1 and a failed page as 0 shown.
        return [&shared, query, kPage]() {
            const long long found = shared.countProtocols(query, 1000).value_or(-1);
            const auto page = shared.lastProtocols(query, kPage);
            return (found > 1000 ? std::string("over 1000") : std::to_string(found)) + " found, " + std::to_string(page ? page->size() : 0)
                + " shown";
        };
    };
    archive::ProtocolQuery all;
    // Pages to the end: with 1,000,000 rows the offset is 999,940, which is the last 60 rows.
    measure("register listed: count + last page", [&]() {
        const long long total = shared.countProtocols(all).value_or(-1);
        const auto page = shared.protocolPage(all, total - kPage, kPage, total);
        return std::to_string(total) + " records, " + std::to_string(page ? page->size() : 0) + " shown";
    });
    measure("first page", [&]() { return std::to_string(shared.protocolPage(all, 0, kPage, records).value_or(std::vector<archive::Protocol>{}).size()) + " shown"; });
    // Offset records/2, which is 500,000 for the default size.
    measure("page in the middle", [&]() {
        return std::to_string(shared.protocolPage(all, records / 2, kPage, records).value_or(std::vector<archive::Protocol>{}).size()) + " shown";
    });
    archive::ProtocolQuery query;
    query.words = QStringList{QStringLiteral("forli")};
    measure("search \"forli\" (1 record in 8)", listed(query));
    // The same query with no cap on the count: the fill puts "Forlì" in every row with g divisible
    // by 8, 125,000 of a million.
    measure("  the same, counted exactly", [&]() { return std::to_string(shared.countProtocols(query).value_or(-1)) + " found"; });
    query.words = QStringList{QStringLiteral("perequazione")};
    measure("search \"perequazione\" (1 in 1000)", listed(query));
    query.words = QStringList{QStringLiteral("universita"), QStringLiteral("preventivo")};
    measure("search \"universita preventivo\"", listed(query));
    query.words = QStringList{QStringLiteral("zzz")};
    measure("search \"zzz\" (nothing)", listed(query));
    query.words = QStringList{QStringLiteral("n")};
    measure("search \"n\" (one letter, every record)", listed(query));
    query.words = QStringList{QStringLiteral("ux")};
    measure("search \"ux\" (two letters, nothing)", listed(query));
    // Reset to an empty query so the earlier words do not narrow the date or number filters.
    query = {};
    query.from = QDate(2020, 3, 1);
    query.to = QDate(2020, 3, 31);
    measure("days 01/03/2020-31/03/2020", listed(query));
    query = {};
    // Both ends count, so records/2 to records/2 + 100 spans 101 numbers.
    query.lowestNumber = records / 2;
    query.highestNumber = records / 2 + 100;
    measure("numbers: a range of 101", listed(query));
    // Each run registers a new record, so five runs add five protocols, and the result shows the
    // number of the last one or the reason it was refused.
    measure("registration (number, record, history)", [&]() {
        archive::Fields fields;
        // Fields is indexed by the Field enumerator cast to size_t.
        fields[static_cast<std::size_t>(archive::Field::Date)] = QStringLiteral("14/12/2026");
        fields[static_cast<std::size_t>(archive::Field::Correspondent)] = QStringLiteral("Comune di Forlì");
        fields[static_cast<std::size_t>(archive::Field::Subject)] = QStringLiteral("Richiesta");
        QString why;
        const auto number = shared.registerProtocol(archive::RegisterKind::Entrata, fields, QStringLiteral("mario"),
                                                    QDateTime(QDate(2026, 12, 14), QTime(9, 0)), why);
        return number ? "n. " + std::to_string(*number) : why.toStdString();
    });

    std::printf("Quadrilo shared archive benchmark (PostgreSQL, private cluster)\n");
    // fillMs is divided by 1000 to print seconds.
    std::printf("  %lld records in Entrata, filled in %.1f s; pages of %d records; %d runs\n\n", records, fillMs / 1000, kPage, runs);
    std::printf("  %-44s %10s %10s %10s  %s\n", "step", "median ms", "min ms", "max ms", "result");
    for (const Timing& t : timings)
        std::printf("  %-44s %10.1f %10.1f %10.1f  %s\n", t.name.c_str(), median(t.ms), *std::min_element(t.ms.begin(), t.ms.end()),
                    *std::max_element(t.ms.begin(), t.ms.end()), t.result.c_str());
    return 0;
}
