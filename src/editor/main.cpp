#include "editor/MainWindow.h"
#include "platform/MemoryAdvice.h"
#include "platform/QuillonError.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>

// The name that marks the running instance. QUILLON_INSTANCE_NAME replaces it
// so that tests and benchmarks can run beside a translator's own editor.
static QString instanceName()
{
    const QString name = qEnvironmentVariable("QUILLON_INSTANCE_NAME");
    return name.isEmpty() ? QStringLiteral("brixel-localeresource-muifile-editor") : name;
}

static void describeCommandLine(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Quillon, the editor for translating language packs (.mui)."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Language packs to open."),
                                 QStringLiteral("[FILE...]"));
}

// --help and --version are answered before a window system is needed, so they
// work on a console without a display.
static bool asksForInformation(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--help" || arg == "-h" || arg == "--help-all" || arg == "--version" || arg == "-v")
            return true;
    }
    return false;
}

int main(int argc, char *argv[])
{
    tuneAllocatorForLargeDocuments();
    if (asksForInformation(argc, argv)) {
        QCoreApplication info(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("quillon"));
        QCoreApplication::setApplicationVersion(QStringLiteral(QUILLON_VERSION));
        QCommandLineParser parser;
        describeCommandLine(parser);
        parser.process(info);   // prints and exits
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLON_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillon"));   // the menu entry, quillon.desktop
    // The desktop entry passes the files it was asked to open; until the
    // editor opens them, they must at least not stop it.
    QCommandLineParser parser;
    describeCommandLine(parser);
    parser.parse(QApplication::arguments());

    TSingleInstance instance(instanceName());
    try {
        if (!instance.Claim())
            return 0;
    } catch (const EQuillonError &e) {
        std::fprintf(stderr, "quillon: %s\n", e.message().toLocal8Bit().constData());
        return 1;
    }

    TfrmEditor frmEditor;
    QObject::connect(&instance, &TSingleInstance::activationRequested, &frmEditor, &TfrmEditor::RestoreFromOtherStart);
    frmEditor.show();
    // For start-up measurements: end as soon as the window has been shown.
    if (qEnvironmentVariableIsSet("QUILLON_EXIT_WHEN_SHOWN"))
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
