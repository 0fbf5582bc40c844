// A stand-in for the editor's start: claims the single-instance name given as
// the first argument and says on stdout what it became. The primary then waits
// to be asked to come forward, says "activated" and ends. Further arguments
// are files handed to the running instance, which says "open:" and the files
// it was given, separated by '|'.
#include "platform/QuillonError.h"
#include "platform/SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void Say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: singleinstance_probe <name>\n", stderr);
        return 2;
    }
    TSingleInstance instance(QString::fromLocal8Bit(argv[1]));
    instance.SetForwardedFiles(app.arguments().mid(2));
    try {
        if (!instance.Claim()) {
            Say("secondary");
            return 0;
        }
    } catch (const EQuillonError &e) {
        std::fprintf(stderr, "error: %s\n", qUtf8Printable(e.message()));
        return 3;
    }
    QObject::connect(&instance, &TSingleInstance::openRequested, &app, [](const QStringList &files) {
        Say(("open:" + files.join(QLatin1Char('|'))).toUtf8().constData());
    });
    QObject::connect(&instance, &TSingleInstance::activationRequested, &app, [] {
        Say("activated");
        QCoreApplication::exit(0);
    });
    Say("primary");
    return app.exec();
}
