#include "viewer3d/viewport/VulkanViewport.h"

#include "viewer3d/models/PlacedModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace Vantrel3D {

namespace {

constexpr qint64 grabLimitMs = 15000;
constexpr std::size_t tilePickVertexLimit = 0x1000000;

// An empty slot has nothing to wait for, whatever its flag says.
bool modelUploadPending(const ViewportModelSlot& slot)
{
    return slot.model && slot.uploadPending && slot.message.isEmpty();
}

} // namespace

QString VulkanViewport::tileStyleKey() const
{
    const TileFeatureStyle& style = presentation.tileStyle;
    return style.colorField + QChar(0) + style.filterField + QChar(0) + style.contains;
}

bool VulkanViewport::prepareTilePickImage()
{
    if (tilePick.inProgress)
        return false;
    tilePick.inProgress = true;
    const auto guard = qScopeGuard([this] { tilePick.inProgress = false; });

    const std::shared_ptr<const PlacedModel> model = models.placed.model;
    if (!model || model->vertices.size() > tilePickVertexLimit || models.placed.uploadPending
        || !models.placed.message.isEmpty())
        return false;
    const QMatrix4x4 matrix = viewProjection();
    const std::uint64_t revision = models.placed.revision;
    const float heightScale = display.heightScale;
    const QString style = tileStyleKey();

    if (!tilePick.image.isNull() && tilePick.keyValid && tilePick.keyRevision == revision
        && tilePick.keyViewProjection == matrix && tilePick.keyStyle == style && tilePick.keyHeightScale == heightScale
        && tilePick.image.size() == swapChainImageSize())
        return true;

    tilePick.image = QImage();
    tilePick.keyValid = false;
    tilePick.errorText.clear();
    tilePick.pendingReadBack = nullptr;
    tilePick.requested = true;
    const QImage frame = grab(false);
    tilePick.requested = false;

    if (frame.isNull() || !tilePick.pendingReadBack || models.placed.model != model || models.placed.revision != revision
        || viewProjection() != matrix || display.heightScale != heightScale || tileStyleKey() != style)
        return false;
    const std::function<QImage()> readBack = std::move(tilePick.pendingReadBack);
    tilePick.pendingReadBack = nullptr;
    tilePick.image = readBack();
    tilePick.keyValid = true;
    tilePick.keyRevision = revision;
    tilePick.keyHeightScale = heightScale;
    tilePick.keyViewProjection = matrix;
    tilePick.keyStyle = style;
    return !tilePick.image.isNull();
}

std::optional<std::uint64_t> VulkanViewport::tilePickTriangleAt(QPointF position) const
{
    const QImage& image = tilePick.image;
    if (image.isNull() || width() <= 0 || height() <= 0)
        return std::nullopt;
    const auto cell = [](int size, double at, int window) {
        const double scaled = std::floor(double(size) * at / double(window));
        return int(std::clamp(std::isfinite(scaled) ? scaled : 0.0, 0.0, double(size - 1)));
    };
    const QRgb colour = image.pixel(cell(image.width(), position.x(), width()), cell(image.height(), position.y(), height()));
    const std::uint32_t id = std::uint32_t(qRed(colour)) + 256u * std::uint32_t(qGreen(colour))
        + 65536u * std::uint32_t(qBlue(colour));
    if (id == 0)
        return std::nullopt;
    return std::uint64_t(id - 1);
}

void VulkanViewport::liftGrabLimitForTests(bool lifted)
{
    grabLimitLifted = lifted;
}

QImage VulkanViewport::grab(bool waitWhileAnimating)
{
    QElapsedTimer clock;
    clock.start();
    const auto expired = [this, &clock] { return !grabLimitLifted && clock.elapsed() >= grabLimitMs; };
    for (;;) {
        if (diagnostics.frameInProgress) {
            QEventLoop wait;
            QTimer poll;
            poll.setInterval(1);
            QObject::connect(&poll, &QTimer::timeout, &wait, [this, &wait, &expired] {
                if (!diagnostics.frameInProgress || expired())
                    wait.quit();
            });
            poll.start();
            wait.exec();
        }
        if (expired()) {
            qWarning("Vulkan readback timed out waiting for active frame");
            return QImage();
        }
        if (!isValid() || !supportsGrab())
            return QImage();

        QImage delivered;
        bool wasDelivered = false;
        QEventLoop delivery;
        const QMetaObject::Connection connection = QObject::connect(
            this, &QVulkanWindow::frameGrabbed, &delivery, [&delivered, &wasDelivered, &delivery](const QImage& image) {
                delivered = image;
                wasDelivered = true;
                delivery.quit();
            });
        const QImage returned = QVulkanWindow::grab();
        if (!wasDelivered && returned.isNull()) {
            const qint64 left = grabLimitLifted ? 1000 : grabLimitMs - clock.elapsed();
            const int wait = int(std::clamp<qint64>(left, 1, 1000));
            QTimer::singleShot(wait, &delivery, &QEventLoop::quit);
            delivery.exec();
        }
        QObject::disconnect(connection);
        const QImage result = wasDelivered ? delivered : returned;

        if (result.isNull()) {
            if (!isValid() || !isExposed() || !diagnostics.renderError.isEmpty() || expired()) {
                qWarning("Vulkan readback did not deliver an image (scene %u, uploaded %u)", unsigned(scene.revision),
                         unsigned(geometryUpload.uploadedRevision));
                return QImage();
            }
            requestUpdate();
            continue;
        }

        const bool uploading = diagnostics.renderError.isEmpty()
            && (geometryUpload.uploadedRevision != scene.revision || diagnostics.waitingForUploadFence
                || diagnostics.waitingForUpload || imagery.sceneUploadInProgress || imagery.streamedUploadPending);
        const bool incomplete = uploading || (waitWhileAnimating && diagnostics.animating)
            || modelUploadPending(models.placed) || modelUploadPending(models.pointCloud)
            || modelUploadPending(models.analysis);
        if (!incomplete)
            return result;
        if (expired()) {
            qWarning("Vulkan readback timed out waiting for uploads");
            return QImage();
        }
        requestUpdate();
        QCoreApplication::processEvents();
        if (!isValid() || !isExposed())
            return result;
    }
}

} // namespace Vantrel3D
