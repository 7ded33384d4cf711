#include "tests/formats/gdal/support/ConsoleCapture.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace Vantrel::Formats::Tests {

ConsoleCapture::ConsoleCapture()
{
    char name[] = "/tmp/vantrel-console-XXXXXX";
    m_file = ::mkstemp(name);
    if (m_file < 0)
        return;
    ::unlink(name);
    std::fflush(stderr);
    m_saved = ::dup(STDERR_FILENO);
    ::dup2(m_file, STDERR_FILENO);
}

ConsoleCapture::~ConsoleCapture()
{
    finish();
}

QString ConsoleCapture::finish()
{
    if (m_file < 0)
        return m_text;
    std::fflush(stderr);
    if (m_saved >= 0) {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    QByteArray written;
    char buffer[4096];
    ::lseek(m_file, 0, SEEK_SET);
    for (ssize_t got = ::read(m_file, buffer, sizeof buffer); got > 0; got = ::read(m_file, buffer, sizeof buffer))
        written.append(buffer, got);
    ::close(m_file);
    m_file = -1;
    m_text = QString::fromUtf8(written);
    return m_text;
}

} // namespace Vantrel::Formats::Tests
