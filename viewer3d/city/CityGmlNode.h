#pragma once

#include <QAnyStringView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace Vantrel3D::citygml_detail {

// The attributes of one element under "{namespace}name" keys. Elements carry
// one or two, so a plain list is cheaper than a JSON object per element;
// `toJson` gives the object form where a caller needs it.
class NodeAttributes {
public:
    // Sets `key`, replacing an earlier value under the same key.
    void set(const QString& key, const QString& value)
    {
        for (auto& entry : m_entries) {
            if (entry.first == key) {
                entry.second = value;
                return;
            }
        }
        m_entries.emplace_back(key, value);
    }

    void reserve(std::size_t count) { m_entries.reserve(count); }

    bool contains(QAnyStringView key) const { return find(key) != nullptr; }

    // The value under `key`, or undefined as a JSON object would give it.
    QJsonValue value(QAnyStringView key) const
    {
        const QString* found = find(key);
        return found ? QJsonValue(*found) : QJsonValue(QJsonValue::Undefined);
    }

    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }

    QJsonObject toJson() const
    {
        QJsonObject json;
        for (const auto& [key, value] : m_entries)
            json.insert(key, value);
        return json;
    }

private:
    const QString* find(QAnyStringView key) const
    {
        for (const auto& entry : m_entries) {
            if (QAnyStringView(entry.first) == key)
                return &entry.second;
        }
        return nullptr;
    }

    std::vector<std::pair<QString, QString>> m_entries;
};

// One XML element of a CityGML document with the attributes the readers
// use; a missing attribute reads as empty. `text` is the character data
// directly inside the element, untrimmed.
struct Node {
    QString namespaceUri;
    QString localName;
    QString text;
    QString gmlId;
    QString srsName;
    QString srsDimension;
    QString href;
    QString nameAttribute;
    QString uriAttribute;
    QString ringAttribute;
    NodeAttributes attributes;
    std::vector<Node> children;
    std::uint64_t ordinal = 0;
};

} // namespace Vantrel3D::citygml_detail
