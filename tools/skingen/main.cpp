#include "SkinGenerator.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: skingen <description> <output folder> [<resource file> <prefix>]\n");
        return 2;
    }
    QString error;
    SkinGenerator generator;
    bool ok = generator.Run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), &error);
    if (ok && argc == 5)
        ok = generator.WriteResourceList(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]),
                                         &error);
    if (!ok) {
        std::fprintf(stderr, "skingen: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
