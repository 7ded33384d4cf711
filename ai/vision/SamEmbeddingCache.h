#pragma once

#include "ai/runtime/AiTensor.h"

#include <QList>
#include <QString>

namespace Vantrel::AI {

// One cached image embedding: the image encoder's outputs for one window's content.
struct samEmbeddingCacheEntry
{
    QString key;
    QList<AiTensor> tensors;
    qint64 bytes = 0;
};

// The byte-limited image-embedding cache of the SAM3 sessions, most recently used first.
// Not thread-safe: the owning session guards it with its mutex.
struct SamEmbeddingCache
{
    QList<samEmbeddingCacheEntry> entries;
    qint64 limit = 0;
    qint64 bytes = 0;

    // An exact key match moves to the front and fills tensors.
    bool lookup(const QString& key, QList<AiTensor>& tensors)
    {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries.at(i).key == key) {
                entries.move(i, 0);
                tensors = entries.first().tensors;
                return true;
            }
        }
        return false;
    }

    // Skipped when larger than the whole limit; otherwise the least recently used entries
    // make room and the new one goes to the front.
    void offer(const QString& key, const QList<AiTensor>& tensors)
    {
        qint64 size = 0;
        for (const AiTensor& tensor : tensors)
            size += tensor.data.size();
        if (size > limit)
            return;
        while (!entries.isEmpty() && bytes > limit - size) {
            bytes -= entries.last().bytes;
            entries.removeLast();
        }
        entries.prepend(samEmbeddingCacheEntry{key, tensors, size});
        bytes += size;
    }

    void clear()
    {
        entries.clear();
        bytes = 0;
    }
};

} // namespace Vantrel::AI
