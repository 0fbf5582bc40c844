// The bilingual CSV export of the translation grid: the reference as pack XML,
// one element per row, in the first column, the translation beside it.

#include "grid/GridActions.h"
#include "grid/GridColumns.h"

#include "packs/LocaleResource.h"
#include "platform/QuillonError.h"
#include "platform/SavingFile.h"
#include "platform/TreeList.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUILLON_CSV_SSE2 1
#endif

namespace {

// Grids below this many rows are encoded by one thread; at most this many.
constexpr int kRowsPerPart = 20000;
constexpr int kMaxParts = 4;
// About a megabyte of rows goes to the file at a time; rows run to about 120
// bytes, and a buffer that has to grow copies itself.
constexpr int kRowsPerChunk = 8192;
constexpr qsizetype kBytesPerRow = 160;
// Room a field asks for beyond three bytes a unit: its two quotes, the comma
// and a block of eight bytes written whole for the last few units of a text.
constexpr qsizetype kSlack = 16;

// The rows are encoded straight into UTF-8 as they are made: one pass over
// each cell's text decides the quoting, a second writes the bytes.
class TCsvWriter
{
public:
    // One piece of a field's text; `strip` drops the control characters from
    // backspace to carriage return (line breaks, tabs, ...), which entry texts
    // lose so that a row stays one line.
    struct Piece
    {
        QStringView text;
        bool strip = false;
    };

    // A writer of a whole file starts with the byte-order mark; one of a
    // part of the rows does not.
    explicit TCsvWriter(qsizetype expected, bool file = true)
    {
        FOut.resize(std::max<qsizetype>(expected, 64));
        FPos = FOut.data();
        FEnd = FPos + FOut.size();
        if (file)
            for (char c : {'\xEF', '\xBB', '\xBF'})
                *FPos++ = c;
    }

    // A field ends with a comma. One holding a double quote is quoted with its
    // quotes doubled; one holding a comma or a line break is quoted as well,
    // so that a description with a line break stays in its field. Doubling
    // every quote as it goes is the same thing, since a field with none has
    // nothing to double; so one pass writes the bytes and notes whether the
    // field needs its quotes, which are then put around it (seldom needed).
    void field(std::initializer_list<Piece> pieces)
    {
        qsizetype units = 0;
        for (const Piece &piece : pieces)
            units += piece.text.size();
        // At most three bytes per UTF-16 unit (a doubled quote takes two),
        // the quotes and the comma, and room for a block written whole.
        char *const start = reserve(units * 3 + kSlack);
        char *dst = start;
        bool enclose = false;
        for (const Piece &piece : pieces)
            dst = encode(dst, piece.text, piece.strip, enclose);
        commit(closeField(start, dst, enclose));
    }
    void field(QStringView text) { field({Piece{text}}); }

    // The row of one entry, as field() would write it from its pieces
    // "<", ident, ">", text, "</", ident, ">" and then the translation: the
    // fixed pieces go in as bytes and the ident is encoded once.
    void entryRow(QStringView ident, QStringView text, QStringView translation)
    {
        char *const start = reserve((ident.size() * 2 + text.size() + translation.size()) * 3 + 2 * kSlack);
        char *dst = start;
        bool enclose = false;
        *dst++ = '<';
        char *const identAt = dst;
        dst = encode(dst, ident, false, enclose);
        const size_t identBytes = size_t(dst - identAt);
        *dst++ = '>';
        dst = encode(dst, text, true, enclose);
        *dst++ = '<';
        *dst++ = '/';
        std::memcpy(dst, identAt, identBytes);
        dst += identBytes;
        *dst++ = '>';
        dst = closeField(start, dst, enclose);
        char *const second = dst;
        enclose = false;
        dst = encode(dst, translation, true, enclose);
        dst = closeField(second, dst, enclose);
        *dst++ = '\r';
        *dst++ = '\n';
        commit(dst);
    }

    void endRow()
    {
        char *dst = reserve(2);
        *dst++ = '\r';
        *dst++ = '\n';
        commit(dst);
    }

    // The rows written; the writer is done with afterwards.
    const QByteArray &bytes()
    {
        FOut.truncate(FPos - FOut.constData());
        return FOut;
    }

private:
    // Ends the field written from start to dst: its quotes when it needs
    // them, and the comma. Returns the new end. A field that begins with a
    // character spreadsheet programs take for the start of a formula ("=",
    // "+", "-", "@", a tab or a carriage return) is quoted with an apostrophe
    // in front of it, so that it is shown as the text it is and never run.
    static char *closeField(char *start, char *dst, bool enclose)
    {
        const bool formula = dst > start
                             && (*start == '=' || *start == '+' || *start == '-' || *start == '@' || *start == '\t'
                                 || *start == '\r');
        if (formula) {
            std::memmove(start + 2, start, size_t(dst - start));
            start[0] = '"';
            start[1] = '\'';
            dst += 2;
            *dst++ = '"';
        } else if (enclose) {
            std::memmove(start + 1, start, size_t(dst - start));
            *start = '"';
            ++dst;
            *dst++ = '"';
        }
        *dst++ = ',';
        return dst;
    }

    // Room for `bytes` more; the buffer grows by doubling.
    char *reserve(qsizetype bytes)
    {
        if (FEnd - FPos < bytes) {
            const qsizetype used = FPos - FOut.constData();
            FOut.resize(std::max(FOut.size() * 2, used + bytes));
            FPos = FOut.data() + used;
            FEnd = FOut.data() + FOut.size();
        }
        return FPos;
    }
    void commit(char *end) { FPos = end; }

    // Sets `enclose` on a double quote, a comma or (unless stripped) a line break.
    static void scanUnits(const char16_t *p, const char16_t *end, bool strip, bool &enclose)
    {
        for (; p < end; ++p) {
            const char16_t u = *p;
            if (u == u'"' || u == u',' || (!strip && (u == u'\n' || u == u'\r')))
                enclose = true;
        }
    }

    // Writes the text as UTF-8 with its quotes doubled and, when `strip`, its
    // control characters from backspace to carriage return left out.
    static char *encode(char *dst, QStringView text, bool strip, bool &enclose)
    {
        const char16_t *p = text.utf16();
        const char16_t *const end = p + text.size();
#ifdef QUILLON_CSV_SSE2
        // Eight units at a time. A block of ASCII without anything to drop
        // or double becomes eight bytes at once, one of characters of three
        // bytes each (as Chinese text is) twenty-four bytes without a branch
        // per unit; any other block goes unit by unit. The last few units of
        // a text of eight or more are the top lanes of its last eight units,
        // moved down (a block stored on the stack and loaded back would stall
        // the load); a shorter text goes unit by unit.
        const __m128i quoteV = _mm_set1_epi16('"'), commaV = _mm_set1_epi16(',');
        // A stripped text's line breaks are dropped, not noted: compared with the quote once more.
        const __m128i lfV = strip ? quoteV : _mm_set1_epi16('\n'), crV = strip ? quoteV : _mm_set1_epi16('\r');
        const __m128i nonAscii = _mm_set1_epi16(short(0xFF80));
        const __m128i below8 = _mm_set1_epi16(strip ? 7 : -1), above13 = _mm_set1_epi16(strip ? 14 : 0);
        __m128i noted = _mm_setzero_si128();
        // n units of v from p; lanes from n up are zero.
        const auto block = [&](__m128i v, int n) {
            const __m128i quotes = _mm_cmpeq_epi16(v, quoteV);
            noted = _mm_or_si128(noted, _mm_or_si128(_mm_or_si128(quotes, _mm_cmpeq_epi16(v, commaV)),
                                                     _mm_or_si128(_mm_cmpeq_epi16(v, lfV), _mm_cmpeq_epi16(v, crV))));
            const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, nonAscii), _mm_setzero_si128());
            const __m128i control = _mm_and_si128(_mm_cmpgt_epi16(v, below8), _mm_cmplt_epi16(v, above13));
            const int lanes = n == 8 ? 0xFFFF : (1 << (2 * n)) - 1;
            if (_mm_movemask_epi8(ascii) == 0xFFFF && _mm_movemask_epi8(_mm_or_si128(control, quotes)) == 0) {
                _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), _mm_packus_epi16(v, v));
                dst += n;
                p += n;
            } else if ((notThreeBytes(v) & lanes) == 0) {
                for (int i = 0; i < n; ++i) {
                    const char16_t u = p[i];
                    dst[0] = char(0xE0 | (u >> 12));
                    dst[1] = char(0x80 | ((u >> 6) & 0x3F));
                    dst[2] = char(0x80 | (u & 0x3F));
                    dst += 3;
                }
                p += n;
            } else {
                encodeUnits(dst, p, p + n, end, strip);
            }
        };
        if (text.size() < 8) {
            scanUnits(p, end, strip, enclose);
            encodeUnits(dst, p, end, end, strip);
            return dst;
        }
        while (end - p >= 8)
            block(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), 8);
        if (const int n = int(end - p); n > 0)
            block(lastUnits(_mm_loadu_si128(reinterpret_cast<const __m128i *>(end - 8)), n), n);
        if (_mm_movemask_epi8(noted))
            enclose = true;
#else
        scanUnits(p, end, strip, enclose);
        encodeUnits(dst, p, end, end, strip);
#endif
        return dst;
    }

#ifdef QUILLON_CSV_SSE2
    // The top n lanes of v moved to the bottom, zeros above them.
    static __m128i lastUnits(__m128i v, int n)
    {
        switch (n) {
        case 1: return _mm_srli_si128(v, 14);
        case 2: return _mm_srli_si128(v, 12);
        case 3: return _mm_srli_si128(v, 10);
        case 4: return _mm_srli_si128(v, 8);
        case 5: return _mm_srli_si128(v, 6);
        case 6: return _mm_srli_si128(v, 4);
        case 7: return _mm_srli_si128(v, 2);
        default: return v;
        }
    }

    // The lanes (two mask bits each) of the units below U+0800 or in the
    // surrogate range: those that do not take three UTF-8 bytes.
    static int notThreeBytes(__m128i v)
    {
        // Unsigned "below 0x800" as a signed comparison of the units moved down by 0x8000.
        const __m128i biased = _mm_xor_si128(v, _mm_set1_epi16(short(0x8000)));
        const __m128i below800 = _mm_cmplt_epi16(biased, _mm_set1_epi16(short(0x0800 - 0x8000)));
        const __m128i surrogate =
            _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xF800))), _mm_set1_epi16(short(0xD800)));
        return _mm_movemask_epi8(_mm_or_si128(below800, surrogate));
    }
#endif

    // Units from p up to stop (a surrogate pair may reach one past it, never
    // past end). Advances p; returns the new end of the output.
    static char *encodeUnits(char *&dst, const char16_t *&p, const char16_t *stop, const char16_t *end, bool strip)
    {
        while (p < stop) {
            char32_t u = *p++;
            if (u < 0x80) {
                if (strip && u >= 8 && u <= 13)
                    continue;
                if (u == u'"')
                    *dst++ = '"';
                *dst++ = char(u);
            } else if (u < 0x800) {
                *dst++ = char(0xC0 | (u >> 6));
                *dst++ = char(0x80 | (u & 0x3F));
            } else {
                if (QChar::isSurrogate(u)) {
                    if (QChar::isHighSurrogate(u) && p < end && QChar::isLowSurrogate(*p)) {
                        u = QChar::surrogateToUcs4(char16_t(u), *p++);
                        *dst++ = char(0xF0 | (u >> 18));
                        *dst++ = char(0x80 | ((u >> 12) & 0x3F));
                        *dst++ = char(0x80 | ((u >> 6) & 0x3F));
                        *dst++ = char(0x80 | (u & 0x3F));
                        continue;
                    }
                    // A lone surrogate is written as QString::toUtf8 writes it.
                    const char16_t lone = char16_t(u);
                    const QByteArray written = QStringView(&lone, 1).toUtf8();
                    for (char c : written)
                        *dst++ = c;
                    continue;
                }
                *dst++ = char(0xE0 | (u >> 12));
                *dst++ = char(0x80 | ((u >> 6) & 0x3F));
                *dst++ = char(0x80 | (u & 0x3F));
            }
        }
        return dst;
    }

    QByteArray FOut;   // sized ahead; the part before FPos is written
    char *FPos = nullptr;
    char *FEnd = nullptr;
};

QString csvFileName(const QString &name)
{
    const QString file = QFileInfo(name).fileName();
    const qsizetype dot = file.lastIndexOf(u'.');
    QString result = name;
    if (dot >= 0)
        result.chop(file.size() - dot);
    return result + QLatin1String(".csv");
}

} // namespace

void TTLAction::TreeListToCsvEx(const TbxLocaleResource *Refer, const TbxLocaleResource *Task, const TTreeList *TL,
                                const QString &AFileName)
{
    if (!TL || TL->ColumnCount() < GridColumnCount || !Refer || !Task)
        return;
    const QString path = csvFileName(AFileName);
    TSavingFile file(path);
    const auto write = [&](TCsvWriter &part) { file.write(part.bytes()); };

    TCsvWriter head(4096);
    const auto row = [&head](QStringView first) {
        head.field(first);
        head.endRow();
    };
    const auto pair = [&head](std::initializer_list<TCsvWriter::Piece> first, QStringView second) {
        head.field(first);
        head.field(second);
        head.endRow();
    };
    row(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    row(QString(QLatin1String("<LocaleResources LocaleID=\"") + Refer->LocaleID() + QLatin1String("\">")));
    row(u"<LocaleDescription>");
    pair({{u"<Title>"}, {Refer->Title()}, {u"</Title>"}}, Task->Title());
    pair({{u"<Description>"}, {Refer->Description()}, {u"</Description>"}}, Task->Description());
    pair({{u"<Version>"}, {Refer->Ver()}, {u"</Version>"}}, Task->Ver());
    row(u"</LocaleDescription>");
    write(head);

    // The module rows go in chunks of whole modules. A large grid's chunks
    // are encoded by a few threads, and each is written as soon as it and
    // those before it are ready, so that the disk is busy while the rest is
    // encoded; the rows keep their order.
    const int modules = TL->TopCount();
    std::vector<std::pair<int, int>> chunks;   // module ranges
    for (int m = 0, rows = 0, from = 0; m < modules; ++m) {
        rows += 1 + TL->ChildCount(TL->TopRow(m));
        if (rows >= kRowsPerChunk || m + 1 == modules) {
            chunks.emplace_back(from, m + 1);
            from = m + 1;
            rows = 0;
        }
    }
    const auto encode = [TL, modules](TCsvWriter &out, int from, int to) {
        for (int m = from; m < to; ++m) {
            const int top = TL->TopRow(m);
            if (m > 0) {
                out.field(u"</Module>");
                out.endRow();
            }
            out.field({{u"<Module Name=\""}, {TL->Text(top, colIdent)}, {u"\">"}});
            out.endRow();
            const int end = top + 1 + TL->ChildCount(top);
            for (int r = top + 1; r < end; ++r) {
                out.entryRow(TL->Text(r, colIdent), TL->Text(r, colRefer), TL->Text(r, colTask));
            }
        }
        if (to == modules && modules > 0) {
            out.field(u"</Module>");
            out.endRow();
        }
    };
    const int count = int(chunks.size());
    std::vector<std::unique_ptr<TCsvWriter>> encoded(static_cast<size_t>(count));
    std::vector<char> ready(static_cast<size_t>(count), 0);
    std::mutex lock;
    std::condition_variable readied;
    std::atomic<int> next{0};
    // Encodes the next chunk not yet taken; false when none is left.
    const auto encodeNext = [&] {
        const int k = next++;
        if (k >= count)
            return false;
        const auto [from, to] = chunks[size_t(k)];
        const int rows = (to < modules ? TL->TopRow(to) : TL->Count()) - TL->TopRow(from);
        auto out = std::make_unique<TCsvWriter>(qsizetype(rows) * kBytesPerRow + 64, false);
        encode(*out, from, to);
        {
            const std::lock_guard<std::mutex> guard(lock);
            encoded[size_t(k)] = std::move(out);
            ready[size_t(k)] = 1;
        }
        readied.notify_all();
        return true;
    };
    int written = 0;
    // Writes the chunks that are ready in order; with `wait`, all of them.
    const auto writeReady = [&](bool wait) {
        while (written < count) {
            std::unique_ptr<TCsvWriter> chunk;
            {
                std::unique_lock<std::mutex> guard(lock);
                if (wait)
                    readied.wait(guard, [&] { return ready[size_t(written)] != 0; });
                if (!ready[size_t(written)])
                    return;
                chunk = std::move(encoded[size_t(written)]);
            }
            write(*chunk);
            ++written;
        }
    };
    {
        const int threads = TL->Count() < kRowsPerPart
                                ? 1
                                : std::clamp(int(std::thread::hardware_concurrency()), 1, kMaxParts);
        // Declared last: leaving the block, also by an error, waits for them.
        std::vector<std::future<void>> helpers;
        for (int t = 1; t < threads; ++t)
            helpers.push_back(std::async(std::launch::async, [&] {
                while (encodeNext()) {
                }
            }));
        // The writing thread encodes too, a chunk at a time, between writes.
        while (encodeNext())
            writeReady(false);
        writeReady(true);
    }

    TCsvWriter tail(64, false);
    tail.field(u"</LocaleResources>");
    tail.endRow();
    write(tail);
    file.commit();
}
