#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>

namespace Vantrel3D {

// A number of a CityJSON "vertices" array as its text states it: Qt's parser
// keeps no more than a double of a number written with a fraction or beyond
// 64 bits, and turns integral doubles into integers, so 2^53 + 1 written as
// "9007199254740993.0" and -2^63 - 1 would come back as other integers.
struct CityJsonVertexNumber {
    enum class Kind { Integer, Fraction, Wide };
    Kind kind = Kind::Integer;
    std::int64_t value = 0;
};

// The numbers inside the elements of the root's last "vertices" member, in
// text order, read exactly from `text` (which QJsonDocument has accepted and
// which must outlive this), one at a time: no recursion, no copy.
class CityJsonVertexNumbers {
public:
    explicit CityJsonVertexNumbers(const QByteArray& text);
    ~CityJsonVertexNumbers();
    CityJsonVertexNumbers(const CityJsonVertexNumbers&) = delete;
    CityJsonVertexNumbers& operator=(const CityJsonVertexNumbers&) = delete;

    // The next number, none after the last.
    std::optional<CityJsonVertexNumber> next();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Vantrel3D
