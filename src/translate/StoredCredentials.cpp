/*
 * Keeps named, typed values for the current user through QSettings: on Windows in the registry,
 * elsewhere in a file that CredentialsFormat reads and writes in the layout of a registry export.
 * TRegistryCtrl flushes each write at once and throws when the store reports an error. Its readers
 * check the stored type and return the default on a mismatch. TBaiduAuthCtrl stores the Baidu app
 * id and key as two string values, and BaiduAuth hands out one shared instance of it.
 */
#include "translate/StoredCredentials.h"

#include "platform/QuillonError.h"

#include <QFileDevice>
#include <QFile>
#include <QIODevice>
#include <QStringList>

namespace {

// Organization and application names from which QSettings derives the per-user file's path outside
// Windows.
constexpr const char *kOrganization = "Corvane";
constexpr const char *kApplication = "Quillon";

#ifndef Q_OS_WIN
// The per-user file is written the way the registry editor exports a key:
//   [HKEY_CURRENT_USER\Software\Corvane\Quillon\2.0]
//   "BaiduAppId"="..."            a string
//   "Count"=dword:0000002a        a 32-bit number
// Values of any other kind (hex:, hex(2):, ...) are kept as they were written
// and read as the default.
const QString kRoot = QStringLiteral("HKEY_CURRENT_USER\\") + QLatin1String(TRegistryCtrl::KeyPath);

// A value of a kind we do not read: the text after '=' as it was in the file.
struct TRawValue
{
    // Kept as bytes so writeRegFile can put the value back exactly as it was read.
    QByteArray Text;
};

// Escapes a backslash or quote with a backslash and writes newline and carriage return as \n and
// \r, so a"b becomes "a\"b" and unquote restores it.
QString quoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        if (c == u'\n')
            out += QLatin1String("\\n");
        else if (c == u'\r')
            out += QLatin1String("\\r");
        else
            out += c;
    }
    out += u'"';
    return out;
}

// Reads a quoted string at `i` (on the opening quote); moves `i` past it.
bool unquote(const QString &line, qsizetype &i, QString &text)
{
    if (i >= line.size() || line.at(i) != u'"')
        return false;
    text.clear();
    for (++i; i < line.size(); ++i) {
        QChar c = line.at(i);
        if (c == u'"') {
            ++i;
            return true;
        }
        // A backslash takes the character after it: n and r become newline and carriage return,
        // anything else is kept as is. A backslash that ends the line is kept literally.
        if (c == u'\\' && i + 1 < line.size()) {
            c = line.at(++i);
            text += c == u'n' ? QChar(u'\n') : c == u'r' ? QChar(u'\r') : c;
        } else {
            text += c;
        }
    }
    // No closing quote: the string is rejected and i is left past the end.
    return false;
}

// A section header counts only when it is kRoot or a key below it, and its subkey path becomes a
// QSettings group: [kRoot\A\B] gives the prefix "A/B/". Lines under any other header are ignored.
bool readRegFile(QIODevice &device, QSettings::SettingsMap &map)
{
    const QStringList lines = QString::fromUtf8(device.readAll()).split(u'\n');
    QString prefix;
    bool inRoot = false;
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString key = line.mid(1, line.size() - 2);
            inRoot = key.compare(kRoot, Qt::CaseInsensitive) == 0
                     || key.startsWith(kRoot + u'\\', Qt::CaseInsensitive);
            prefix = inRoot ? key.mid(kRoot.size() + 1).replace(u'\\', u'/') : QString();
            if (!prefix.isEmpty())
                prefix += u'/';
            continue;
        }
        qsizetype i = 0;
        QString name;
        if (!inRoot || !unquote(line, i, name) || i >= line.size() || line.at(i) != u'=')
            continue;   // a line we cannot place is skipped, not fatal
        const QString rest = line.mid(i + 1);
        QString text;
        qsizetype j = 0;
        // A string counts only when its closing quote ends the value, so "a"x is kept as a raw
        // value.
        if (unquote(rest, j, text) && j == rest.size()) {
            map.insert(prefix + name, text);
        } else if (rest.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            bool ok = false;
            const uint value = rest.mid(6).toUInt(&ok, 16);
            // "dword:" plus exactly eight hex digits is 14 characters, so dword:0000002a reads as
            // 42. Shorter or non-hex forms are kept raw.
            if (ok && rest.size() == 14)
                map.insert(prefix + name, int(value));
            else
                map.insert(prefix + name, QVariant::fromValue(TRawValue{rest.toUtf8()}));
        } else {
            map.insert(prefix + name, QVariant::fromValue(TRawValue{rest.toUtf8()}));
        }
    }
    // Reports success even when lines were dropped.
    return true;
}

bool writeRegFile(QIODevice &device, const QSettings::SettingsMap &map)
{
    // Credentials: nobody but the owner reads this file.
    if (auto *file = qobject_cast<QFileDevice *>(&device))
        file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // QMap keeps the sections sorted, so the root section (the empty key) is written first.
    QMap<QString, QStringList> sections;   // subkey path -> value lines
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype slash = it.key().lastIndexOf(u'/');
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        const QString name = it.key().mid(slash + 1);
        const QVariant &value = it.value();
        QString text;
        // Raw values are written back verbatim, Int and Bool become an eight-digit dword, and
        // everything else becomes a quoted string.
        if (value.metaType() == QMetaType::fromType<TRawValue>())
            text = QString::fromUtf8(value.value<TRawValue>().Text);
        else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::Bool)
            text = QStringLiteral("dword:%1").arg(uint(value.toInt()), 8, 16, QLatin1Char('0'));
        else
            text = quoted(value.toString());
        sections[section].append(quoted(name) + u'=' + text);
    }
    QString out = QStringLiteral("Windows Registry Editor Version 5.00\n");
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        QString key = kRoot;
        if (!it.key().isEmpty())
            key += u'\\' + QString(it.key()).replace(u'/', u'\\');
        out += QStringLiteral("\n[%1]\n").arg(key) + it.value().join(u'\n') + u'\n';
    }
    // A failed write returns false, which QSettings then reports through status().
    return device.write(out.toUtf8()) >= 0;
}
#endif

} // namespace

QSettings::Format CredentialsFormat()
{
#ifdef Q_OS_WIN
    return QSettings::NativeFormat;
#else
    // The function-local static registers the format only once, on the first call.
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("reg"), readRegFile, writeRegFile,
                                                                      Qt::CaseSensitive);
    return format;
#endif
}

TRegistryCtrl::TRegistryCtrl()
{
#ifdef Q_OS_WIN
    FReg = std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\") + QLatin1String(KeyPath),
                                       QSettings::NativeFormat);
#else
    FReg = std::make_unique<QSettings>(CredentialsFormat(), QSettings::UserScope, QLatin1String(kOrganization),
                                       QLatin1String(kApplication));
#endif
}

void TRegistryCtrl::Write(const QString &Name, const QVariant &Value)
{
    // sync() flushes the change at once, so the status check below sees the outcome of this write.
    FReg->setValue(Name, Value);
    FReg->sync();
    if (FReg->status() != QSettings::NoError)
        throw EQuillonError(Location(), QStringLiteral("the settings could not be written"));
#ifndef Q_OS_WIN
    // The owner-only mode is also set on the file at its final location, after the flush.
    QFile::setPermissions(Location(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
}

void TRegistryCtrl::AddOrSet(const QString &Name, const QString &Value)
{
    Write(Name, Value);
}

void TRegistryCtrl::AddOrSet(const QString &Name, int Value)
{
    Write(Name, Value);
}

void TRegistryCtrl::AddOrSet(const QString &Name, bool Value)
{
    // Booleans are stored as 1 or 0 so they round-trip as a dword. GetBool accepts any non-zero
    // value.
    Write(Name, int(Value ? 1 : 0));
}

QString TRegistryCtrl::GetString(const QString &Name, const QString &DefValue)
{
    const QVariant value = FReg->value(Name);
    // A value stored as a number, or kept raw, gives DefValue and not its text.
    return value.typeId() == QMetaType::QString ? value.toString() : DefValue;
}

int TRegistryCtrl::GetInteger(const QString &Name, int DefValue)
{
    const QVariant value = FReg->value(Name);
    // Strings and raw values give DefValue. Only numeric types are read.
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::UInt)
        return value.toInt();
    return DefValue;
}

bool TRegistryCtrl::GetBool(const QString &Name, bool DefValue)
{
    const QVariant value = FReg->value(Name);
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::UInt)
        return value.toInt() != 0;
    return DefValue;
}

void TBaiduAuthCtrl::SaveAuth(const QString &AppId, const QString &Key)
{
    AddOrSet(QLatin1String(AppIdName), AppId);
    AddOrSet(QLatin1String(PassWordName), Key);
}

void TBaiduAuthCtrl::LoadAuth(QString &AppId, QString &Key)
{
    // When nothing has been stored, both come back empty.
    AppId = GetString(QLatin1String(AppIdName), QString());
    Key = GetString(QLatin1String(PassWordName), QString());
}

std::shared_ptr<IBaiduAuth> BaiduAuth()
{
    // Built on the first call and shared from then on, so every caller uses the same store.
    static const std::shared_ptr<IBaiduAuth> instance = std::make_shared<TBaiduAuthCtrl>();
    return instance;
}
