// The translate verb: the editor's machine-translation job without a window.

#include "cli/Cli.h"

#include "platform/QuillonError.h"
#include "platform/AppStrings.h"
#include "translate/OnlineServices.h"
#include "translate/TranslationJob.h"
#include "translate/StoredCredentials.h"

#include <optional>

namespace {

// Holds the options given on the command line. appId, key and interval are optional so that a
// value not given can be told from one given empty; this lets the credentials fall back and lets
// the job keep its own pause.
struct TTranslateArgs
{
    QString service;
    QString code;
    std::optional<QString> appId;
    std::optional<QString> key;
    std::optional<int> interval;
    QStringList files;
};

// Fills `parsed`; returns an empty string, or the reason the arguments are wrong.
QString parseArgs(const QStringList &args, TTranslateArgs &parsed)
{
    // Any argument starting with -- takes the next argument as its value, even one that also
    // starts with --, so ["--key", "--to"] stores "--to" as the key. A repeated option keeps its
    // last value.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (!arg.startsWith(QLatin1String("--"))) {
            parsed.files.append(arg);
            continue;
        }
        if (i + 1 >= args.size())
            return QStringLiteral("%1 needs a value").arg(arg);
        const QString value = args.at(++i);
        if (arg == QLatin1String("--service"))
            parsed.service = value;
        else if (arg == QLatin1String("--to"))
            parsed.code = value;
        else if (arg == QLatin1String("--app-id"))
            parsed.appId = value;
        else if (arg == QLatin1String("--key"))
            parsed.key = value;
        else if (arg == QLatin1String("--interval-ms")) {
            bool ok = false;
            const int ms = value.toInt(&ok);
            // Zero is accepted; a negative or non-numeric value is refused.
            if (!ok || ms < 0)
                return QStringLiteral("--interval-ms takes a number of milliseconds, not '%1'").arg(value);
            parsed.interval = ms;
        } else
            return QStringLiteral("translate: unknown option '%1'").arg(arg);
    }
    // The service name is compared exactly, so Google written in another case is refused.
    if (parsed.service != QLatin1String("google") && parsed.service != QLatin1String("baidu"))
        return QStringLiteral("translate needs --service google or --service baidu");
    if (parsed.code.isEmpty())
        return QStringLiteral("translate needs --to CODE");
    if (parsed.files.size() != 2)
        return QStringLiteral("translate takes a reference and a task file");
    return QString();
}

int translateVerb(Console &console, const QStringList &args)
{
    TTranslateArgs parsed;
    const QString wrong = parseArgs(args, parsed);
    if (!wrong.isEmpty())
        return usageError(console, wrong);

    const bool google = parsed.service == QLatin1String("google");
    const TTranslateService service = google ? TTranslateService::Google : TTranslateService::Baidu;
    // LanguageCodes takes whether the service is Google and returns that service's table of codes,
    // which the error below also lists.
    const QStringList codes = LanguageCodes(google);
    // The position of the code in that table is the language passed to SetDstLang: a code at index
    // 3 gives SetDstLang(3).
    const qsizetype language = codes.indexOf(parsed.code);
    if (language < 0) {
        console.err() << "quillon-pack: unknown language code '" << parsed.code << "' for " << parsed.service
                      << "; valid codes: " << codes.join(QLatin1String(", ")) << '\n';
        return ExitFailure;
    }

    const QString &referPath = parsed.files.at(0);
    const QString &taskPath = parsed.files.at(1);
    TbxLocaleResource refer;
    TbxLocaleResource task;
    if (!loadPack(console, referPath, refer) || !loadPack(console, taskPath, task))
        return ExitFailure;
    // Only the task's validity is checked; the reference only has to load.
    if (!task.Valid()) {
        console.err() << shownPath(taskPath) << ": the task pack is not valid; nothing translated (see 'quillon-pack check')\n";
        return ExitFailure;
    }

    LoadAppStrings();
    // The credentials: the command line, else the environment, else the
    // store the editor's options dialog writes. Each part on its own.
    QString appId;
    QString key;
    if (!google) {
        QString storedId;
        QString storedKey;
        // A store that cannot be read is reported, and the run goes on with empty stored values,
        // so credentials from the command line or the environment still work.
        try {
            BaiduAuth()->LoadAuth(storedId, storedKey);
        } catch (const EQuillonError &e) {
            console.err() << "quillon-pack: " << e.message() << '\n';
        }
        // A value given on the command line wins even when it is empty; otherwise a set
        // environment variable wins over the store. For Google, appId and key stay empty.
        const auto pick = [](const std::optional<QString> &given, const char *variable, const QString &stored) {
            if (given)
                return *given;
            if (qEnvironmentVariableIsSet(variable))
                return qEnvironmentVariable(variable);
            return stored;
        };
        appId = pick(parsed.appId, "QUILLON_BAIDU_APPID", storedId);
        key = pick(parsed.key, "QUILLON_BAIDU_KEY", storedKey);
    }
    TTranslateMethod job(&refer, &task, taskPath, service);
    job.SetDstLang(int(language));
    job.SetAuth(appId, key);
    // Without --interval-ms the job keeps its own pause.
    if (parsed.interval)
        job.SetIntervalTime(*parsed.interval);
    QTextStream &out = console.out();
    // Both callbacks capture the console's stream by reference and flush after each write, so
    // progress shows while the job runs. The stream outlives job, which is local to this function.
    job.OnTranslating = [&out](TTranslateMethod *, int count) {
        out << TTranslateMethod::ProgressLine(count) << '\n';
        out.flush();
    };
    job.OnCompleted = [&out](TTranslateMethod *sender) {
        for (const QString &line : sender->CompletionLines())
            out << line << '\n';
        out.flush();
    };
    job.Start();

    // Error and FailedEntries are read once Start returns. A stopped job is checked first, so it
    // gives ExitFailure even when entries also failed; only a finished job with failures gives
    // ExitNotValid.
    if (!job.Error().isEmpty()) {
        console.err() << "quillon-pack: " << shownPath(taskPath) << ": translation stopped: " << job.Error()
                      << "; what was translated is saved\n";
        return ExitFailure;
    }
    if (job.FailedEntries() > 0) {
        console.err() << "quillon-pack: " << shownPath(taskPath) << ": " << job.FailedEntries()
                      << " entries could not be translated";
        if (!job.LastFailure().isEmpty())
            console.err() << " (the last failed request: " << job.LastFailure() << ')';
        console.err() << '\n';
        return ExitNotValid;
    }
    return ExitOk;
}

const TVerbRegistrar translate({"translate",
                                "translate --service google|baidu --to CODE REF TASK [--app-id ID --key KEY] "
                                "[--interval-ms N]",
                                "Machine-translate the task's untranslated entries from REF through the\n"
                                "service, saving TASK as the job goes; progress lines as the editor shows\n"
                                "them. CODE is a language code of the service's table. The pause after\n"
                                "each request defaults to 10000 ms (google) or 1000 ms (baidu).\n"
                                "Baidu credentials: --app-id and --key, else the environment variables\n"
                                "QUILLON_BAIDU_APPID and QUILLON_BAIDU_KEY, else the ones stored by the\n"
                                "editor's translation options. A key on the command line can be read by\n"
                                "every local user in the process list: the environment or the store is\n"
                                "the safe way. QUILLON_GOOGLE_URL and QUILLON_BAIDU_URL point the\n"
                                "clients at another endpoint.\n"
                                "Exit 0 when every entry was translated; 1 when some could not be (their\n"
                                "count on stderr); 2 when the job could not run, or stopped after three\n"
                                "failed requests in a row (what was translated is kept).",
                                translateVerb});

} // namespace
