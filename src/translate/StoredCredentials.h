#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// Named values in the current user's settings, with their types kept: a value
// stored with another type than the one asked for reads as the default.
// On Windows the values live in the registry under
// HKEY_CURRENT_USER\Software\Corvane\Quillon\2.0; elsewhere in a per-user file
// that keeps the same key path, value names and types, readable by its owner only.
class IRegistryCtrl
{
public:
    virtual ~IRegistryCtrl() = default;

    // Each write is flushed at once; a store that cannot be written throws
    // EQuillonError naming it.
    virtual void AddOrSet(const QString &Name, const QString &Value) = 0;   // a string value
    virtual void AddOrSet(const QString &Name, int Value) = 0;              // a 32-bit number
    virtual void AddOrSet(const QString &Name, bool Value) = 0;             // a number, 1 or 0
    // A literal would otherwise pick the Boolean overload.
    void AddOrSet(const QString &Name, const char *Value) = delete;

    virtual QString GetString(const QString &Name, const QString &DefValue) = 0;
    virtual int GetInteger(const QString &Name, int DefValue) = 0;
    // True for any non-zero number.
    virtual bool GetBool(const QString &Name, bool DefValue) = 0;
};

class IBaiduAuth
{
public:
    virtual ~IBaiduAuth() = default;
    virtual void SaveAuth(const QString &AppId, const QString &Key) = 0;
    virtual void LoadAuth(QString &AppId, QString &Key) = 0;
};

class TRegistryCtrl : public IRegistryCtrl
{
public:
    TRegistryCtrl();

    void AddOrSet(const QString &Name, const QString &Value) override;
    void AddOrSet(const QString &Name, int Value) override;
    void AddOrSet(const QString &Name, bool Value) override;
    using IRegistryCtrl::AddOrSet;
    QString GetString(const QString &Name, const QString &DefValue) override;
    int GetInteger(const QString &Name, int DefValue) override;
    bool GetBool(const QString &Name, bool DefValue) override;

    // Where the values are kept (the file, or the registry path on Windows).
    QString Location() const { return FReg->fileName(); }

    static constexpr const char *KeyPath = "Software\\Corvane\\Quillon\\2.0";

private:
    void Write(const QString &Name, const QVariant &Value);

    std::unique_ptr<QSettings> FReg;
};

class TBaiduAuthCtrl : public TRegistryCtrl, public IBaiduAuth
{
public:
    void SaveAuth(const QString &AppId, const QString &Key) override;
    void LoadAuth(QString &AppId, QString &Key) override;

    static constexpr const char *AppIdName = "BaiduAppId";
    static constexpr const char *PassWordName = "BaiduPassWord";
};

// The process-wide store of the Baidu credentials, created on first use.
std::shared_ptr<IBaiduAuth> BaiduAuth();

// The settings format of the per-user file (the registry format on Windows);
// tests point QSettings::setPath for it, user scope, at a folder of their own.
QSettings::Format CredentialsFormat();
