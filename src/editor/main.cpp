#include "editor/MainWindow.h"
#include "platform/MemoryAdvice.h"
#include "platform/QuillonError.h"
#include "platform/RecoveryStore.h"
#include "platform/SingleInstance.h"
#include "platform/TreeList.h"
#include "platform/ui/TreeListView.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

#include <cstdio>

#include <sys/resource.h>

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

// For measurements of opening: the files of the command line are opened as
// the open commands open them, and at the first paint of the grid after that
// the time since the start of the opening and the peak memory of the process
// go to `resultPath` ("open_ms peak_rss_kb rows commands_ms") and the
// program ends.
class TOpenMeasurement : public QObject
{
public:
    TOpenMeasurement(TfrmEditor &editor, QString resultPath) : FEditor(editor), FResultPath(std::move(resultPath)) {}

    void start(const QStringList &files)
    {
        FClock.start();
        FEditor.OpenFiles(files);
        FCommandsMs = double(FClock.nsecsElapsed()) / 1e6;
        FEditor.GridView()->viewport()->installEventFilter(this);
        FEditor.GridView()->viewport()->update();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !FPainted) {
            FPainted = true;
            // Stamped once the paint has been done.
            QTimer::singleShot(0, this, [this] { finish(); });
        }
        return false;
    }

private:
    void finish()
    {
        const double ms = double(FClock.nsecsElapsed()) / 1e6;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        QFile out(FResultPath);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(QByteArray::number(ms, 'f', 3) + ' ' + QByteArray::number(qint64(usage.ru_maxrss)) + ' '
                      + QByteArray::number(FEditor.Grid()->Count()) + ' ' + QByteArray::number(FCommandsMs, 'f', 3) + '\n');
        QCoreApplication::exit(FEditor.Task().Loaded() && FEditor.Grid()->Count() > 0 ? 0 : 1);
    }

    TfrmEditor &FEditor;
    QString FResultPath;
    QElapsedTimer FClock;
    double FCommandsMs = 0;   // the open commands, before the grid is painted
    bool FPainted = false;
};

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
    const QString openMeasurement = qEnvironmentVariable("QUILLON_MEASURE_OPEN");
    if (!measured && openMeasurement.isEmpty()) {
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
    TOpenMeasurement openMeasure(frmEditor, openMeasurement);
    if (measured) {
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    } else if (!openMeasurement.isEmpty()) {
        QTimer::singleShot(0, &frmEditor, [&openMeasure, files] { openMeasure.start(files); });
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
