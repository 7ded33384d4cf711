#include "ai/runtime/AiModelProfileRegistry.h"

#include "ai/runtime/AiSha256.h"

#include <QReadLocker>
#include <QReadWriteLock>
#include <QWriteLocker>

#include <algorithm>

namespace Vantrel::AI {

namespace {

struct RegistryState
{
    QReadWriteLock lock;
    QList<AiModelProfile> profiles;
};

// Never freed, so that no caller racing with process exit meets a destroyed lock.
RegistryState& state()
{
    static RegistryState* const instance = new RegistryState;
    return *instance;
}

// Both lookups expect the lock to be held by the caller.
qsizetype indexOfId(const QList<AiModelProfile>& profiles, const QString& id)
{
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        if (profiles[i].id.compare(id, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

qsizetype indexOfSha256(const QList<AiModelProfile>& profiles, const QString& normalizedSha256)
{
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        if (AiSha256::normalized(profiles[i].sha256) == normalizedSha256)
            return i;
    }
    return -1;
}

bool refuse(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

bool AiModelProfileRegistry::registerProfile(const AiModelProfile& profile, bool replaceExisting, QString* error)
{
    const QList<QString> errors = profile.validationErrors();
    if (!errors.isEmpty())
        return refuse(error, errors.join(QLatin1Char(' ')));
    AiModelProfile stored = profile;
    stored.sha256 = AiSha256::normalized(profile.sha256);
    stored.manifest.modelSha256 = stored.sha256;

    RegistryState& s = state();
    QWriteLocker locker(&s.lock);
    const qsizetype byId = indexOfId(s.profiles, profile.id);
    const qsizetype bySha = indexOfSha256(s.profiles, stored.sha256);
    if (bySha >= 0 && bySha != byId)
        return refuse(error, QStringLiteral("Another model profile already uses this SHA-256."));
    if (byId >= 0 && !replaceExisting)
        return refuse(error, QStringLiteral("A model profile with id '%1' is already registered.").arg(profile.id));
    if (byId >= 0)
        s.profiles[byId] = std::move(stored);
    else
        s.profiles.append(std::move(stored));
    locker.unlock();
    if (error)
        error->clear();
    return true;
}

bool AiModelProfileRegistry::unregisterProfile(const QString& id)
{
    RegistryState& s = state();
    QWriteLocker locker(&s.lock);
    const qsizetype i = indexOfId(s.profiles, id);
    if (i < 0)
        return false;
    s.profiles.removeAt(i);
    return true;
}

bool AiModelProfileRegistry::contains(const QString& id)
{
    RegistryState& s = state();
    QReadLocker locker(&s.lock);
    return indexOfId(s.profiles, id) >= 0;
}

bool AiModelProfileRegistry::tryGet(const QString& id, AiModelProfile& profile)
{
    RegistryState& s = state();
    QReadLocker locker(&s.lock);
    const qsizetype i = indexOfId(s.profiles, id);
    if (i < 0)
        return false;
    // at(), not operator[]: a non-const index would detach the list (a write) while other readers hold the lock.
    profile = s.profiles.at(i);
    return true;
}

QList<AiModelProfile> AiModelProfileRegistry::profiles()
{
    RegistryState& s = state();
    QList<AiModelProfile> copy;
    {
        QReadLocker locker(&s.lock);
        copy = s.profiles;
    }
    std::stable_sort(copy.begin(), copy.end(), [](const AiModelProfile& a, const AiModelProfile& b) {
        return a.id.compare(b.id, Qt::CaseInsensitive) < 0;
    });
    return copy;
}

bool AiModelProfileRegistry::recognize(const QString& modelPath, AiModelProfile& profile)
{
    QString digest;
    if (AiSha256::ofFile(modelPath, digest) != AiSha256::FileStatus::Ok)
        return false;
    RegistryState& s = state();
    QReadLocker locker(&s.lock);
    const qsizetype i = indexOfSha256(s.profiles, digest);
    if (i < 0)
        return false;
    profile = s.profiles.at(i);
    return true;
}

} // namespace Vantrel::AI
