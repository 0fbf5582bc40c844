#include "translate/TranslationJob.h"

#include "packs/LocaleResource.h"
#include "packs/NameRules.h"
#include "platform/MemoryAdvice.h"
#include "platform/QuillonError.h"
#include "platform/AppStrings.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <chrono>
#include <exception>

using xml::NodeId;
using xml::NoNode;

namespace {

quint64 entryKey(int module, int entry)
{
    return (quint64(quint32(module)) << 32) | quint32(entry);
}

// A name with its key (TNamePrefix): comparing keys first spares most
// comparisons the walk through both packs' names.
struct TNameKey
{
    QByteArrayView Name;
    TNamePrefix Prefix;

    TNameKey() = default;
    TNameKey(QByteArrayView name, TNamePrefix prefix) : Name(name), Prefix(prefix) {}
};

int compareKeyed(const TNameKey &a, const TNameKey &b)
{
    return CompareNames(a.Name, a.Prefix, b.Name, b.Prefix);
}

bool hasDigit(QByteArrayView text)
{
    for (const char c : text)
        if (c >= '0' && c <= '9')
            return true;
    return false;
}

std::shared_ptr<IOnlineTranlate> serviceFor(TTranslateService APIOption)
{
    if (APIOption == TTranslateService::Google)
        return std::make_shared<TGoogleTranslate>();
    return std::make_shared<TBaiduTranslate>();
}

} // namespace

void TTranslateMethod::TBatch::clear()
{
    Text.clear();
    Encoded = 0;
    Entries.clear();
}

TTranslateMethod::TTranslateMethod(TbxLocaleResource *ARefer, TbxLocaleResource *ATask, const QString &APath,
                                   TTranslateService APIOption)
    : TTranslateMethod(ARefer, ATask, APath, serviceFor(APIOption),
                       APIOption == TTranslateService::Google ? 10000 : 1000)
{
}

TTranslateMethod::TTranslateMethod(TbxLocaleResource *ARefer, TbxLocaleResource *ATask, const QString &APath,
                                   std::shared_ptr<IOnlineTranlate> AService, int AIntervalTime)
    : FAPI(std::move(AService))
    , FStrTool(NewStrProcess())
    , FRefer(ARefer)
    , FTask(ATask)
    , FPath(APath)
    , FIntervalTime(AIntervalTime)
{
}

TTranslateMethod::~TTranslateMethod()
{
    Stop();
    std::unique_lock lock(FWakeMutex);
    FWake.wait(lock, [this] { return !FRunning.load(); });
}

void TTranslateMethod::SetRange(int StartIdx, int EndIdx)
{
    FStarIdx = StartIdx;
    FEndIdx = EndIdx;
}

void TTranslateMethod::SetDstLang(int Idx)
{
    FAPI->SetLanguage(Idx);
}

void TTranslateMethod::SetAuth(const QString &AppId, const QString &Key)
{
    FAPI->SetAuth(AppId, Key);
}

const QStringList &TTranslateMethod::GetSupportedLang() const
{
    return FAPI->GetSupportedLanguages();
}

int TTranslateMethod::GetLastIdx() const
{
    return std::min(FEndIdx, int(FRefer->ModuleNames().size()) - 1);
}

void TTranslateMethod::Stop()
{
    {
        std::lock_guard lock(FWakeMutex);
        FTerminated = true;
    }
    FWake.notify_all();
}

void TTranslateMethod::StopAfterRequest()
{
    {
        std::lock_guard lock(FWakeMutex);
        FFinishing = true;
    }
    FWake.notify_all();
}

void TTranslateMethod::Resume()
{
    FTerminated = false;
    FFinishing = false;
    Start();
}

bool TTranslateMethod::StopRequested() const
{
    return FTerminated.load() || QCoreApplication::closingDown();
}

void TTranslateMethod::Pause()
{
    if (FIntervalTime <= 0)
        return;
    std::unique_lock lock(FWakeMutex);
    FWake.wait_for(lock, std::chrono::milliseconds(FIntervalTime),
                   [this] { return FTerminated.load() || FFinishing.load(); });
}

void TTranslateMethod::Notify(const std::function<void()> &Callback)
{
    QObject *context = FCallbackContext;
    if (!context || context->thread() == QThread::currentThread()) {
        Callback();
        return;
    }
    // A hand-made blocking call: unlike a blocking queued connection, the
    // worker can give up waiting when it is told to stop, so a window that
    // stops the job and waits for the worker never waits on itself.
    struct TCall
    {
        std::mutex Mutex;
        std::condition_variable Done;
        bool Running = false;
        bool Finished = false;
        bool Abandoned = false;
    };
    const auto call = std::make_shared<TCall>();
    QMetaObject::invokeMethod(
        context,
        [call, Callback] {
            {
                std::lock_guard lock(call->Mutex);
                if (call->Abandoned)
                    return;
                call->Running = true;
            }
            const auto finish = qScopeGuard([&] {
                {
                    std::lock_guard lock(call->Mutex);
                    call->Finished = true;
                }
                call->Done.notify_all();
            });
            try {
                Callback();
            } catch (const std::exception &e) {
                qWarning("translation callback failed: %s", e.what());
            }
        },
        Qt::QueuedConnection);
    std::unique_lock lock(call->Mutex);
    while (!call->Finished) {
        if (!call->Running && StopRequested()) {
            call->Abandoned = true;
            return;
        }
        call->Done.wait_for(lock, std::chrono::milliseconds(50));
    }
}

void TTranslateMethod::Save(bool Always)
{
    if (!Always && FSaveInterval > 0 && FSinceSave.isValid() && FSinceSave.elapsed() < FSaveInterval)
        return;
    FTask->SaveResource(FPath);
    FDirty = false;
    ++FSaves;
    FSinceSave.restart();
}

QString TTranslateMethod::TranslateText(const QString &Text, bool Batch)
{
    ++FRequests;
    if (Batch)
        ++FBatchRequests;
    const QString result = FAPI->Translate(Text);
    if (!StopRequested()) {
        if (!FAPI->LastError().isEmpty()) {
            ++FFailedRequests;
            FLastFailure = FAPI->LastError();
        }
        // A service that does not answer would otherwise cost every
        // remaining request its time-out.
        if (!FAPI->LastRequestFailed()) {
            FFailuresInRow = 0;
        } else if (++FFailuresInRow >= GiveUpAfter) {
            FGaveUp = true;
            throw EQuillonError(QStringLiteral("%1 requests in a row failed; the last failure: %2")
                                    .arg(FFailuresInRow)
                                    .arg(FLastFailure));
        }
    }
    Pause();
    // Nothing XML cannot hold reaches the pack.
    return TStrProcess::XmlSafe(result);
}

QString TTranslateMethod::TranslateFormatText(const QString &Text)
{
    TFlagList flags;
    FStrTool->GetFormatFlags(Text, flags);
    QString result;
    bool failed = false;
    const auto piece = [&](const QString &source) {
        if (source.isEmpty() || failed)
            return;
        // Punctuation and blanks read the same in every language.
        if (!TStrProcess::HasWords(source)) {
            result += source;
            return;
        }
        if (ShouldEnd()) {
            failed = true;
            return;
        }
        const QString translated = TStrProcess::TrimControls(TranslateText(source, false));
        if (translated.isEmpty()) {
            failed = true;
            return;
        }
        // The service trims what it is sent: the piece's own blanks go back
        // around its translation, so "%s of %d" keeps its spaces.
        qsizetype lead = 0;
        qsizetype trail = source.size();
        while (lead < trail && source.at(lead).unicode() <= 0x20)
            ++lead;
        while (trail > lead && source.at(trail - 1).unicode() <= 0x20)
            --trail;
        result += QStringView(source).left(lead);
        result += translated;
        result += QStringView(source).mid(trail);
    };
    for (const TFlagRec &flag : flags) {
        piece(flag.ForwardStr);
        result += flag.Flag;
    }
    if (!flags.isEmpty())
        piece(flags.last().BackwardStr);
    // A piece that got no translation would leave its specifiers standing
    // without the words around them: such an entry stays untranslated.
    return failed ? QString() : result;
}

NodeId TTranslateMethod::TaskEntry(const TPending &Entry) const
{
    const xml::Document &task = FTask->Resource();
    if (Entry.Task != NoNode && task.parent(Entry.Task) != NoNode)
        return Entry.Task;
    if (!Entry.Shared)
        return NoNode;
    const NodeId module = FTaskModules.at(Entry.Module);
    const QByteArrayView name = Entry.Name.data() ? Entry.Name : FRefer->Resource().name(Entry.Refer);
    const quint64 hash = NameHash(name);
    for (auto it = FAppended.constFind(hash); it != FAppended.cend() && it.key() == hash; ++it)
        if (task.parent(it.value()) == module && xml::namesEqual(task.name(it.value()), name))
            return it.value();
    return NoNode;
}

bool TTranslateMethod::Translated(const TPending &Entry) const
{
    const NodeId entry = TaskEntry(Entry);
    QByteArray scratch;
    return entry != NoNode && !FTask->Resource().textView(entry, scratch).isEmpty();
}

NodeId TTranslateMethod::WriteEntry(TPending &Entry, const QString &Value)
{
    NodeId entry = TaskEntry(Entry);
    const QByteArray text = Value.toUtf8();
    if (entry == NoNode) {
        const QByteArrayView name = Entry.Name.data() ? Entry.Name : FRefer->Resource().name(Entry.Refer);
        entry = FTask->AppendEntry(FTask->ModulePosition(FTaskModules.at(Entry.Module)), name, text);
        if (Entry.Shared)
            FAppended.insert(NameHash(name), entry);
    } else {
        FTask->SetEntryText(entry, text);
    }
    const bool existed = Entry.Task != NoNode;
    Entry.Task = entry;
    if (!Entry.Written)
        FWritten.push_back({entry, Entry.Refer, existed});
    Entry.Written = true;
    FDirty = true;
    return entry;
}

void TTranslateMethod::TranslateBatch(TBatch &Batch)
{
    if (Batch.Text.isEmpty())
        return;
    const QString response = TranslateText(Batch.Text, true);
    TDecodeList items;
    FStrTool->Decode(response, items);
    WriteResults(items, Batch);
    FPassDone += int(Batch.Entries.size());
    Batch.clear();
    Progress(FPass, FPassDone, FPassToDo);
}

void TTranslateMethod::WriteResults(const TDecodeList &Items, const TBatch &Batch)
{
    const int first = GetFirstIdx();
    const int last = GetLastIdx();
    // The names the entries are written under lie all over the reference;
    // the batch's own entries are asked for a few ahead.
    constexpr std::size_t kAhead = 4;
    for (std::size_t i = 0; i < Batch.Entries.size() && i < kAhead; ++i)
        prefetchMemory(FPending.at(Batch.Entries[i].second).Name.data());
    std::size_t ahead = kAhead;
    // Where each result belongs in the batch, -1 for none: a marker-like
    // text inside an entry must not credit its words to another entry, which
    // may hold a translation of the translator's own.
    std::vector<qsizetype> place(std::size_t(Items.size()), -1);
    for (qsizetype i = 0; i < Items.size(); ++i) {
        const TDecodeItem &item = Items.at(i);
        if (ahead < Batch.Entries.size())
            prefetchMemory(FPending.at(Batch.Entries[ahead++].second).Name.data());
        if (item.ModuleIdx < first || item.ModuleIdx > last || item.KeyIdx < 0)
            continue;
        const quint64 key = entryKey(item.ModuleIdx, item.KeyIdx);
        const auto sent = std::lower_bound(Batch.Entries.cbegin(), Batch.Entries.cend(), key,
                                           [](const auto &e, quint64 k) { return e.first < k; });
        if (sent != Batch.Entries.cend() && sent->first == key)
            place[std::size_t(i)] = sent - Batch.Entries.cbegin();
    }
    // A marker the service lost puts its entry's translation at the end of
    // the result before it: a result followed by a gap in the batch (or by
    // nothing, where the batch goes on) has swallowed the entries of the gap.
    std::vector<char> swallowed(place.size(), 0);
    qsizetype previous = -1;
    for (std::size_t i = 0; i < place.size(); ++i) {
        if (place[i] < 0) {
            previous = -1;   // the text before an unreadable marker ends there
            continue;
        }
        if (previous >= 0 && place[i] > place[std::size_t(previous)] + 1)
            swallowed[std::size_t(previous)] = 1;
        previous = qsizetype(i);
    }
    if (previous >= 0 && place[std::size_t(previous)] + 1 < qsizetype(Batch.Entries.size()))
        swallowed[std::size_t(previous)] = 1;

    for (std::size_t i = 0; i < place.size(); ++i) {
        // An empty or swallowing result leaves the entry untranslated, for the next pass.
        if (place[i] < 0 || swallowed[i] || Items.at(qsizetype(i)).Result.isEmpty())
            continue;
        WriteEntry(FPending[Batch.Entries[std::size_t(place[i])].second], Items.at(qsizetype(i)).Result);
        ++FCount;
    }
    Save(false);
}

bool TTranslateMethod::TranslateEntry(qsizetype Pending, bool SkipFormat, TBatch &Batch)
{
    const TPending entry = FPending.at(Pending);
    QString text;
    const auto referText = [&] {
        if (text.isNull()) {
            QByteArray scratch;
            text = QString::fromUtf8(entry.Text.data() ? entry.Text : FRefer->Resource().textView(entry.Refer, scratch));
        }
        return text;
    };
    const int kind = entry.Format >= 0              ? entry.Format
                     : FStrTool->HasFormat(referText(), false) ? 1
                     : TStrProcess::HasWords(referText())      ? 0
                                                               : 2;
    const bool format = kind == 1;
    if (kind == 2) {
        // No letter and no digit ("...", "-"): it reads the same in every language.
        WriteEntry(FPending[Pending], referText());
        ++FCount;
        ++FPassDone;
    } else if (!format) {
        QString line;
        if (!entry.Line.isEmpty()) {
            line = entry.Line;
            FPending[Pending].Line = QString();   // sent once; a later pass makes it again if need be
        } else {
            line = FStrTool->Encode(referText(), entry.Module, entry.Key);
        }
        const qsizetype encoded = FAPI->EncodedLength(line);
        if (Batch.Encoded + encoded > FAPI->MaxLength())
            TranslateBatch(Batch);
        if (Batch.Text.isEmpty())
            Batch.Text.reserve(FAPI->MaxLength() / 3 + line.size());
        Batch.Text += line;
        Batch.Encoded += encoded;
        Batch.Entries.emplace_back(entryKey(entry.Module, entry.Key), Pending);
    } else if (!SkipFormat) {
        const QString result = TranslateFormatText(referText());
        if (StopRequested())
            return false;
        if (!result.isEmpty()) {
            WriteEntry(FPending[Pending], result);
            Save(false);
            ++FCount;
        }
        ++FPassDone;
        Progress(FPass, FPassDone, FPassToDo);
    }
    return true;
}

struct TTranslateMethod::TEntryInfo
{
    NodeId Node;
    TNameKey Key;
    bool HasText = false;
};

namespace {

using TEntryInfo = TTranslateMethod::TEntryInfo;

// Whether an entry holds text, as textView would find it.
bool hasText(const xml::Document &doc, NodeId e, QByteArray &scratch)
{
    NodeId piece = NoNode;
    for (NodeId c = doc.firstChild(e); c != NoNode; c = doc.nextSibling(c)) {
        const xml::NodeKind k = doc.kind(c);
        if (k != xml::NodeKind::Text && k != xml::NodeKind::CData)
            continue;
        if (piece != NoNode)
            return !doc.textView(e, scratch).isEmpty();
        piece = c;
    }
    return piece != NoNode && !doc.value(piece).isEmpty();
}

// The entries of a few modules (NoNode for none) in document order, with
// their names and whether they hold text. A read pack's entries lie in the
// order of the file, which is seldom quite their order: every entry's node,
// name and text are asked for a few entries ahead, so that the waits overlap.
void entriesOf(const TbxLocaleResource &pack, const NodeId *modules, std::size_t count, std::vector<TEntryInfo> *out)
{
    const xml::Document &doc = pack.Resource();
    constexpr std::size_t kAhead = 4;
    QByteArray scratch;
    for (std::size_t i = 0; i < count; ++i) {
        out[i].clear();
        if (modules[i] == NoNode)
            continue;
        const TEntryRecords &records = pack.EntriesOf(modules[i]);
        const std::size_t n = records.size();
        out[i].reserve(n);
        for (std::size_t k = 0; k < n; ++k) {
            if (k + 2 * kAhead < n)
                doc.prefetchNode(records[k + 2 * kAhead].node);
            if (k + kAhead < n) {
                const NodeId ahead = records[k + kAhead].node;
                prefetchMemory(doc.name(ahead).data());
                const NodeId child = doc.firstChild(ahead);
                if (child != NoNode)
                    doc.prefetchNode(child);
            }
            const TEntryRecord &record = records[k];
            out[i].push_back({record.node, TNameKey(doc.name(record.node), record.key()), hasText(doc, record.node, scratch)});
        }
    }
}

} // namespace

void TTranslateMethod::CollectAll(int First, int Last, const QSet<QString> &SharedNames)
{
    if (Last < First)
        return;
    // The task's modules are looked up here, on this thread: the pack's name
    // index is built on first use.
    std::vector<NodeId> taskModules(std::size_t(Last - First + 1), NoNode);
    std::vector<char> shared(taskModules.size(), 0);
    qsizetype entries = 0;
    for (int m = First; m <= Last; ++m) {
        const QString &name = FRefer->ModuleNames().at(m);
        taskModules[std::size_t(m - First)] = FTask->FindModule(name);
        shared[std::size_t(m - First)] = !SharedNames.isEmpty() && SharedNames.contains(name.toCaseFolded());
    }
    // About two nodes (element and text) per entry, spread evenly enough over the modules.
    const qsizetype modules = std::max<qsizetype>(FRefer->Modules().size(), 1);
    entries = qsizetype(FRefer->Resource().nodeCount() / 2) * (Last - First + 1) / modules;

    // The range goes in groups of a few modules, walked together; on a large
    // pack two threads take the groups in turn, each with a text tool of its
    // own (its patterns are not for two threads at once), and the groups'
    // entries are joined in module order.
    constexpr int kGroup = 8;
    const int groups = (Last - First + 1 + kGroup - 1) / kGroup;
    std::vector<QList<TPending>> collected(static_cast<std::size_t>(groups));
    std::atomic<int> nextGroup{0};
    const auto work = [&](IStrProcess &tool) {
        std::vector<TEntryInfo> referEntries[kGroup], taskEntries[kGroup];
        NodeId referModules[kGroup];
        for (int g = nextGroup++; g < groups; g = nextGroup++) {
            const int from = First + g * kGroup;
            const int n = std::min(kGroup, Last + 1 - from);
            for (int i = 0; i < n; ++i)
                referModules[i] = FRefer->Modules().at(from + i);
            entriesOf(*FRefer, referModules, std::size_t(n), referEntries);
            entriesOf(*FTask, taskModules.data() + (from - First), std::size_t(n), taskEntries);
            for (int i = 0; i < n; ++i) {
                const int m = from + i;
                CollectPending(m, taskModules[std::size_t(m - First)], shared[std::size_t(m - First)] != 0,
                               referEntries[i], taskEntries[i], tool, collected[std::size_t(g)]);
            }
        }
    };
    constexpr qsizetype kEntriesWorthAThread = 20000;
    if (entries < kEntriesWorthAThread || std::thread::hardware_concurrency() < 2 || groups < 2) {
        work(*FStrTool);
    } else {
        const std::shared_ptr<IStrProcess> otherTool = NewStrProcess();
        auto other = std::async(std::launch::async, [&] { work(*otherTool); });
        try {
            work(*FStrTool);
        } catch (...) {
            nextGroup = groups;
            other.wait();
            throw;
        }
        other.get();
    }
    for (const QList<TPending> &group : collected)
        FPending.append(group);
}

void TTranslateMethod::CollectPending(int ModuleIdx, NodeId Module, bool SharedModule,
                                      const std::vector<TEntryInfo> &referEntries,
                                      const std::vector<TEntryInfo> &taskEntries, IStrProcess &Tool,
                                      QList<TPending> &Out) const
{
    QByteArray scratch;
    const xml::Document &task = FTask->Resource();
    // Both packs keep a module's entries ordered by name when they are read,
    // so one walk down both finds the task entry of each reference entry.
    // Where either is out of order (entries added since), each name is
    // looked up on its own.
    bool ordered = true;
    for (std::size_t i = 1; i < taskEntries.size() && ordered; ++i)
        ordered = compareKeyed(taskEntries[i - 1].Key, taskEntries[i].Key) <= 0;
    std::size_t j = 0;
    qsizetype previousPending = -1;   // the pending entry of the previous reference entry, if any
    for (int k = 0; k < int(referEntries.size()); ++k) {
        const TEntryInfo &entry = referEntries[std::size_t(k)];
        const int order = k > 0 ? compareKeyed(referEntries[std::size_t(k) - 1].Key, entry.Key) : -1;
        if (order > 0)
            ordered = false;
        // In order, a repeated name follows its first; out of order, any name may repeat.
        const bool repeated = order == 0 || !ordered;
        if (repeated && previousPending >= 0)
            Out[previousPending].Shared = true;
        previousPending = -1;
        if (!entry.HasText)
            continue;
        TPending pending{ModuleIdx, k,         entry.Node,    NoNode, SharedModule || repeated,
                         false,     qint8(-1), QString(),     entry.Key.Name, QByteArrayView()};
        bool translated = false;
        if (ordered) {
            int c = 1;
            while (j < taskEntries.size() && (c = compareKeyed(taskEntries[j].Key, entry.Key)) < 0)
                ++j;
            if (j < taskEntries.size() && c == 0) {
                pending.Task = taskEntries[j].Node;
                translated = taskEntries[j].HasText;
            }
        } else if (Module != NoNode) {
            pending.Task = task.findChildElement(Module, entry.Key.Name);
        }
        if (!ordered || pending.Shared)
            translated = Translated(pending);
        // A translated entry is never sent again or overwritten.
        if (!translated) {
            const QByteArrayView utf8 = FRefer->Resource().textView(entry.Node, scratch);
            if (utf8.data() != scratch.constData())
                pending.Text = utf8;
            const QString text = QString::fromUtf8(utf8);
            pending.Format = Tool.HasFormat(text, false) ? 1 : TStrProcess::HasWords(text) ? 0 : 2;
            if (!pending.Format)
                pending.Line = Tool.Encode(text, ModuleIdx, k);
            Out.append(pending);
            previousPending = Out.size() - 1;
        }
    }
}

bool TTranslateMethod::TranslatePass(bool SkipFormat, bool FirstPass)
{
    TBatch batch;
    const int first = GetFirstIdx();
    const int last = GetLastIdx();
    QSet<QString> sharedNames;
    if (FirstPass) {
        FPending.clear();
        FAppended.clear();
        FTaskModules.fill(NoNode, std::max(last + 1, 0));
        QSet<QString> seen;
        for (int m = first; m <= last; ++m) {
            const QString folded = FRefer->ModuleNames().at(m).toCaseFolded();
            if (seen.contains(folded))
                sharedNames.insert(folded);
            seen.insert(folded);
        }
        // Collected before anything is written: an entry that an earlier
        // module of the same name writes meanwhile is marked shared and
        // looked for again when its turn comes.
        CollectAll(first, last, sharedNames);
        // Each entry written may be a new element with its text: room for
        // them now rather than the task's node table copied as it grows.
        FTask->ReserveForAppends(std::size_t(FPending.size()) * 2, FPending.size() * 96);
    }
    ++FPass;
    FPassDone = 0;
    FPassToDo = 0;
    for (const TPending &pending : FPending)
        FPassToDo += !pending.Written && (pending.Format != 1 || !SkipFormat);
    Progress(FPass, 0, FPassToDo);
    qsizetype next = 0;   // the first pending entry of the module at hand
    for (int m = first; m <= last; ++m) {
        if (ShouldEnd())
            return false;
        // Modules are only ever added, so the first pass's answer holds for the others.
        if (FirstPass)
            FTaskModules[m] = FTask->AddModule(FRefer->ModuleNames().at(m));
        if (FTaskModules[m] == NoNode)
            continue;
        while (next < FPending.size() && FPending.at(next).Module < m)
            ++next;
        for (; next < FPending.size() && FPending.at(next).Module == m; ++next) {
            if (ShouldEnd())
                return false;
            // What the entry a few ahead will read lies all over both packs.
            if (next + 4 < FPending.size()) {
                const TPending &ahead = FPending.at(next + 4);
                if (ahead.Task != NoNode)
                    FTask->Resource().prefetchNode(ahead.Task);
                if (!FirstPass)
                    prefetchMemory(ahead.Text.data());
            }
            // A repeated name may have been written by the entry before it.
            if ((!FirstPass || FPending.at(next).Shared) && Translated(FPending.at(next)))
                continue;
            if (!TranslateEntry(next, SkipFormat, batch))
                return false;
        }
        if (OnTranslating)
            Notify([this, count = FCount] { OnTranslating(this, count); });
    }
    TranslateBatch(batch);
    if (FDirty)
        Save(false);
    Progress(FPass, FPassToDo, FPassToDo);
    return true;
}

void TTranslateMethod::Progress(int Pass, int Done, int ToDo)
{
    if (!OnProgress)
        return;
    QObject *context = FCallbackContext;
    if (!context || context->thread() == QThread::currentThread()) {
        OnProgress(Pass, Done, ToDo);
        return;
    }
    // Not waited for: progress must not slow the job down. The callback is a
    // copy, so it may run after the job has gone.
    QMetaObject::invokeMethod(
        context, [callback = OnProgress, Pass, Done, ToDo] { callback(Pass, Done, ToDo); }, Qt::QueuedConnection);
}

int TTranslateMethod::CountFailedEntries() const
{
    int failed = 0;
    for (const TPending &pending : FPending)
        failed += !Translated(pending);
    return failed;
}

bool TTranslateMethod::CleanUp()
{
    const xml::Document &task = FTask->Resource();
    QByteArray scratch;
    QByteArray referScratch;
    for (const TWritten &written : FWritten) {
        if (StopRequested())
            return false;
        if (task.parent(written.Entry) == NoNode)
            continue;
        const QByteArrayView value = task.textView(written.Entry, scratch);
        // Residue always holds a digit; most texts hold none. What the
        // reference text holds itself (a postal code, a year) is no residue.
        if (!value.isEmpty()
            && !(hasDigit(value)
                 && FStrTool->HasResidue(QString::fromUtf8(value),
                                         QString::fromUtf8(FRefer->Resource().textView(written.Refer, referScratch)))))
            continue;
        // An entry the translator had left empty goes back to empty; one
        // the job added goes.
        if (written.Existed) {
            if (!value.isEmpty())
                FTask->SetEntryText(written.Entry, QByteArrayView());
        } else {
            FTask->RemoveEntry(written.Entry);
        }
        FDirty = true;
    }
    FWritten.clear();
    return true;
}

void TTranslateMethod::Start()
{
    {
        std::lock_guard lock(FWakeMutex);
        FRunning = true;
    }
    const auto running = qScopeGuard([this] {
        {
            std::lock_guard lock(FWakeMutex);
            FRunning = false;
        }
        FWake.notify_all();
    });
    FError.clear();
    FGaveUp = false;
    FStoppedByUser = false;
    FFailuresInRow = 0;
    FFailedEntries = 0;
    FPass = 0;
    FAPI->SetStopFlag(&FTerminated);
    FSinceSave.start();

    bool finished = false;
    bool saveFailed = false;
    try {
        const bool passes = TranslatePass(true, true) && TranslatePass(true, false) && TranslatePass(false, false);
        // A job stopped by the user still takes back the damaged entries it wrote.
        const bool ended = passes || (FFinishing.load() && !StopRequested());
        finished = passes && CleanUp();
        if (!passes && ended)
            FStoppedByUser = CleanUp();
        if (finished)
            FFailedEntries = CountFailedEntries();
        // A stopped job keeps what it wrote: only the batch not yet sent is lost.
        if (finished || FDirty) {
            saveFailed = true;
            Save(true);
            saveFailed = false;
        }
    } catch (const EQuillonError &e) {
        FError = e.message();
    } catch (const std::exception &e) {
        FError = QString::fromLocal8Bit(e.what());
    }
    if (!FError.isEmpty() && FDirty && !saveFailed) {
        // A request error ended the job: keep what the earlier answers gave.
        try {
            Save(true);
        } catch (const EQuillonError &) {
        }
    }
    FAPI->ReleaseNetwork();
    if (!finished && !FStoppedByUser && FError.isEmpty())
        return;
    if (OnCompleted)
        Notify([this] { OnCompleted(this); });
}

QString TTranslateMethod::ProgressLine(int Count, const QDateTime &Now)
{
    return Now.toString(QStringLiteral("[MM-dd hh:mm:ss]"))
           + QString(sLinesTranslated).replace(QLatin1String("%d"), QString::number(Count));
}

QStringList TTranslateMethod::CompletionLines() const
{
    QStringList lines;
    if (FGaveUp)
        lines.append(QStringLiteral("Translation stopped, the service is not answering: %1. What was translated is saved.")
                         .arg(FError));
    else if (!FError.isEmpty())
        lines.append(QStringLiteral("Translation stopped by an error: %1").arg(FError));
    else if (FStoppedByUser)
        lines.append(QStringLiteral("Translation stopped; %1 lines translated are saved.").arg(FCount));
    else
        lines.append(sTranslateCompleted);
    if (FFailedEntries > 0)
        lines.append(QStringLiteral("%1 entries could not be translated and stay untranslated.").arg(FFailedEntries));
    if (FFailedRequests > 0 && !FGaveUp)
        lines.append(QStringLiteral("%1 of %2 requests failed; the last failure: %3")
                         .arg(FFailedRequests)
                         .arg(FRequests)
                         .arg(FLastFailure));
    return lines;
}

// Worker ---------------------------------------------------------------------

TTranslateThread::TTranslateThread(TTranslateMethod *AMethod, int StartIdx, int EndIdx, QObject *parent)
    : QThread(parent)
    , FMethod(AMethod)
{
    FMethod->SetRange(StartIdx, EndIdx);
    FMethod->SetCallbackContext(this);
}

TTranslateThread::~TTranslateThread()
{
    StopAndWait();
}

void TTranslateThread::Terminate()
{
    requestInterruption();
    FMethod->Stop();
}

void TTranslateThread::StopAndWait()
{
    Terminate();
    wait();
}

void TTranslateThread::run()
{
    FMethod->Start();
}
