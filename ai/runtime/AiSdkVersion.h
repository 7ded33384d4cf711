#pragma once

namespace Vantrel::AI {

// The library version every inference provenance record carries as "sdkVersion"; the
// tiled executor and the task workflows that run their own sessions write the same text.
inline constexpr char kAiSdkVersion[] = "1.5.38";

} // namespace Vantrel::AI
