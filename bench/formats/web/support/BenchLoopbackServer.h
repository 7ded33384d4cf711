#pragma once

#include "LoopbackHttpServer.h"

#include <QCoreApplication>

// One loopback server for all web benchmarks, with a Qt application object
// for the network code when the benchmark main made none.
inline Vantrel::Formats::Web::Testing::LoopbackHttpServer& benchLoopbackServer()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    static Vantrel::Formats::Web::Testing::LoopbackHttpServer instance;
    return instance;
}
