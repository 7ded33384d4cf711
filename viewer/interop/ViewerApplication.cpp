#include "viewer/interop/ViewerApplication.h"

#include <QApplication>
#include <QPointer>

namespace Vantrel::Viewer::Interop {

namespace {

// The application keeps references to both for its whole life.
int applicationArgc = 1;
char applicationName[] = "Vantrel.Viewer";
char* applicationArgv[] = {applicationName, nullptr};

QPointer<QApplication>& createdApplication()
{
    static QPointer<QApplication> application;
    return application;
}

} // namespace

QApplication* ensureViewerApplication()
{
    QCoreApplication* existing = QCoreApplication::instance();
    if (existing) {
        if (auto* application = qobject_cast<QApplication*>(existing))
            return application;
        return nullptr;
    }
    createdApplication() = new QApplication(applicationArgc, applicationArgv);
    return createdApplication().data();
}

QApplication* libraryCreatedApplication()
{
    return createdApplication().data();
}

} // namespace Vantrel::Viewer::Interop
