// A stand-in for the editor's start: claims the single-instance name given as
// the first argument and says on stdout what it became. The primary then waits
// to be asked to come forward, says "activated" and ends.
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
    try {
        if (!instance.Claim()) {
            Say("secondary");
            return 0;
        }
    } catch (const EQuillonError &e) {
        std::fprintf(stderr, "error: %s\n", qUtf8Printable(e.message()));
        return 3;
    }
    QObject::connect(&instance, &TSingleInstance::activationRequested, &app, [] {
        Say("activated");
        QCoreApplication::exit(0);
    });
    Say("primary");
    return app.exec();
}
