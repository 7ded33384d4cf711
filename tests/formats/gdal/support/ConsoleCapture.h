#pragma once

#include <QString>

namespace Vantrel::Formats::Tests {

// Sends what the process writes to stderr into a temporary file while it
// lives: GDAL's own handler prints there. Not for tests that run threads
// writing to stderr meanwhile.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Ends the capture (once) and gives what was written meanwhile.
    QString finish();

private:
    int m_saved = -1;
    int m_file = -1;
    QString m_text;
};

} // namespace Vantrel::Formats::Tests
