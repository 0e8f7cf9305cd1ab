// Registers protocols on a shared archive over one connection, one for each
// line read (the line names the registration), and prints how each went:
// "ok MS NUMBER" or "error MS TEXT". What a desk meets when its server goes
// silent: silent_server_test.py drives it.

#include "archive/DatabaseArchive.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <cstdio>
#include <iostream>
#include <string>

using namespace quadrilo;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("silent_server_probe URI\n", stderr);
        return 2;
    }
    QString problem;
    auto database = archive::Database::connect(QString::fromLocal8Bit(argv[1]), problem);
    if (!database) {
        std::printf("error 0 %s\n", problem.toUtf8().constData());
        return 1;
    }
    std::puts("connected");
    std::fflush(stdout);
    archive::DatabaseArchive shared(*database);
    for (std::string request; std::getline(std::cin, request);) {
        archive::Fields fields;
        fields[static_cast<std::size_t>(archive::Field::Correspondent)] = QStringLiteral("Comune");
        fields[static_cast<std::size_t>(archive::Field::Subject)] = QString::fromStdString(request);
        QElapsedTimer took;
        took.start();
        const auto number = shared.registerProtocol(archive::RegisterKind::Entrata, fields, QStringLiteral("mario"),
                                                    QDateTime::currentDateTime(), problem, QString::fromStdString(request));
        std::printf("%s %lld %s\n", number ? "ok" : "error", static_cast<long long>(took.elapsed()),
                    (number ? QString::number(*number) : problem).simplified().toUtf8().constData());
        std::fflush(stdout);
    }
    return 0;
}
