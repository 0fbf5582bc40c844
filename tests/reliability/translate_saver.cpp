// The translation job of `quillon-pack translate` (Google, into German, no
// pause between requests), saving the task file after every answer instead of
// at most once a second, so that a short run makes many saves to be killed in.
// Usage: translate_saver REF TASK; prints the number of saves.
#include "packs/LocaleResource.h"
#include "platform/QuillonError.h"
#include "translate/OnlineServices.h"
#include "translate/TranslationJob.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    try {
        TbxLocaleResource refer, task;
        refer.LoadResource(args.at(1));
        task.LoadResource(args.at(2));
        TTranslateMethod job(&refer, &task, args.at(2), TTranslateService::Google);
        job.SetDstLang(int(LanguageCodes(true).indexOf(QStringLiteral("de"))));
        job.SetIntervalTime(0);
        job.SetSaveInterval(0);
        job.Start();
        if (!job.Error().isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(job.Error()));
            return 1;
        }
        std::printf("%d\n", job.Saves());
    } catch (const EQuillonError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
