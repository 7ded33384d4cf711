#include "ai/runtime/AiExecutionProviderParser.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace Vantrel::AI {

AiExecutionProvider parseExecutionProvider(const QString& text)
{
    if (text.isEmpty())
        return AiExecutionProvider::Auto;
    static constexpr std::array<std::pair<const char*, AiExecutionProvider>, 5> names{{
        {"auto", AiExecutionProvider::Auto},
        {"cpu", AiExecutionProvider::CPU},
        {"cuda", AiExecutionProvider::CUDA},
        {"directml", AiExecutionProvider::DirectML},
        {"coreml", AiExecutionProvider::CoreML},
    }};
    for (const auto& [name, provider] : names) {
        if (text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return provider;
    }
    throw std::invalid_argument(QStringLiteral("Unknown AI execution provider: %1").arg(text).toStdString());
}

} // namespace Vantrel::AI
