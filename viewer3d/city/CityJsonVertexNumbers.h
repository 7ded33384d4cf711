#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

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
// text order, read exactly from `text`, which QJsonDocument has already
// accepted. One pass, no recursion, memory in proportion to the numbers.
std::vector<CityJsonVertexNumber> cityJsonVertexNumbers(const QByteArray& text);

} // namespace Vantrel3D
