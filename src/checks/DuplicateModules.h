#pragma once

#include "packs/xml/XmlDocument.h"

#include <QString>
#include <QStringList>

class TbxLocaleResource;

// How much two modules of a pack look alike: shared entry names (the Name
// attributes count as one shared pair), less the OK and Cancel buttons that
// every dialog has, against the size of both, plus a bonus when one module's
// name holds the other's.
struct TModulePairRate
{
    qint64 m = 0;       // pairs of equal names, the Name attributes' pair included
    qint64 k = 0;       // of those, pairs whose name holds "Ok" or "Cancel"
    qint64 nodes = 0;   // nA + nB: the entries of both modules plus their two Name attributes
    bool bonus = false; // one name occurs inside the other
    double rate = 0;    // (bonus 0.3 + 2(m - k) / nodes) x 100
    bool qualifies = false;   // rate > 60, strictly
};

TModulePairRate RateModulePair(const xml::Document &doc, xml::NodeId A, xml::NodeId B);
// "存在重复模块：A和B, 重复词条：m, 重复率在r%".
QString DuplicateModuleMessage(const QString &nameA, const QString &nameB, const TModulePairRate &rate);
// The message of every pair of modules (A before B in the module list) that
// qualifies, in that order; past `limit` messages the rest are only counted,
// and one last line says how many more there are. A pack of many alike
// modules has pairs by the million.
constexpr qsizetype KDuplicateModuleLimit = 10000;
QStringList DuplicateModules(const TbxLocaleResource &pack, qsizetype limit = KDuplicateModuleLimit);
// The last line of a report cut at its limit.
QString MoreDuplicateModulesMessage(qint64 more);
