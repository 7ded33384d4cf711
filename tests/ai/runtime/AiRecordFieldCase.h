#pragma once

#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include <vector>

namespace Vantrel::AI::Tests {

// One default field of one record: what a fresh record holds and what the tables say.
struct AiRecordFieldCase
{
    const char* field;
    QVariant actual;
    QVariant expected;
};

inline void expectDefaults(const std::vector<AiRecordFieldCase>& cases)
{
    for (const AiRecordFieldCase& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.field;
}

} // namespace Vantrel::AI::Tests

// Numbers, flags and enumerations compare as double; texts as QString; containers, byte
// buffers and JSON objects must be empty; optional windows and boxes must be absent.
#define AI_NUMBER(Record, member, value) \
    {#Record "." #member, QVariant(static_cast<double>(Record().member)), QVariant(static_cast<double>(value))}
#define AI_TEXT(Record, member, value) {#Record "." #member, QVariant(Record().member), QVariant(QString::fromUtf8(value))}
#define AI_EMPTY(Record, member) {#Record "." #member " empty", QVariant(Record().member.isEmpty()), QVariant(true)}
#define AI_NONE(Record, member) {#Record "." #member " absent", QVariant(Record().member.has_value()), QVariant(false)}
