#include "editor/MainWindow.h"
#include "platform/MemoryAdvice.h"
#include "platform/QuillonError.h"
#include "platform/RecoveryStore.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QSettings>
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
    parser.addPositionalArgument(QStringLiteral("reference"), QStringLiteral("The reference pack (.mui) to open."),
                                 QStringLiteral("[REFERENCE"));
    parser.addPositionalArgument(QStringLiteral("task"), QStringLiteral("The task pack (.mui) to open."),
                                 QStringLiteral("[TASK]]"));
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
    // quillon [REFERENCE [TASK]] (the desktop entry passes the files it was
    // asked to open): paths are made absolute here, against this start's
    // folder, because a running instance may be handed them.
    QCommandLineParser parser;
    describeCommandLine(parser);
    parser.process(app);
    QStringList files = parser.positionalArguments();
    if (files.size() > 2) {
        std::fprintf(stderr, "quillon: at most two files: a reference and a task\n");
        return 2;
    }
    for (QString &file : files)
        file = QFileInfo(file).absoluteFilePath();

    TSingleInstance instance(instanceName());
    instance.SetForwardedFiles(files);
    try {
        if (!instance.Claim())
            return 0;
    } catch (const EQuillonError &e) {
        std::fprintf(stderr, "quillon: %s\n", e.message().toLocal8Bit().constData());
        return 1;
    }

    QSettings settings(QStringLiteral("Corvane"), QStringLiteral("Quillon"));
    TRecoveryStore recovery;
    TfrmEditor frmEditor;
    // A measured start (below) leaves the user's settings and work alone.
    const bool measured = qEnvironmentVariableIsSet("QUILLON_EXIT_WHEN_SHOWN");
    if (!measured) {
        frmEditor.UseSettings(&settings);
        frmEditor.UseRecoveryStore(&recovery);
    }
    QObject::connect(&instance, &TSingleInstance::activationRequested, &frmEditor, &TfrmEditor::RestoreFromOtherStart);
    // Files of a later start open as if chosen in the dialogs, once the
    // request has been answered.
    QObject::connect(&instance, &TSingleInstance::openRequested, &frmEditor, [&frmEditor](const QStringList &forwarded) {
        QTimer::singleShot(0, &frmEditor, [&frmEditor, forwarded] {
            frmEditor.OpenFiles(forwarded);
            frmEditor.RestoreFromOtherStart();
        });
    });
    frmEditor.show();
    // For start-up measurements: end as soon as the window has been shown.
    if (measured) {
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    } else {
        QTimer::singleShot(0, &frmEditor, [&frmEditor, files] {
            // Work left by an editor that did not end normally comes first,
            // unless this start was given a task of its own: the copies then
            // wait for the next start.
            if (files.size() < 2)
                frmEditor.OfferRecovery();
            frmEditor.OpenFiles(files);
        });
    }
    return app.exec();
}
