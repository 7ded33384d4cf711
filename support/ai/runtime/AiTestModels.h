#pragma once

#include <QCoreApplication>
#include <QString>

#include <cmath>

namespace Vantrel::AI::Testing {

// Models written at build time by models/make_models.py beside the test program.
inline QString modelPath(const char* name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/models/") + QString::fromLatin1(name);
}

// The weight formula of make_models.py's convolutions.
inline float convWeight(int o, int i, int y, int x, int salt = 0)
{
    return static_cast<float>(((o * 31 + i * 17 + y * 5 + x * 3 + salt) % 11 - 5) * 0.05);
}

inline float convBias(int o)
{
    return 0.25f * static_cast<float>(o + 1) - 0.5f;
}

} // namespace Vantrel::AI::Testing
