#include "checks/XmlCheckWindow.h"

#include "grid/GridActions.h"
#include "packs/LocaleResource.h"
#include "platform/TreeList.h"
#include "platform/AppStrings.h"
#include "platform/ui/Commands.h"
#include "platform/ui/DesktopColors.h"
#include "platform/ui/DesktopFonts.h"
#include "platform/ui/DesktopLayout.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/TreeListView.h"
#include "packs/NameRules.h"
#include "platform/FileNames.h"

#include <QHash>
#include <QHeaderView>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

using xml::NodeId;
using xml::NoNode;

namespace {

constexpr int colLine = 0;
constexpr int colString = 1;
constexpr int LineColumnWidth = 80;
const QByteArrayView kName("Name");

bool holdsOkOrCancel(QByteArrayView name)
{
    return name.contains(QByteArrayView("Ok")) || name.contains(QByteArrayView("Cancel"));
}

// Case-sensitive; an empty name occurs nowhere.
bool nameBonus(const QString &a, const QString &b)
{
    return (!a.isEmpty() && b.contains(a)) || (!b.isEmpty() && a.contains(b));
}

// Whether (bonus 0.3 + 2(m - k) / nodes) x 100 > 60, in integers: the
// qualifying test never depends on how 0.3 or 0.6 round in floating point.
bool qualifies(bool bonus, qint64 m, qint64 k, qint64 nodes)
{
    return (bonus ? 30 * nodes : 0) + 200 * (m - k) > 60 * nodes;
}

double rateOf(bool bonus, qint64 m, qint64 k, qint64 nodes)
{
    return ((bonus ? 0.3 : 0.0) + 2.0 * double(m - k) / double(nodes)) * 100.0;
}

// The names a module is compared by: its Name attribute, then its entries.
std::vector<QByteArrayView> nodeNames(const xml::Document &doc, NodeId module)
{
    std::vector<QByteArrayView> names{kName};
    for (NodeId e = doc.firstChildElement(module); e != NoNode; e = doc.nextSiblingElement(e))
        names.push_back(doc.name(e));
    return names;
}

} // namespace

TModulePairRate RateModulePair(const xml::Document &doc, NodeId A, NodeId B)
{
    TModulePairRate result;
    const QString nameA = TbxLocaleResource::toQString(doc.attribute(A, kName));
    const QString nameB = TbxLocaleResource::toQString(doc.attribute(B, kName));
    result.bonus = nameBonus(nameA, nameB);
    const std::vector<QByteArrayView> a = nodeNames(doc, A);
    const std::vector<QByteArrayView> b = nodeNames(doc, B);
    result.nodes = qint64(a.size() + b.size());
    for (QByteArrayView x : a) {
        for (QByteArrayView y : b) {
            if (!xml::namesEqual(x, y))
                continue;
            ++result.m;
            if (holdsOkOrCancel(x))
                ++result.k;
        }
    }
    result.rate = rateOf(result.bonus, result.m, result.k, result.nodes);
    result.qualifies = qualifies(result.bonus, result.m, result.k, result.nodes);
    return result;
}

QString DuplicateModuleMessage(const QString &nameA, const QString &nameB, const TModulePairRate &rate)
{
    return QStringLiteral("存在重复模块：") + nameA + QStringLiteral("和") + nameB + QStringLiteral(", 重复词条：")
           + QString::number(rate.m) + QStringLiteral(", 重复率在") + QString::number(rate.rate, 'f', 1) + u'%';
}

QString MoreDuplicateModulesMessage(qint64 more)
{
    return QStringLiteral("……另有%1对重复模块未列出 (%1 more pairs of duplicate modules not listed)").arg(more);
}

QStringList DuplicateModules(const TbxLocaleResource &pack, qsizetype limit)
{
    // The same sums as RateModulePair, for every pair at once: each module
    // becomes counts per name (names equal without case share a key), and the
    // pairs of equal names are added up through the modules holding each name,
    // instead of comparing every entry of every pair.
    QStringList messages;
    const xml::Document &doc = pack.Resource();
    const QStringList &names = pack.ModuleNames();
    const qsizetype count = std::min(pack.Modules().size(), names.size());
    if (count < 2)
        return messages;

    struct TKeyCount
    {
        int key;
        int count;     // nodes of the module with this name
        int okCount;   // of those, the ones whose own name holds "Ok" or "Cancel"
    };
    struct TPosting
    {
        int module;
        int count;
    };
    QHash<QByteArray, int> keys;
    std::vector<std::vector<TKeyCount>> profiles(static_cast<size_t>(count));
    std::vector<int> nodes(static_cast<size_t>(count));
    std::vector<std::vector<TPosting>> postings;
    for (qsizetype i = 0; i < count; ++i) {
        QHash<int, size_t> slot;
        auto &profile = profiles[size_t(i)];
        const std::vector<QByteArrayView> moduleNodes = nodeNames(doc, pack.Modules().at(i));
        nodes[size_t(i)] = int(moduleNodes.size());
        for (QByteArrayView name : moduleNodes) {
            const QByteArray folded = FoldedName(name);
            auto found = keys.constFind(folded);
            if (found == keys.cend()) {
                found = keys.insert(folded, int(postings.size()));
                postings.emplace_back();
            }
            const int key = found.value();
            auto at = slot.constFind(key);
            if (at == slot.cend()) {
                at = slot.insert(key, profile.size());
                profile.push_back({key, 0, 0});
            }
            TKeyCount &entry = profile[at.value()];
            ++entry.count;
            if (holdsOkOrCancel(name))
                ++entry.okCount;
        }
        for (const TKeyCount &entry : profile)
            postings[size_t(entry.key)].push_back({int(i), entry.count});
    }

    qint64 unlisted = 0;
    std::vector<qint64> m(static_cast<size_t>(count)), k(static_cast<size_t>(count));
    for (qsizetype i = 0; i + 1 < count; ++i) {
        for (const TKeyCount &entry : profiles[size_t(i)]) {
            const auto &list = postings[size_t(entry.key)];
            auto it = std::upper_bound(list.begin(), list.end(), int(i),
                                       [](int module, const TPosting &p) { return module < p.module; });
            for (; it != list.end(); ++it) {
                m[size_t(it->module)] += qint64(entry.count) * it->count;
                k[size_t(it->module)] += qint64(entry.okCount) * it->count;
            }
        }
        for (qsizetype j = i + 1; j < count; ++j) {
            const qint64 pairs = m[size_t(j)], okPairs = k[size_t(j)];
            m[size_t(j)] = k[size_t(j)] = 0;
            const qint64 total = nodes[size_t(i)] + nodes[size_t(j)];
            // Most pairs fail even with the bonus; the name test is only made
            // where it can decide.
            if (!qualifies(true, pairs, okPairs, total))
                continue;
            TModulePairRate rate;
            rate.m = pairs;
            rate.k = okPairs;
            rate.nodes = total;
            rate.bonus = nameBonus(names.at(i), names.at(j));
            rate.qualifies = qualifies(rate.bonus, pairs, okPairs, total);
            if (!rate.qualifies)
                continue;
            if (messages.size() >= limit) {
                ++unlisted;
                continue;
            }
            rate.rate = rateOf(rate.bonus, rate.m, rate.k, rate.nodes);
            messages.append(DuplicateModuleMessage(names.at(i), names.at(j), rate));
        }
    }
    if (unlisted > 0)
        messages.append(MoreDuplicateModulesMessage(unlisted));
    return messages;
}

// ---------------------------------------------------------------------------
// TChkXmlFrm

TChkXmlFrm::TChkXmlFrm(QWidget *parent) : QDialog(parent), TLAction(NewTLAction())
{
    setObjectName(QStringLiteral("ChkXmlFrm"));
    setWindowTitle(QStringLiteral("Xml格式检查"));
    SizeToScreen(this, QSize(884, 648));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mmMain = new QMenuBar(this);
    mmMain->setObjectName(QStringLiteral("mmMain"));
    layout->setMenuBar(mmMain);
    QMenu *N1 = mmMain->addMenu(sFileCaption);
    N1->setObjectName(QStringLiteral("N1"));
    N2 = N1->addAction(sSaveCaption);
    N2->setObjectName(QStringLiteral("N2"));
    N3 = N1->addAction(sSaveAsCaption);
    N3->setObjectName(QStringLiteral("N3"));
    QMenu *N4 = mmMain->addMenu(sFormatCheckCaption);
    N4->setObjectName(QStringLiteral("N4"));
    mItN6 = N4->addAction(QStringLiteral("模块查重"));
    mItN6->setObjectName(QStringLiteral("mItN6"));
    N5 = N4->addAction(sRefreshCaption);
    N5->setObjectName(QStringLiteral("N5"));
    connect(N2, &QAction::triggered, this, [this] { RunGuarded([this] { N2Click(); }); });
    connect(N3, &QAction::triggered, this, [this] { RunGuarded([this] { N3Click(); }); });
    connect(mItN6, &QAction::triggered, this, [this] { RunGuarded([this] { CheckModule(); }); });
    connect(N5, &QAction::triggered, this, [this] { RunGuarded([this] { N5Click(); }); });

    splr1 = new QSplitter(Qt::Vertical, this);
    splr1->setObjectName(QStringLiteral("splr1"));
    splr1->setHandleWidth(8);
    FGrid = new TTreeList(2, this);
    FGrid->SetHeaders({sLineColumn, sRawLineColumn});
    FGrid->SetColumnEditable(colString, true);
    cxtlPkg = new TTreeListView(splr1);
    cxtlPkg->setObjectName(QStringLiteral("cxtlPkg"));
    cxtlPkg->setFont(DesktopFont(QStringLiteral("宋体"), 9.75));   // characters 13 pixels high at 96 dpi
    cxtlPkg->SetList(FGrid);
    cxtlPkg->SetEvenRowColor(EvenRowTint(cxtlPkg->palette()));
    cxtlPkg->setRootIsDecorated(false);
    cxtlPkg->setColumnWidth(colLine, LineColumnWidth);
    connect(FGrid, &TTreeList::Edited, this, &TChkXmlFrm::cxtlPkgEdited);

    mmoXmlError = new QPlainTextEdit(splr1);
    mmoXmlError->setObjectName(QStringLiteral("mmoXmlError"));
    mmoXmlError->setReadOnly(true);
    mmoXmlError->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoXmlError->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoXmlError->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoXmlError->viewport()->installEventFilter(this);
    splr1->addWidget(cxtlPkg);
    splr1->addWidget(mmoXmlError);
    splr1->setStretchFactor(0, 1);
    splr1->setStretchFactor(1, 0);
    splr1->setSizes({648 - 120 - 8, 120});
    layout->addWidget(splr1, 1);

    Clear();
}

TChkXmlFrm::~TChkXmlFrm()
{
    // The view goes before the rows it shows.
    delete cxtlPkg;
    cxtlPkg = nullptr;
}

void TChkXmlFrm::SetTask(TbxLocaleResource *Task)
{
    FTask = Task;
}

void TChkXmlFrm::WriteHeader(qsizetype errors, qsizetype warnings)
{
    mmoXmlError->setPlainText(sXmlErrorsHeader + QStringLiteral("\nErrors: ") + QString::number(errors)
                              + QStringLiteral("\nWarnings: ") + QString::number(warnings));
}

void TChkXmlFrm::Clear()
{
    WriteHeader(0, 0);
}

void TChkXmlFrm::Load(const TLineList *AXml, const QStringList *AErrorInfo, const QStringList *AWarningInfo)
{
    if (!AXml || !AErrorInfo || !AWarningInfo)
        return;
    Clear();
    // One row per line, numbered from 1; the lines go in as the checker holds
    // them, without a string per line.
    FGrid->BeginUpdate();
    FGrid->Clear();
    for (int i = 0, n = AXml->count(); i < n; ++i) {
        const int row = FGrid->AddTop(QString::number(i + 1));
        FGrid->SetTextUtf8(row, colString, AXml->bytes(i));
    }
    FGrid->EndUpdate();
    QString text = sXmlErrorsHeader + QStringLiteral("\nErrors: ") + QString::number(AErrorInfo->size())
                   + QStringLiteral("\nWarnings: ") + QString::number(AWarningInfo->size());
    for (const QString &message : *AErrorInfo)
        text += u'\n' + message;
    for (const QString &message : *AWarningInfo)
        text += u'\n' + message;
    mmoXmlError->setPlainText(text);
}

bool TChkXmlFrm::CheckModule()
{
    if (!FTask)
        return false;
    const QStringList messages = DuplicateModules(*FTask);
    for (const QString &message : messages)
        mmoXmlError->appendPlainText(message);
    return !messages.isEmpty();
}

int TChkXmlFrm::GetLine(const QString &MemoString)
{
    const qsizetype tag = MemoString.indexOf(QLatin1String("(line "), 0, Qt::CaseInsensitive);
    if (tag < 0 || MemoString.indexOf(u')', tag) < 0)
        return -1;
    const qsizetype open = MemoString.indexOf(u'(');
    const qsizetype close = MemoString.indexOf(u')');
    const qsizetype start = open + 6;
    if (close < start)
        return -1;
    // A duplicate-module message whose module name holds "(line x)" has no
    // number there; it names no line.
    bool ok = false;
    const int line = MemoString.mid(start, close - start).toInt(&ok);
    return ok ? line : -1;
}

bool TChkXmlFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mmoXmlError->viewport() && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        // The line under the mouse: the memo moves its caret only after this
        // filter, and not at all when the click falls inside a selection.
        mmoXmlErrorClick(mmoXmlError->cursorForPosition(static_cast<QMouseEvent *>(event)->position().toPoint()).block());
    return QDialog::eventFilter(watched, event);
}

void TChkXmlFrm::mmoXmlErrorClick(const QTextBlock &block)
{
    if (!block.isValid())
        return;
    const int n = GetLine(block.text());
    if (n > 0 && FGrid->Count() >= n) {
        const int row = n - 1;
        FGrid->SetFocused(row, colString);
        FGrid->MakeVisible(row);
        TLAction->Editing(FGrid, colString, false);
    }
    mmoXmlError->setFocus(Qt::OtherFocusReason);
}

void TChkXmlFrm::cxtlPkgEdited(int row, int column)
{
    if (row < 0 || column != colString || !FTask)
        return;
    const int n = FGrid->Text(row, colLine).toInt();
    TLineList &lines = FTask->XmlError().Xml();
    if (n > 0 && lines.count() >= n)
        lines.set(n - 1, FGrid->TextString(row, colString));
}

void TChkXmlFrm::N2Click()
{
    cxtlPkg->setFocus(Qt::OtherFocusReason);
    cxtlPkg->CommitEditor();
    if (FTask)
        FTask->XmlError().Save();
}

void TChkXmlFrm::N3Click()
{
    cxtlPkg->setFocus(Qt::OtherFocusReason);
    cxtlPkg->CommitEditor();
    if (!FTask)
        return;
    const QString chosen = Prompts().SaveFile(QStringLiteral("Language File|*.mui"));
    if (chosen.isEmpty())
        return;
    FTask->XmlError().SaveToFile(ChangeFileExt(chosen, QStringLiteral(".mui")));
}

void TChkXmlFrm::N5Click()
{
    if (!FTask)
        return;
    TCheckXmlError &checker = FTask->XmlError();
    checker.CheckError();
    Load(&checker.Xml(), &checker.ErrorInfo(), &checker.WarningInfo());
}

void TChkXmlFrm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    const int width = this->width() - cxtlPkg->columnWidth(colLine) - 20;
    if (width > 0)
        cxtlPkg->setColumnWidth(colString, width);
}
