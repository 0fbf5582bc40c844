#pragma once

#include "packs/xml/XmlDocument.h"
#include "translate/OnlineServices.h"
#include "translate/TextProtection.h"
#include "translate/TranslateService.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class TbxLocaleResource;

// Machine-translates the untranslated entries of a task pack from its
// reference pack through one service, writing into the task pack and saving
// the task file as it goes. The packs are borrowed: nothing else may change,
// replace or free them until Start has returned.
//
// Start runs on the calling thread. Entries without Format specifiers travel
// many to a request as numbered lines; entries with specifiers are translated
// piece by piece around them. Three passes give every plain entry three tries;
// the last pass does the entries with specifiers. Then the entries this job
// wrote that came back empty or damaged are removed, so the next job tries
// them again; entries written by hand are never touched.
//
// What is written is a sound translation or nothing: characters XML cannot
// hold are dropped, an empty result, or one that swallowed the entries whose
// markers the service lost, leaves its entry untranslated (counted in
// FailedEntries). After three requests in a row that fail (no answer, a
// time-out, an HTTP or service error) the job gives up: it keeps and saves
// what it wrote and says why in Error.
class TTranslateMethod
{
public:
    using TOnCounting = std::function<void(TTranslateMethod *Sender, int Count)>;
    using TOnNotifyEx = std::function<void(TTranslateMethod *Sender)>;
    // Pass 1 to 3; entries of this pass handled so far, and in all.
    using TOnProgress = std::function<void(int Pass, int Done, int ToDo)>;

    // Google: a request every 10 s at most; Baidu (and anything else): every 1 s.
    TTranslateMethod(TbxLocaleResource *ARefer, TbxLocaleResource *ATask, const QString &APath,
                     TTranslateService APIOption);
    // With a service of the caller's choosing and the pause after each request.
    TTranslateMethod(TbxLocaleResource *ARefer, TbxLocaleResource *ATask, const QString &APath,
                     std::shared_ptr<IOnlineTranlate> AService, int AIntervalTime);
    // Stops the job and waits until a Start running on another thread has
    // returned. Never destroy the job from inside one of its callbacks.
    ~TTranslateMethod();

    TTranslateMethod(const TTranslateMethod &) = delete;
    TTranslateMethod &operator=(const TTranslateMethod &) = delete;

    void SetRange(int StartIdx, int EndIdx);
    void SetDstLang(int Idx);
    void SetAuth(const QString &AppId, const QString &Key);
    const QStringList &GetSupportedLang() const;
    const QStringList &SupportedLang() const { return GetSupportedLang(); }

    void Start();
    // Thread-safe. The job ends before its next entry; a request under way is
    // abandoned and a pause cut short. No completion callback follows.
    void Stop();
    // Thread-safe. The job ends once the request under way has been answered
    // and its answer written; it saves and runs the completion callback,
    // whose lines then say it was stopped.
    void StopAfterRequest();
    void Resume();

    // Called on the thread that runs Start unless a callback context is set.
    TOnCounting OnTranslating;
    TOnNotifyEx OnCompleted;
    // Posted without waiting when a callback context is set (it may come
    // after the job has ended); called directly otherwise.
    TOnProgress OnProgress;

    // Runs the callbacks in the thread of Context (a QObject living in the
    // user-interface thread) while the job waits for them. A stop request
    // releases the job from that wait; the callback, still queued, is then
    // dropped. Context must outlive every run of Start.
    void SetCallbackContext(QObject *Context) { FCallbackContext = Context; }

    // The pause after every request, in milliseconds.
    void SetIntervalTime(int Milliseconds) { FIntervalTime = Milliseconds; }
    int IntervalTime() const { return FIntervalTime; }
    // Saves after a batch, an entry translated piece by piece or a pass are
    // skipped while less than this has passed since the last save; the end
    // of the job, a stop and an error that ends it save what was written.
    // With the services' pauses (1 s, 10 s) every such save happens.
    void SetSaveInterval(int Milliseconds) { FSaveInterval = Milliseconds; }

    // Outcome, read after Start has returned (or from the callbacks).
    int Count() const { return FCount; }
    bool Terminated() const { return FTerminated.load(); }
    bool Running() const { return FRunning.load(); }
    QString Error() const { return FError; }   // the error that ended the job, or empty
    int Requests() const { return FRequests; }
    int BatchRequests() const { return FBatchRequests; }
    int FailedRequests() const { return FFailedRequests; }
    // Entries still untranslated when the job ran to its end (a failed
    // request, an empty or damaged result); 0 for a job stopped early.
    int FailedEntries() const { return FFailedEntries; }
    // The job gave up after failed requests in a row (Error says why).
    bool GaveUp() const { return FGaveUp; }
    // Ended by StopAfterRequest before its end.
    bool StoppedByUser() const { return FStoppedByUser; }
    static constexpr int GiveUpAfter = 3;
    QString LastFailure() const { return FLastFailure; }
    int Saves() const { return FSaves; }
    IOnlineTranlate &Service() const { return *FAPI; }

    // The memo line of a progress callback: "[mm-dd hh:mm:ss]<n> Lines Translated".
    static QString ProgressLine(int Count, const QDateTime &Now = QDateTime::currentDateTime());
    // The memo lines when the job has ended: the completion line, or the
    // error that ended the job; then how many requests failed and why, if any did.
    QStringList CompletionLines() const;

public:
    // An entry of a module as the first pass walks it (defined with the job).
    struct TEntryInfo;

private:
    struct TBatch
    {
        QString Text;
        qsizetype Encoded = 0;
        // (module, entry) of each line and its place in FPending, in line
        // order, which is also key order.
        std::vector<std::pair<quint64, qsizetype>> Entries;
        void clear();
    };
    // A reference entry without a translation when the first pass looked,
    // with the task entry of that name then (none when missing). Later passes
    // look only at these.
    struct TPending
    {
        int Module;
        int Key;
        xml::NodeId Refer;
        xml::NodeId Task;
        // Another reference entry may write the same task entry (a repeated
        // name, or a module name that occurs twice): look among the appended.
        bool Shared;
        bool Written = false;   // this entry's text in the task is the job's
        // Worked out when collected, side by side on a large pack: whether the
        // reference text holds a specifier (-1 not yet known, 2: no letter
        // or digit at all, kept as it is), and for a plain one its encoded
        // line until the first pass sends it.
        qint8 Format = -1;
        QString Line;
        // The reference entry's name and text (when of one piece), as read
        // when collected: the reference is not changed while the job runs.
        QByteArrayView Name;
        QByteArrayView Text;
    };
    struct TWritten
    {
        xml::NodeId Entry;
        xml::NodeId Refer;   // the reference entry it translates
        bool Existed;   // the entry was there, empty, before the job wrote it
    };

    QString TranslateText(const QString &Text, bool Batch);
    QString TranslateFormatText(const QString &Text);
    void TranslateBatch(TBatch &Batch);
    void WriteResults(const TDecodeList &Items, const TBatch &Batch);
    // False when the job was stopped. The first pass walks the whole range
    // and notes the untranslated entries; the others walk only those.
    bool TranslatePass(bool SkipFormat, bool FirstPass);
    // The untranslated entries of one reference module, appended to `Out`;
    // Module is the task's module of that name, NoNode when it has none yet.
    // Only reads the packs, so modules can be collected side by side.
    void CollectPending(int ModuleIdx, xml::NodeId Module, bool SharedModule,
                        const std::vector<TEntryInfo> &ReferEntries, const std::vector<TEntryInfo> &TaskEntries,
                        IStrProcess &Tool, QList<TPending> &Out) const;
    // The first pass's collection over the range, in module order.
    void CollectAll(int First, int Last, const QSet<QString> &SharedNames);
    // One entry of a pass; false when the job was stopped.
    bool TranslateEntry(qsizetype Pending, bool SkipFormat, TBatch &Batch);
    bool CleanUp();
    int GetFirstIdx() const { return FStarIdx < 0 ? 0 : FStarIdx; }
    int GetLastIdx() const;
    bool StopRequested() const;
    // A stop of either kind: before each entry the job looks at this.
    bool ShouldEnd() const { return StopRequested() || FFinishing.load(); }
    void Progress(int Pass, int Done, int ToDo);
    int CountFailedEntries() const;
    void Pause();
    void Notify(const std::function<void()> &Callback);
    // The task entry of a pending entry's name: the one the first pass found,
    // else one this job appended since.
    xml::NodeId TaskEntry(const TPending &Entry) const;
    bool Translated(const TPending &Entry) const;
    // Sets the text of that task entry, appending it when missing.
    xml::NodeId WriteEntry(TPending &Entry, const QString &Value);
    void Save(bool Always);

    std::shared_ptr<IOnlineTranlate> FAPI;
    std::shared_ptr<IStrProcess> FStrTool;
    TbxLocaleResource *FRefer;
    TbxLocaleResource *FTask;
    QString FPath;
    int FStarIdx = -1;
    int FEndIdx = 9999;
    int FIntervalTime = 0;
    int FSaveInterval = 1000;
    int FCount = 0;
    std::atomic_bool FTerminated = false;
    std::atomic_bool FRunning = false;
    std::atomic_bool FFinishing = false;   // StopAfterRequest
    QObject *FCallbackContext = nullptr;

    QList<TPending> FPending;
    // Shared task entries this job appended, by NameHash. They come after
    // the module's entries as read and out of name order, so the pack's
    // sorted index cannot take them as they come; only these few are hashed.
    QMultiHash<quint64, xml::NodeId> FAppended;
    QList<xml::NodeId> FTaskModules;   // by reference module index, as the first pass found them
    std::vector<TWritten> FWritten;    // task entries this job wrote, in writing order
    bool FDirty = false;          // written since the last save
    QElapsedTimer FSinceSave;
    QString FError;
    int FRequests = 0;
    int FBatchRequests = 0;
    int FFailedRequests = 0;
    QString FLastFailure;
    int FSaves = 0;
    int FFailuresInRow = 0;
    int FFailedEntries = 0;
    bool FGaveUp = false;
    bool FStoppedByUser = false;
    int FPass = 0;
    int FPassDone = 0;
    int FPassToDo = 0;

    std::mutex FWakeMutex;
    std::condition_variable FWake;
};

// Runs a job's Start on its own thread, the callbacks on the thread that
// created the worker. Not self-deleting: destroying it stops the job and waits.
class TTranslateThread : public QThread
{
    Q_OBJECT
public:
    TTranslateThread(TTranslateMethod *AMethod, int StartIdx, int EndIdx, QObject *parent = nullptr);
    ~TTranslateThread() override;

    // Asks the job to stop; returns at once.
    void Terminate();
    // Asks the job to stop and waits for the worker to end: no longer than the
    // save or the callback under way, since requests and pauses are cut short.
    void StopAndWait();

protected:
    void run() override;

private:
    TTranslateMethod *FMethod;
};
