#pragma once

// Reads the fuzzer's bytes as a stream of small choices: which name of a
// short list, how long a text, which character. Past the end every choice is
// the first one, so any input means something.
#include <QString>

#include <cstddef>
#include <cstdint>

class TFuzzInput
{
public:
    TFuzzInput(const std::uint8_t *data, std::size_t size) : FData(data), FSize(size) {}

    bool empty() const { return FAt >= FSize; }
    std::uint8_t byte() { return FAt < FSize ? FData[FAt++] : 0; }
    // A number below `count` (count > 0).
    int pick(int count) { return byte() % count; }

    // A short text over characters a pack must carry: markup characters,
    // blanks and line breaks (also at the ends), a reference-like "&#65;",
    // and letters beyond ASCII.
    QString text(int maxLength)
    {
        static const QString kPieces[] = {
            QStringLiteral("a"), QStringLiteral("Z"), QStringLiteral("7"), QStringLiteral(" "), QStringLiteral("\n"),
            QStringLiteral("\t"), QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("&"), QStringLiteral("\""),
            QStringLiteral("'"), QStringLiteral("%s"), QStringLiteral("&#65;"), QStringLiteral("&amp;"),
            QStringLiteral("]]>"), QStringLiteral("<!--"), QStringLiteral("中"), QStringLiteral("é"),
            QStringLiteral("\U0001F600"), QStringLiteral("</a>"), QStringLiteral(";"), QStringLiteral("#")};
        constexpr int kCount = int(sizeof(kPieces) / sizeof(kPieces[0]));
        const int length = pick(maxLength + 1);
        QString result;
        for (int i = 0; i < length; ++i)
            result += kPieces[pick(kCount)];
        return result;
    }

private:
    const std::uint8_t *FData;
    std::size_t FSize;
    std::size_t FAt = 0;
};
