#include "editor/MainWindow.h"
#include "platform/MemoryAdvice.h"
#include "platform/QuillonError.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

// The name that marks the running instance. QUILLON_INSTANCE_NAME replaces it
// so that tests and benchmarks can run beside a translator's own editor.
static QString instanceName()
{
    const QString name = qEnvironmentVariable("QUILLON_INSTANCE_NAME");
    return name.isEmpty() ? QStringLiteral("brixel-localeresource-muifile-editor") : name;
}

int main(int argc, char *argv[])
{
    tuneAllocatorForLargeDocuments();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));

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
