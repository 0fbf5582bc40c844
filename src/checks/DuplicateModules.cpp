#include "checks/DuplicateModules.h"

#include "packs/LocaleResource.h"
#include "packs/NameRules.h"

#include <QHash>

#include <algorithm>
#include <vector>

using xml::NodeId;
using xml::NoNode;

namespace {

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

// The one place the rule's sums are made: for every pair i < j of `modules`,
// in that order, `visit(i, j, rate)` gets m, k and nodes filled in (bonus,
// rate and qualifies are the caller's). Each module becomes counts per name
// (names equal without case share a key), and the pairs of equal names are
// added up through the modules holding each name, instead of comparing every
// entry of every pair.
template<class Visit>
void sumModulePairs(const xml::Document &doc, const QVector<NodeId> &modules, qsizetype count, Visit &&visit)
{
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
        const std::vector<QByteArrayView> moduleNodes = nodeNames(doc, modules.at(i));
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
            TModulePairRate rate;
            rate.m = m[size_t(j)];
            rate.k = k[size_t(j)];
            rate.nodes = nodes[size_t(i)] + nodes[size_t(j)];
            m[size_t(j)] = k[size_t(j)] = 0;
            visit(i, j, rate);
        }
    }
}

} // namespace

TModulePairRate RateModulePair(const xml::Document &doc, NodeId A, NodeId B)
{
    TModulePairRate result;
    sumModulePairs(doc, QVector<NodeId>{A, B}, 2,
                   [&](qsizetype, qsizetype, const TModulePairRate &rate) { result = rate; });
    const QString nameA = TbxLocaleResource::toQString(doc.attribute(A, kName));
    const QString nameB = TbxLocaleResource::toQString(doc.attribute(B, kName));
    result.bonus = nameBonus(nameA, nameB);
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
    QStringList messages;
    const QStringList &names = pack.ModuleNames();
    const qsizetype count = std::min(pack.Modules().size(), names.size());
    if (count < 2)
        return messages;
    qint64 unlisted = 0;
    sumModulePairs(pack.Resource(), pack.Modules(), count, [&](qsizetype i, qsizetype j, TModulePairRate rate) {
        // Most pairs fail even with the bonus; the name test is only made
        // where it can decide.
        if (!qualifies(true, rate.m, rate.k, rate.nodes))
            return;
        rate.bonus = nameBonus(names.at(i), names.at(j));
        rate.qualifies = qualifies(rate.bonus, rate.m, rate.k, rate.nodes);
        if (!rate.qualifies)
            return;
        if (messages.size() >= limit) {
            ++unlisted;
            return;
        }
        rate.rate = rateOf(rate.bonus, rate.m, rate.k, rate.nodes);
        messages.append(DuplicateModuleMessage(names.at(i), names.at(j), rate));
    });
    if (unlisted > 0)
        messages.append(MoreDuplicateModulesMessage(unlisted));
    return messages;
}
